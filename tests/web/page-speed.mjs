// The page against an earlier build of it, side by side in one run: the
// first draw of an hour of 44.1 kHz compressed audio, the time one wheel
// notch takes to zoom and draw, the main thread's busy share while playing,
// and five hours opened and drawn one after another (the time, the
// renderer processes' resident memory at the end, and how much of it the
// files add to the empty page). Not a test: figures for the docs.
//   node tests/web/page-speed.mjs OLD_PAGE_FOLDER   (after scripts/web-test.sh has built build/web)
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { kArtifacts, kPage, kRoot, launchBrowser, streamHeader } from './harness.mjs';
import { createServer } from 'node:http';

const kTypes = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.mjs': 'text/javascript',
                 '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml' };
const oldPage = path.resolve(process.argv[2] ?? '');
if (!process.argv[2]) throw new Error('usage: node tests/web/page-speed.mjs OLD_PAGE_FOLDER');

function serve(folder) {
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(folder, name === '/' ? 'index.html' : name);
    try {
      if (!file.startsWith(folder + path.sep)) throw new Error('outside');
      const body = readFileSync(file);
      response.writeHead(200, { 'content-type': kTypes[path.extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}

const rate = 44100, dataBytes = (3600 * rate) / 2;
const codes = readFileSync(path.join(kRoot, 'samples/chord-44k.opx')).subarray(28);
const data = Buffer.alloc(dataBytes);
for (let at = 0; at < dataBytes; at += codes.length) codes.copy(data, at, 0, Math.min(codes.length, dataBytes - at));
const hours = [];
for (let i = 1; i <= 5; ++i) {
  data[i] ^= 0x11;  // five different files
  const file = path.join(kArtifacts, `speed-hour-${i}.opx`);
  writeFileSync(file, Buffer.concat([streamHeader(dataBytes, 0x42, rate), data]));
  hours.push(file);
}

function residentBytes(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;
  } catch {
    return 0;
  }
}

async function measure(folder) {
  const { server, url } = await serve(folder);
  const browser = await launchBrowser();
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 }, serviceWorkers: 'block' });
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]');
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const figures = {};
  const renderers = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await page.waitForTimeout(1000);
    const { processInfo } = await (await browser.newBrowserCDPSession()).send('SystemInfo.getProcessInfo');
    return processInfo.filter(({ type }) => type === 'renderer').reduce((sum, { id }) => sum + residentBytes(id), 0);
  };
  const empty = await renderers();

  let started = Date.now();
  await page.setInputFiles('#stream-input', hours[0]);
  await page.waitForSelector('#waveform[data-drawn=true]', { timeout: 120000 });
  figures.firstDraw = Date.now() - started;

  await page.locator('#waveform').scrollIntoViewIfNeeded();
  figures.notch = await page.$eval('#waveform', (canvas) => {
    const rect = canvas.getBoundingClientRect();
    const times = [];
    for (let i = 0; i < 20; ++i) {
      const begun = performance.now();
      canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: i < 10 ? -100 : 100, clientX: rect.left + rect.width / 2,
                                                     clientY: rect.top + 40, bubbles: true, cancelable: true }));
      times.push(performance.now() - begun);
    }
    return times.reduce((sum, time) => sum + time, 0) / times.length;
  });

  const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  await page.click('#play');
  await page.waitForTimeout(1000);
  const before = await busy();
  const playStarted = Date.now();
  await page.waitForTimeout(4000);
  figures.busy = (await busy() - before) / ((Date.now() - playStarted) / 1000);
  await page.click('#play');

  started = Date.now();
  await page.setInputFiles('#stream-input', hours.slice(1));
  await page.waitForFunction(() => document.querySelectorAll('#file-list .entry').length === 5, null, { timeout: 120000 });
  for (const file of hours.slice(1)) {
    const name = path.basename(file);
    await page.evaluate((wanted) => [...document.querySelectorAll('#file-list .entry')]
      .find((button) => button.textContent.startsWith(`${wanted}:`)).click(), name);
    await page.waitForFunction((wanted) => document.getElementById('stream-title').textContent === wanted
      && document.getElementById('waveform').dataset.drawn === 'true', name, { timeout: 120000 });
  }
  figures.fiveHours = Date.now() - started;
  figures.renderers = await renderers();
  figures.added = figures.renderers - empty;
  figures.entries = await page.$$eval('#file-list .entry', (items) => items.length);
  await browser.close();
  server.close();
  return figures;
}

const earlier = await measure(oldPage);
const now = await measure(kPage);
const rows = [['first draw of an hour', (f) => `${(f.firstDraw / 1000).toFixed(2)} s`, 'firstDraw'],
              ['zoom, one wheel notch', (f) => `${f.notch.toFixed(1)} ms`, 'notch'],
              ['main thread busy while playing', (f) => `${(f.busy * 100).toFixed(1)} %`, 'busy'],
              ['five hours opened and drawn', (f) => `${(f.fiveHours / 1000).toFixed(1)} s`, 'fiveHours'],
              ['renderers resident after that', (f) => `${(f.renderers / 2 ** 30).toFixed(2)} GiB (${f.entries} entries)`, 'renderers'],
              ['of which the five hours add to the empty page', (f) => `${(f.added / 2 ** 30).toFixed(2)} GiB`, 'added']];
console.log('| figure | page before | page now | now / before |');
console.log('|---|---:|---:|---:|');
for (const [name, show, key] of rows) {
  console.log(`| ${name} | ${show(earlier)} | ${show(now)} | ${(now[key] / earlier[key]).toFixed(2)} |`);
}
