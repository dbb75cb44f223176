// The page's faults that a person meets: offline, failed workers and
// players, long jobs, memory, lying headers, drops, contrast, stale texts.
// Imported by page.test.mjs, whose browser and server they share.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { kArtifacts, kPage, kRoot, download, encodeAndSave, generatedWav, launchBrowser, openPage, positionSample, session, showFile,
         startServer, streamHeader } from './harness.mjs';

const kSamples = path.join(kRoot, 'samples');
const sample = (name) => path.join(kSamples, name);

test('offline: after one load the page opens, draws, plays, saves, encodes and reloads with the server gone', async () => {
  const own = await startServer();  // an origin of its own, so that its service worker is fresh
  const browser = await launchBrowser();
  const context = await browser.newContext({ acceptDownloads: true });
  try {
    const { page, problems } = await openPage({ url: own.url, context });
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 10000 });
    const manifest = await (await context.newCDPSession(page)).send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
    assert.match(manifest.url, /manifest\.webmanifest$/);
    const cached = await page.evaluate(async () => {
      const cache = await caches.open('opxdec-page');
      return (await cache.keys()).map((request) => new URL(request.url).pathname.slice(1));
    });
    for (const file of readdirSync(kPage)) assert.ok(cached.includes(file), `${file} is not cached`);
    await own.stop();

    await page.reload();
    await page.waitForSelector('body[data-ready=true]');
    await page.setInputFiles('#stream-input', sample('chord-44k.opx'));
    await page.waitForSelector('#waveform[data-drawn=true]', { timeout: 10000 });
    await page.click('#play');
    await page.waitForFunction(() => Number(document.getElementById('position').dataset.sample) > 4410, null,
                               { timeout: 10000 });
    await page.click('#play');
    const wav = await download(page, () => page.click('#save-wav'));
    assert.equal(wav.subarray(0, 4).toString(), 'RIFF');
    const wavPath = path.join(kArtifacts, 'offline.wav');
    writeFileSync(wavPath, generatedWav(8000, 1, 4000));
    const encoded = await encodeAndSave(page, wavPath);
    assert.equal(encoded.readUInt32LE(0), 0x4f50434d);
    assert.equal(await page.textContent('#errors'), '');
    await page.screenshot({ path: path.join(kArtifacts, 'offline.png'), fullPage: true });
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await own.stop().catch(() => {});
  }
});

// Requests a service worker answers are not routed: these pages run without one.
const kNoServiceWorker = { serviceWorkers: 'block' };

test('a worker that cannot load ends its job with one line; the encode queue moves on; nothing stays busy', async () => {
  const { page, problems } = await openPage({ options: kNoServiceWorker });
  await page.route('**/stream-worker.js', (route) => route.abort());
  await page.setInputFiles('#stream-input', sample('sweep-11k.opg'));
  await page.waitForFunction(() => /worker failed/.test(document.getElementById('errors').textContent), null,
                             { timeout: 10000 });
  assert.match(await page.textContent('#errors'), /^opxdec: sweep-11k\.opg: the page's worker failed: /);
  assert.equal(await page.isHidden('#analysis'), true);
  await page.click('#save-wav');
  await page.waitForFunction(() => document.querySelectorAll('#jobs li').length === 0);
  assert.equal(await page.isEnabled('#save-wav'), true);
  await page.unroute('**/stream-worker.js');

  // The first encode's worker fails to load; the second still runs and opens its stream.
  let failures = 1;
  await page.route('**/encode-worker.js', (route) => (failures-- > 0 ? route.abort() : route.continue()));
  const wavPath = path.join(kArtifacts, 'queue.wav'), otherPath = path.join(kArtifacts, 'queue-2.wav');
  writeFileSync(wavPath, generatedWav(8000, 1, 4000));
  writeFileSync(otherPath, generatedWav(8000, 1, 4000));
  await page.setInputFiles('#wav-input', [wavPath, otherPath]);
  await page.waitForFunction(() => document.querySelectorAll('#encode-list li').length === 1, null, { timeout: 10000 });
  await page.waitForFunction(() => document.querySelectorAll('#jobs li').length === 0);
  assert.match(await page.textContent('#messages'), /queue\.wav encoded into queue\.opx|stream/);
  assert.doesNotMatch(await page.textContent('#messages'), /^encoding/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a failed Play leaves nothing half-made: the next Play plays', async () => {
  const { page, problems } = await openPage({ options: kNoServiceWorker });
  await page.setInputFiles('#stream-input', sample('chord-44k.opx'));
  await page.waitForSelector('#stream:not([hidden])');
  // The worklet's first load fails (a worklet's fetch is not routed, so the failure is made in the page).
  await page.evaluate(() => {
    const load = AudioWorklet.prototype.addModule;
    AudioWorklet.prototype.addModule = function () {
      AudioWorklet.prototype.addModule = load;
      return Promise.reject(new Error('the worklet did not load'));
    };
  });
  await page.click('#play');
  await page.waitForFunction(() => /cannot play/.test(document.getElementById('errors').textContent));
  assert.equal(await page.textContent('#errors'), 'opxdec: chord-44k.opx: cannot play: the worklet did not load');
  assert.equal(await page.textContent('#play'), 'Play');
  await page.click('#play');
  await page.waitForFunction(() => Number(document.getElementById('position').dataset.sample) > 4410, null,
                             { timeout: 10000 });
  assert.equal(await page.textContent('#play'), 'Pause');
  assert.deepEqual(problems, []);
  await page.close();
});

test('Play at the very end starts again from the beginning, at once', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sample('chord-44k.opx'));
  await page.waitForSelector('#stream:not([hidden])');
  await page.$eval('#seek', (seek) => {
    seek.value = seek.max;
    seek.dispatchEvent(new Event('change'));
  });
  await page.click('#play');
  await page.waitForFunction(() => {
    const sample = Number(document.getElementById('position').dataset.sample);
    return sample > 4410 && sample < 44100 && document.getElementById('play').textContent === 'Pause';
  }, null, { timeout: 10000 });
  assert.deepEqual(problems, []);
  await page.close();
});

test('switching files quickly: the last one chosen is shown, with no error', async () => {
  const { page, problems } = await openPage();
  const names = ['chord-44k.opx', 'speech-16k.opx', 'sweep-22k.opx'];
  await page.setInputFiles('#stream-input', names.map(sample));
  await page.waitForFunction(() => document.querySelectorAll('#file-list .entry').length === 3);
  await page.click('#play');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Pause');
  await page.evaluate(() => {
    const buttons = [...document.querySelectorAll('#file-list .entry')];
    for (const button of [buttons[1], buttons[2], buttons[0], buttons[2]]) button.click();
  });
  await page.click('#play');
  await page.waitForTimeout(500);
  assert.equal(await page.textContent('#stream-title'), 'sweep-22k.opx');
  assert.match(await page.textContent('#facts'), /22050 Hz/);
  assert.equal(await page.getAttribute('#file-list li:nth-child(3) .entry', 'aria-current'), 'true');
  assert.equal(await page.$$eval('.entry[aria-current]', (items) => items.length), 1);
  assert.equal(await page.textContent('#errors'), '');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a header that claims more than the file holds: what the file holds is shown, and the claim is told', async () => {
  const codes = readFileSync(sample('chord-44k.opx')).subarray(28, 28 + 20000);
  const file = path.join(kArtifacts, 'claims-more.opx');
  writeFileSync(file, Buffer.concat([streamHeader(0xffffffff, 0x42, 44100), codes]));
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', file);
  await page.waitForSelector('#waveform[data-drawn=true]');
  assert.equal(await page.$eval('#seek', (seek) => Number(seek.max)), 40000);
  assert.equal(await page.textContent('#length'), '0:00:00.907');
  assert.match(await page.textContent('#file-list .entry'), /0:00:00\.907 \(the header claims more\)/);
  assert.match(await page.textContent('#claim-note'), /claims 4294967295 data bytes \(54:06:23\.097\), but the file holds 20000 \(0:00:00\.907\)/);
  // The waveform spreads the file's samples over the whole width.
  const lit = await page.evaluate(() => {
    const canvas = document.getElementById('waveform');
    const pixels = canvas.getContext('2d').getImageData(Math.floor(canvas.width * 0.9), 0, 1, canvas.height - 30).data;
    let count = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 2] > 200 || pixels[i] > 200) ++count;
    return count;
  });
  assert.ok(lit > 4, `the waveform's last tenth has ${lit} lit pixels`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('drops anywhere on the window open files; the highlight holds over the zone\'s own parts', async () => {
  const { page, problems } = await openPage();
  const bytes = readFileSync(sample('sweep-11k.opg')).toString('base64');
  const inZone = await page.evaluate((base64) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'sweep-11k.opg'));
    const fire = (target, type, related) => target.dispatchEvent(new DragEvent(type, {
      dataTransfer: transfer, bubbles: true, cancelable: true, relatedTarget: related }));
    const zone = document.getElementById('drop-zone'), label = zone.querySelector('label');
    fire(zone, 'dragenter');
    fire(label, 'dragenter');
    fire(zone, 'dragleave', label);
    const held = document.body.classList.contains('dropping');
    const allowed = !fire(document.querySelector('header h1'), 'dragover');
    fire(document.querySelector('header h1'), 'drop');
    return { held, allowed, after: document.body.classList.contains('dropping') };
  }, bytes);
  assert.deepEqual(inZone, { held: true, allowed: true, after: false });
  await page.waitForSelector('#waveform[data-drawn=true]');
  assert.equal(await page.textContent('#stream-title'), 'sweep-11k.opg');
  assert.deepEqual(problems, []);
  await page.close();
});

test('opened as a file, the page says at once that it must be served, and how', async () => {
  const page = await session.browser.newPage();
  await page.goto(pathToFileURL(path.join(kPage, 'index.html')).href);
  await page.waitForSelector('#served-warning:not([hidden])', { timeout: 5000 });
  assert.match(await page.textContent('#served-warning'), /python3 -m http\.server --bind 127\.0\.0\.1 8000/);
  await page.screenshot({ path: path.join(kArtifacts, 'file-url.png') });
  await page.close();
});

test('the same file opened again is the same entry; look-alike encodes show their quality; remove and clear', async () => {
  const wavPath = path.join(kArtifacts, 'st22k.wav');
  writeFileSync(wavPath, generatedWav(22050, 1, 22050));
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  await page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  for (const quality of ['0', '4', '0']) {
    await page.selectOption('#quality', quality);
    await page.setInputFiles('#wav-input', wavPath);
    await page.waitForFunction(() => document.querySelectorAll('#jobs li').length === 0);
  }
  await page.waitForFunction(() => /st22k/.test(document.getElementById('messages').textContent) === false
                                   || document.querySelectorAll('#file-list .entry').length === 3);
  const labels = await page.$$eval('#file-list .entry', (items) => items.map((item) => item.textContent));
  assert.equal(labels.length, 3, labels.join('\n'));
  assert.match(labels[1], /^st22k\.opx \(from st22k\.wav, quality 0\): 22050 Hz, 4-bit compressed, 0:00:01\.000, 10\.8 KiB$/);
  assert.match(labels[2], /^st22k\.opx \(from st22k\.wav, quality 4\): /);
  await page.getByRole('button', { name: 'Remove chord-8k.opd' }).click();
  assert.equal(await page.$$eval('#file-list li', (items) => items.length), 2);
  await page.click('#clear-list');
  assert.equal(await page.$$eval('#file-list li', (items) => items.length), 0);
  assert.equal(await page.isHidden('#stream'), true);
  await page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  await page.waitForSelector('#stream:not([hidden])');
  assert.deepEqual(problems, []);
  await page.close();
});

test('stale texts: a failed encode is not still "encoding", the alert holds one line, the drawing bar goes', async () => {
  const { page, problems } = await openPage();
  const bad = path.join(kArtifacts, 'not-audio.wav');
  writeFileSync(bad, Buffer.from('RIFF\0\0\0\0WAVEjunk'));
  await page.setInputFiles('#wav-input', bad);
  await page.waitForFunction(() => document.getElementById('errors').textContent !== '');
  assert.match(await page.textContent('#messages'), /^not-audio\.wav not encoded$/);
  assert.equal(await page.$$eval('#errors > *', (items) => items.length), 0);
  await page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  await page.waitForSelector('#waveform[data-drawn=true]');
  assert.equal(await page.isHidden('#analysis'), true);
  assert.equal(await page.textContent('#errors'), '');
  assert.deepEqual(problems, []);
  await page.close();
});

test('one job per file: Save is held while saving, and Cancel ends the job with nothing saved', async () => {
  const { page, problems } = await openPage();
  // Long enough that the save is still running when Cancel is pressed, however fast the core renders.
  const rate = 44100, dataBytes = 1800 * rate / 2;
  const file = path.join(kArtifacts, 'half-an-hour.opx');
  writeFileSync(file, Buffer.concat([streamHeader(dataBytes, 0x42, rate), Buffer.alloc(dataBytes, 0x1f)]));
  await page.setInputFiles('#stream-input', file);
  await page.waitForSelector('#stream:not([hidden])');
  let downloads = 0;
  page.on('download', () => ++downloads);
  await page.click('#save-wav');
  assert.equal(await page.isDisabled('#save-wav'), true);
  await page.$eval('#save-wav', (button) => button.click());
  assert.equal(await page.$$eval('#jobs li', (items) => items.length), 1);
  await page.screenshot({ path: path.join(kArtifacts, 'saving.png') });
  await page.getByRole('button', { name: /^Cancel Saving half-an-hour\.wav/ }).click();
  assert.equal(await page.$$eval('#jobs li', (items) => items.length), 0);
  assert.equal(await page.isEnabled('#save-wav'), true);
  assert.match(await page.textContent('#messages'), /cancelled/);
  await page.waitForTimeout(300);
  assert.equal(downloads, 0);
  assert.deepEqual(problems, []);
  await page.close();
});

test('dark mode: the focus ring is not the current file\'s mark, and axe finds nothing in either scheme or size', async () => {
  const axe = readFileSync(path.join(kRoot, 'tests/web/node_modules/axe-core/axe.min.js'), 'utf8');
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', [sample('chord-44k.opx'), sample('sweep-11k.opg'), sample('chord-8k.opd')]);
  await page.waitForSelector('#waveform[data-drawn=true]');
  await page.setInputFiles('#stream-input', path.join(kSamples, '..', 'README.md'));
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const [size, viewport] of [['desktop', { width: 1280, height: 900 }], ['phone', { width: 390, height: 844 }]]) {
      await page.setViewportSize(viewport);
      await page.focus('#file-list li:nth-child(2) .entry');
      await page.keyboard.press('Tab');
      await page.keyboard.press('Shift+Tab');
      await page.addScriptTag({ content: axe });
      const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ['violations'] }))
        .violations.map((v) => `${v.id}: ${v.nodes.map((node) => node.target.join(' ')).join(', ')}`));
      assert.deepEqual(violations, [], `${scheme}, ${size}`);
      await page.screenshot({ path: path.join(kArtifacts, `page-${scheme}-${size}.png`), fullPage: true });
    }
    const rings = await page.evaluate(() => {
      const focused = getComputedStyle(document.activeElement);
      const currentStyle = getComputedStyle(document.querySelector('.entry[aria-current=true]'));
      return { focus: [focused.outlineStyle, focused.outlineColor], current: [currentStyle.outlineStyle, currentStyle.boxShadow] };
    });
    assert.notEqual(rings.focus[0], 'none', `${scheme}: no focus ring`);
    assert.equal(rings.current[0], 'none', `${scheme}: the current file looks focused`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});
