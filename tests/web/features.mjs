// Navigating by the waveform, ranges, batches and saving straight to disk,
// each held to the native tool. Imported by page.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { kArtifacts, kRoot, download, encodeAndSave, hostSeek, openPage, positionSample, showFile, tool } from './harness.mjs';

const kSamples = path.join(kRoot, 'samples');
const sample = (name) => path.join(kSamples, name);
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

test('waveform: a click and a drag land where the module lands; Shift and a drag select a range', async () => {
  const name = 'speech-16k.opx', perMs = 16;
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sample(name));
  await page.waitForSelector('#waveform[data-drawn=true]');
  const total = await page.$eval('#seek', (seek) => Number(seek.max));
  await page.locator('#waveform').scrollIntoViewIfNeeded();
  const box = await page.locator('#waveform').boundingBox();
  const expectLanding = async (fraction) => {
    const target = Number(await page.$eval('#waveform', (canvas) => canvas.dataset.targetSample));
    assert.ok(Math.abs(target - fraction * total) <= total / box.width + 1, `aimed at ${fraction}, got ${target}`);
    const module = Number(await page.$eval('#position', (element) => element.dataset.moduleMs));
    assert.equal(module, hostSeek(sample(name), Math.floor(target / perMs)));
    assert.equal(await positionSample(page), module * perMs);
  };
  await page.mouse.click(box.x + box.width * 0.25, box.y + 40);
  await expectLanding(0.25);
  await page.mouse.move(box.x + box.width * 0.1, box.y + 40);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.5, box.y + 40, { steps: 5 });
  assert.match(await page.textContent('#pointer-time'), /^0:00:0\d\.\d{3}$/);
  await page.mouse.up();
  await expectLanding(0.5);

  await page.keyboard.down('Shift');
  await page.mouse.move(box.x + box.width * 0.2, box.y + 40);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.6, box.y + 40, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  const { startMs, endMs } = await page.$eval('#range-text', (element) => ({ ...element.dataset }));
  const lengthMs = total / perMs;
  assert.ok(Math.abs(Number(startMs) - 0.2 * lengthMs) <= 20 && Math.abs(Number(endMs) - 0.6 * lengthMs) <= 20,
            `range ${startMs} to ${endMs} of ${lengthMs} ms`);

  // A range saved is what decode --start/--end writes.
  const saved = await download(page, () => page.click('#save-range'));
  const expected = path.join(kArtifacts, 'range-native.wav');
  tool('decode', '--force', '--start', startMs, '--end', endMs, '-o', expected, sample(name));
  assert.equal(sha256(saved), sha256(readFileSync(expected)));

  // The range plays and stops at its end.
  await page.click('#play-range');
  await page.waitForFunction(() => document.getElementById('play').textContent === 'Play', null, { timeout: 10000 });
  assert.equal(await positionSample(page), Number(endMs) * perMs);

  // The wheel zooms in around the pointer; the overview strip shows where.
  await page.mouse.move(box.x + box.width / 2, box.y + 40);
  for (let i = 0; i < 10; ++i) await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => Number(document.getElementById('waveform').dataset.viewEnd) > 0);
  const view = await page.$eval('#waveform', (canvas) => [Number(canvas.dataset.viewStart), Number(canvas.dataset.viewEnd)]);
  assert.ok(view[1] - view[0] < total / 2 && view[0] > 0, `view ${view} of ${total}`);
  await page.mouse.click(box.x + box.width * 0.5, box.y + 40);
  await expectLanding((view[0] + 0.5 * (view[1] - view[0])) / total);
  assert.equal(await page.$eval('#waveform', (canvas) => canvas.width), Math.round(box.width));
  await page.selectOption('#frequency-scale', 'log');
  await page.screenshot({ path: path.join(kArtifacts, 'waveform-zoomed.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('save all: one zip file with each stream\'s WAV; saving into a picked file writes the same bytes', async () => {
  const digests = new Map(readFileSync(path.join(kRoot, 'tests/tool_sample_wavs.sha256'), 'utf8').split('\n')
    .filter((line) => line && !line.startsWith('#')).map((line) => line.split(/\s+/).reverse()));
  const names = ['chord-8k.opd', 'sweep-11k.opg', 'speech-16k.opx'];
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', names.map(sample));
  await page.waitForFunction(() => document.querySelectorAll('#file-list .entry').length === 3);
  const zip = await download(page, () => page.click('#save-all'));
  const zipPath = path.join(kArtifacts, 'save-all.zip');
  writeFileSync(zipPath, zip);
  const folder = path.join(kArtifacts, 'save-all');
  mkdirSync(folder, { recursive: true });
  execFileSync('unzip', ['-o', '-q', zipPath, '-d', folder]);  // unzip checks each entry's CRC-32 too
  execFileSync('unzip', ['-t', '-q', zipPath]);
  for (const name of names) {
    const wav = name.replace(/\.[^.]*$/, '.wav');
    assert.equal(sha256(readFileSync(path.join(folder, wav))), digests.get(wav), wav);
  }
  assert.deepEqual(problems, []);
  await page.close();

  // Where a file can be picked, the worker writes the WAV into it as it renders.
  const picked = await openPage({ picker: 'opfs' });
  await picked.page.setInputFiles('#stream-input', sample('sweep-22k.opx'));
  await picked.page.waitForSelector('#stream:not([hidden])');
  await picked.page.click('#save-wav');
  await picked.page.waitForFunction(() => /saved as/.test(document.getElementById('messages').textContent));
  const written = await picked.page.evaluate(async () => {
    const file = await (await (await navigator.storage.getDirectory()).getFileHandle('sweep-22k.wav')).getFile();
    const bytes = new Uint8Array(await file.arrayBuffer());
    let text = '';
    for (let at = 0; at < bytes.length; at += 32768) text += String.fromCharCode(...bytes.subarray(at, at + 32768));
    return btoa(text);
  });
  assert.equal(sha256(Buffer.from(written, 'base64')), digests.get('sweep-22k.wav'));
  // Into a picked folder: each stream's WAV file there.
  await picked.page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  await picked.page.waitForFunction(() => document.querySelectorAll('#file-list .entry').length === 2);
  await picked.page.click('#save-folder');
  await picked.page.waitForFunction(() => /2 WAV files saved into/.test(document.getElementById('messages').textContent));
  const sizes = await picked.page.evaluate(async () => {
    const folder = await navigator.storage.getDirectory();
    const size = async (name) => (await (await folder.getFileHandle(name)).getFile()).size;
    return [await size('sweep-22k.wav'), await size('chord-8k.wav')];
  });
  assert.deepEqual(sizes, [Buffer.from(written, 'base64').length, readFileSync(path.join(folder, 'chord-8k.wav')).length]);
  assert.deepEqual(picked.problems, []);
  await picked.page.close();
});

test('encode: a FLAC file is decoded by the browser at its own rate and mixed as opxdec encode does; 96 kHz is offered a resample', async () => {
  const flac = path.join(kArtifacts, 'stereo-22k.flac');
  execFileSync('sox', ['-n', '-r', '22050', '-c', '2', '-b', '16', flac, 'synth', '1.5', 'sine', '440', 'sine', '1375',
                       'remix', '1', '2']);
  const expected = path.join(kArtifacts, 'stereo-22k-native.opx');
  tool('encode', '--force', '--quality', '1', '-o', expected, flac);
  const { page, problems } = await openPage();
  await page.selectOption('#quality', '1');
  const encoded = await encodeAndSave(page, flac);
  assert.ok(encoded.equals(readFileSync(expected)), 'the page\'s stream of the FLAC file differs from opxdec encode\'s');

  const high = path.join(kArtifacts, 'high-96k.wav');
  execFileSync('sox', ['-n', '-r', '96000', '-c', '1', '-b', '16', high, 'synth', '0.5', 'sine', '1000']);
  await page.setInputFiles('#wav-input', high);
  const offer = page.getByRole('button', { name: 'Resample to 65535 Hz and encode' });
  await offer.waitFor();
  assert.match(await page.textContent('#jobs'), /high-96k\.wav is at 96000 Hz, more than a stream holds/);
  await offer.click();
  await page.waitForFunction(() => document.querySelectorAll('#file-list .entry').length === 2);
  await showFile(page, 'high-96k.opx');
  assert.match(await page.textContent('#facts'), /65535 Hz/);
  assert.equal(Math.abs(Number(await page.$eval('#seek', (seek) => seek.max)) - 32768) <= 2, true);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the player: Loop plays again from the start, Stop goes back to it, the media session names the stream', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  await page.waitForSelector('#stream:not([hidden])');
  await page.check('#loop');
  await page.$eval('#seek', (seek) => {
    seek.value = String(Number(seek.max) - 800);
    seek.dispatchEvent(new Event('change'));
  });
  await page.click('#play');
  // Past the end and round again, still playing.
  await page.waitForFunction(() => {
    const sample = Number(document.getElementById('position').dataset.sample);
    return sample > 0 && sample < 4000 && document.getElementById('play').textContent === 'Pause';
  }, null, { timeout: 10000 });
  await page.click('#mute');
  assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'true');
  await page.click('#stop');
  assert.equal(await page.textContent('#play'), 'Play');
  assert.equal(await positionSample(page), 0);
  const session = await page.evaluate(() => [navigator.mediaSession.metadata?.title, navigator.mediaSession.playbackState]);
  assert.deepEqual(session, ['chord-8k.opd', 'paused']);
  assert.deepEqual(problems, []);
  await page.close();
});
