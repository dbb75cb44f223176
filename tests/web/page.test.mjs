// The web page in Chromium, held to the native tool: the same facts, WAV
// bytes, seek results, encoded streams and failure lines.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { kArtifacts, kRoot, download, encodeAndSave, generatedWav, hostSeek, launchBrowser, openPage, positionSample, session, showFile,
         startServer, streamHeader, tool } from './harness.mjs';

const kSamples = path.join(kRoot, 'samples');
const sampleNames = readdirSync(kSamples).sort();
let server, browser;

before(async () => {
  mkdirSync(kArtifacts, { recursive: true });
  let url;
  ({ server, url } = await startServer());
  browser = await launchBrowser();
  Object.assign(session, { browser, url });
});

after(async () => {
  await browser?.close();
  server?.close();
});

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

test('every sample: the facts of opxdec info, its WAV bytes, a drawn overview', async () => {
  const digests = new Map(readFileSync(path.join(kRoot, 'tests/tool_sample_wavs.sha256'), 'utf8').split('\n')
    .filter((line) => line && !line.startsWith('#')).map((line) => line.split(/\s+/).reverse()));
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sampleNames.map((name) => path.join(kSamples, name)));
  await page.waitForFunction((count) => document.querySelectorAll('#file-list .entry').length === count,
                             sampleNames.length);
  for (const name of sampleNames) {
    await showFile(page, name);
    const expected = JSON.parse(execInSamples('info', '--json', name));
    assert.deepEqual(JSON.parse(await page.textContent('#facts-json')), expected, name);
    // The facts box gives the length as the list does, samples / rate; the module's milliseconds are in the JSON.
    const listed = (await page.textContent('#file-list .entry[aria-current=true]')).match(/\d+:\d\d:\d\d\.\d{3}/)[0];
    assert.match(await page.textContent('#facts'), new RegExp(`Length${listed.replaceAll('.', '\\.')} \\(\\d+ samples\\)`), name);

    await page.waitForSelector('#waveform[data-drawn=true]');
    const lit = await page.evaluate(() => {
      const canvas = document.getElementById('waveform');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let count = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 2] > 200) ++count;
      return count;
    });
    assert.ok(lit > 1000, `${name}: the waveform has ${lit} lit pixels`);
    if (name === sampleNames[0]) await page.screenshot({ path: path.join(kArtifacts, 'page.png'), fullPage: true });

    const wav = await download(page, () => page.click('#save-wav'));
    assert.equal(sha256(wav), digests.get(name.replace(/\.[^.]*$/, '.wav')), `${name}: WAV bytes`);
  }
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: path.join(kArtifacts, 'page-phone.png'), fullPage: true });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow} px wider than a phone's screen`);
  assert.deepEqual(problems, []);
  await page.close();
});

function residentBytes(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+) kB/)[1]) * 1024;
  } catch {
    return 0;  // gone, or not a process of this system
  }
}

function execInSamples(...args) {
  return tool(...args.slice(0, -1), path.join('samples', args.at(-1))).replaceAll('samples/', '');
}


test('playback: 8-bit data are unsigned, 16-bit data signed little-endian', async () => {
  const { page } = await openPage();
  const floats = await page.evaluate(async () => {
    const { toFloats } = await import('./core.js');
    return [[...toFloats(Uint8Array.of(0, 128, 255), 8)], [...toFloats(Uint8Array.of(0x00, 0x80, 0xff, 0x7f, 0xff, 0xff), 16)]];
  });
  assert.deepEqual(floats, [[-1, 0, 127 / 128], [-1, 32767 / 32768, -1 / 32768]]);
  await page.close();
});

test('playback: the first second, a seek to the middle and back, pause stops the clock', async () => {
  const name = 'chord-44k.opx';
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', path.join(kSamples, name));
  await page.waitForSelector('#stream:not([hidden])');
  const rate = 44100, perMs = 44;  // the module's millisecond: rate div 1000 samples
  const samples = Number(await page.$eval('#seek', (seek) => seek.max));
  await page.click('#play');
  await page.waitForFunction((least) => Number(document.getElementById('position').dataset.sample) >= least, rate,
                             { timeout: 10000 });

  for (const target of [Math.floor(samples / 2), 0]) {
    await page.$eval('#seek', (seek, value) => {
      seek.value = String(value);
      seek.dispatchEvent(new Event('change'));
    }, target);
    const host = hostSeek(path.join(kSamples, name), Math.floor(target / perMs));
    assert.equal(Number(await page.$eval('#position', (element) => element.dataset.moduleMs)), host);
    const shown = await positionSample(page);
    assert.ok(shown >= host * perMs && shown < host * perMs + rate / 2, `shown ${shown}, module ${host} ms`);
  }
  await page.waitForFunction((least) => Number(document.getElementById('position').dataset.sample) >= least, rate * 0.3);
  await page.click('#play');  // pauses
  await page.waitForTimeout(200);
  const paused = await positionSample(page);
  await page.waitForTimeout(600);
  assert.equal(await positionSample(page), paused);

  // The keys: an arrow moves 5 s from where the clock stands, space plays again.
  await page.focus('#seek');
  await page.keyboard.press('ArrowLeft');
  const moved = await positionSample(page);
  const landed = Math.max(0, paused - 5 * rate);
  assert.equal(moved, Math.floor(landed / perMs) * perMs);
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Space');
  await page.waitForFunction((from) => Number(document.getElementById('position').dataset.sample) > from + 8820, moved);
  assert.deepEqual(problems, []);
  await page.close();
});

test('playback of raw 8-bit and 16-bit streams to their end, at the least rate too', async () => {
  const slowest = path.join(kArtifacts, 'rate1000.opd');
  const tone = Buffer.from(Array.from({ length: 1500 }, (_, i) => 128 + Math.round(100 * Math.sin(i / 3))));
  writeFileSync(slowest, Buffer.concat([streamHeader(tone.length, 0x40, 1000), tone]));
  const { page, problems } = await openPage();
  for (const file of [path.join(kSamples, 'chord-8k.opd'), path.join(kSamples, 'sweep-11k.opg'), slowest]) {
    const name = path.basename(file);
    await page.setInputFiles('#stream-input', file);
    await showFile(page, name);
    const facts = JSON.parse(tool('info', '--json', file));
    const samples = facts.encoding === '4-bit compressed' ? facts.file_data_bytes * 2
                                                         : facts.file_data_bytes / (facts.bits_per_sample / 8);
    await page.click('#play');
    // At the end the page pauses by itself, at the stream's last sample.
    await page.waitForFunction(() => document.getElementById('play').textContent === 'Play', null, { timeout: 10000 });
    assert.equal(await positionSample(page), samples, name);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('encode: a generated WAV becomes the bytes of opxdec encode at the same quality', async () => {
  const wavPath = path.join(kArtifacts, 'generated.wav');
  writeFileSync(wavPath, generatedWav(22050, 2, 33075));
  const quality = '2';
  const expectedPath = path.join(kArtifacts, 'generated-native.opx');
  tool('encode', '--force', '--quality', quality, '-o', expectedPath, wavPath);
  const { page, problems } = await openPage();
  await page.selectOption('#quality', quality);
  const encoded = await encodeAndSave(page, wavPath);
  assert.ok(encoded.equals(readFileSync(expectedPath)), 'the page\'s stream differs from opxdec encode\'s');
  await page.waitForSelector('#file-list .entry');  // the new stream opens in the page

  // Both cores, with the search kernels on WebAssembly SIMD and the portable one, make the tool's bytes at the
  // default quality too; Chromium gets the SIMD one.
  const defaultPath = path.join(kArtifacts, 'generated-native-q4.opx');
  tool('encode', '--force', '-o', defaultPath, wavPath);
  const cores = await page.evaluate(async (base64) => {
    const { loadCore, fastestCore } = await import('./core.js');
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const streams = { fastest: fastestCore() };
    for (const flavour of ['simd', 'portable']) {
      const core = await loadCore(flavour);
      const encoder = new core.WavEncoder('generated.wav');
      encoder.open(bytes, 4);  // read from the core's memory, as the page's worker hands it
      while (encoder.step() > 0);
      const stream = encoder.finish();
      let text = '';
      for (let at = 0; at < stream.length; at += 32768) text += String.fromCharCode(...stream.subarray(at, at + 32768));
      streams[flavour] = btoa(text);
      encoder.delete();
    }
    return streams;
  }, readFileSync(wavPath).toString('base64'));
  assert.equal(cores.fastest, 'simd');
  for (const flavour of ['simd', 'portable']) {
    assert.ok(Buffer.from(cores[flavour], 'base64').equals(readFileSync(defaultPath)), `the ${flavour} core's stream differs`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('bad files: the tool\'s one line each, and the page goes on', async () => {
  const folder = path.join(kArtifacts, 'bad');
  mkdirSync(folder, { recursive: true });
  const png = Buffer.from('89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489', 'hex');
  const files = {
    'empty.opx': Buffer.alloc(0),
    'three.opx': Buffer.from([0x4d, 0x43, 0x50]),
    'magic.opx': Buffer.concat([Buffer.from('RIFF'), Buffer.alloc(60)]),
    'rate999.opd': Buffer.concat([streamHeader(100, 0x40, 999), Buffer.alloc(100, 128)]),
    'picture.opx': png,
  };
  const expected = [];
  for (const [name, bytes] of Object.entries(files)) {
    writeFileSync(path.join(folder, name), bytes);
    try {
      tool('info', path.join(folder, name));
      assert.fail(`${name} opened in the tool`);
    } catch (error) {
      expected.push(error.stderr.trim().replace(folder + '/', ''));
    }
  }
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', Object.keys(files).map((name) => path.join(folder, name)));
  await page.waitForFunction((count) => document.querySelectorAll('#file-list .bad span').length === count, expected.length);
  assert.deepEqual(await page.$$eval('#file-list .bad span', (items) => items.map((item) => item.textContent)), expected);
  // The alert says the latest failure once; the list keeps each.
  assert.equal(await page.textContent('#errors'), expected.at(-1));
  // A file dropped on the page opens as one chosen does.
  const dropped = readFileSync(path.join(kSamples, 'sweep-11k.opg')).toString('base64');
  await page.$eval('#drop-zone', (zone, base64) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'sweep-11k.opg'));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, dropped);
  await page.waitForSelector('#waveform[data-drawn=true]');
  assert.match(await page.textContent('#facts'), /11025 Hz/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('an hour of 44.1 kHz compressed audio opens and plays at once, in bounded memory', async () => {
  const rate = 44100, dataBytes = (3600 * rate) / 2;
  const hourPath = path.join(kArtifacts, 'hour.opx');
  // The codes of a bundled sample over and over: music-like for the whole hour.
  const codes = readFileSync(path.join(kSamples, 'chord-44k.opx')).subarray(28);
  const data = Buffer.alloc(dataBytes);
  for (let at = 0; at < dataBytes; at += codes.length) codes.copy(data, at, 0, Math.min(codes.length, dataBytes - at));
  writeFileSync(hourPath, Buffer.concat([streamHeader(dataBytes, 0x42, rate), data]));
  const { page, problems } = await openPage();
  // Chromium's heap metric of the page and the resident memory of its renderer processes.
  const pageMetrics = await page.context().newCDPSession(page);
  await pageMetrics.send('Performance.enable');
  const browserMetrics = await browser.newBrowserCDPSession();
  const memory = async () => {
    const heap = (await pageMetrics.send('Performance.getMetrics')).metrics
      .find((metric) => metric.name === 'JSHeapUsedSize').value;
    const { processInfo } = await browserMetrics.send('SystemInfo.getProcessInfo');
    let resident = 0;
    for (const { id, type } of processInfo) if (type === 'renderer') resident += residentBytes(id);
    return { heap, resident };
  };
  const before = await memory();
  const started = Date.now();
  await page.setInputFiles('#stream-input', hourPath);
  await page.waitForSelector('#stream:not([hidden])');
  const opened = Date.now() - started;
  await page.click('#play');
  await page.waitForFunction(() => Number(document.getElementById('position').dataset.sample) > 0, null, { timeout: 10000 });
  const playing = Date.now() - started;
  await page.waitForSelector('#waveform[data-drawn=true]', { timeout: 120000 });
  const drawn = Number(await page.$eval('#waveform', (canvas) => canvas.dataset.drawMs));
  await page.screenshot({ path: path.join(kArtifacts, 'hour.png'), fullPage: true });

  // While it plays on, neither grows.
  const first = await memory();
  const peak = { ...first };
  for (let i = 0; i < 8; ++i) {
    await page.waitForTimeout(500);
    const now = await memory();
    peak.heap = Math.max(peak.heap, now.heap);
    peak.resident = Math.max(peak.resident, now.resident);
  }
  // The farthest seek there is: back from near the end decodes the hour again.
  const seekMs = await page.$eval('#seek', (seek) => {
    const started = performance.now();
    seek.value = String(Number(seek.max) - 441000);
    seek.dispatchEvent(new Event('change'));
    seek.value = '44000';
    seek.dispatchEvent(new Event('change'));
    return Math.round(performance.now() - started);
  });
  assert.equal(Number(await page.$eval('#position', (element) => element.dataset.moduleMs)), 1000);
  const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);
  console.log(`# one hour: shown after ${opened} ms, playing after ${playing} ms, overview drawn after ${drawn} ms; ` +
              `a seek to the end and back to 1 s took ${seekMs} ms; ` +
              `while playing 4 s: page heap ${mib(first.heap)} to at most ${mib(peak.heap)} MiB, ` +
              `renderers resident ${mib(first.resident)} (${mib(before.resident)} before the file) to at most ${mib(peak.resident)} MiB`);
  assert.ok(playing < 15000, `playing only after ${playing} ms`);
  assert.ok(peak.heap - first.heap < 16 * 2 ** 20, `the page's heap grew by ${peak.heap - first.heap} bytes`);
  assert.ok(peak.resident - first.resident < 32 * 2 ** 20,
            `the renderers grew by ${peak.resident - first.resident} bytes`);
  await page.waitForFunction(() => Number(document.getElementById('position').dataset.sample) > 44000 + 4410);
  // A person sees samples / rate: an hour, though the module counts 3608181 of its milliseconds.
  assert.match(await page.textContent('#file-list .entry'), /: 44100 Hz, 4-bit compressed, 1:00:00\.000, 75\.7 MiB$/);
  assert.equal(await page.textContent('#length'), '1:00:00.000');
  assert.equal(JSON.parse(await page.textContent('#facts-json')).length_ms, 3608181);
  await page.click('#play');

  // Three saves of the hour: the browser's memory comes back once the downloads have started.
  const everyProcess = async () => {
    await pageMetrics.send('HeapProfiler.collectGarbage');
    const { processInfo } = await browserMetrics.send('SystemInfo.getProcessInfo');
    return processInfo.reduce((sum, { id }) => sum + residentBytes(id), residentBytes(browser.process?.()?.pid ?? 0));
  };
  const beforeSaves = await everyProcess();
  let peakSaves = beforeSaves;
  const saveStarted = Date.now();
  for (let i = 0; i < 3; ++i) {
    const [saved] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.click('#save-wav')]);
    peakSaves = Math.max(peakSaves, await everyProcess());
    await saved.path();
    await saved.delete();
  }
  const saveMs = Math.round((Date.now() - saveStarted) / 3);
  await page.waitForTimeout(1500);  // the page lets go of each download's URL a second after it starts
  const afterSaves = await everyProcess();
  console.log(`# three saves of the hour: ${saveMs} ms each; the browser's processes resident ${mib(beforeSaves)} MiB ` +
              `before, at most ${mib(peakSaves)} MiB while saving, ${mib(afterSaves)} MiB after`);
  assert.ok(afterSaves < beforeSaves * 1.1, `after three saves ${mib(afterSaves)} MiB, before ${mib(beforeSaves)} MiB`);
  assert.deepEqual(problems, []);
  await page.close();
});

await import('./faults.mjs');
await import('./features.mjs');
await import('./editor.mjs');
