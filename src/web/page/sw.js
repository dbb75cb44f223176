// The page's service worker: every file of the page is cached when it is
// first loaded, so the page, its workers and its audio worklet open again
// with no server. While the server answers, its files are used and kept;
// when it does not, the cached ones are.
const kCache = 'opxdec-page';
const kFiles = ['./', 'index.html', 'style.css', 'app.js', 'audio-input.js', 'core.js', 'draw.js', 'jobs.js', 'player.js',
                'save.js', 'spectrum.js', 'timeline.js', 'zip.js', 'stream-worker.js', 'encode-worker.js',
                'feed-worklet.js', 'detail.js', 'detail-worker.js', 'flac.js', 'source-stream.js', 'sw.js', 'opxdec-core.mjs', 'opxdec-core.wasm',
                'opxdec-core-simd.mjs', 'opxdec-core-simd.wasm', 'manifest.webmanifest', 'icon.svg'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const cached = await cache.match(request, { ignoreSearch: true });
      if (cached) return cached;
      throw error;
    }
  })());
});
