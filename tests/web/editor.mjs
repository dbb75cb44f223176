// Using the page as an audio editor's view: loops and seeks joined sample for
// sample, ranges and zoom by mouse, keyboard and touch, the keys that play,
// what is shown and announced, and the times a person reads. Imported by
// page.test.mjs, whose browser and server they share.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { kArtifacts, kRoot, download, generatedWav, hostSeek, openPage, positionSample, session, showFile, streamHeader }
  from './harness.mjs';

const kSamples = path.join(kRoot, 'samples');
const sample = (name) => path.join(kSamples, name);

// A raw 16-bit stream whose sample i is `valueOf(i)`, written to build/web-test/NAME.
function rawStream(name, rate, count, valueOf) {
  const data = Buffer.alloc(count * 2);
  for (let i = 0; i < count; ++i) data.writeInt16LE(valueOf(i), 2 * i);
  const file = path.join(kArtifacts, name);
  writeFileSync(file, Buffer.concat([streamHeader(data.length, 0x41, rate), data]));
  return file;
}

// Each sample names its own place: sample i holds i + 1, so what is heard tells what was played.
const counting = (i) => (((i + 1) & 0xffff) << 16) >> 16;
const noisy = (i) => ((Math.imul(i + 1, 2654435761) >>> 16) & 0x7fff) - 16384;

// Records what the page's player sends to the speakers: a tap after its volume.
function installTap() {
  const source = `class Tap extends AudioWorkletProcessor {
    process(inputs) { const channel = inputs[0][0]; this.port.postMessage(channel ? channel.slice() : new Float32Array(128)); return true; }
  }
  registerProcessor('test-tap', Tap);`;
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  window.tapped = [];
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = async function (...args) {
    await addModule.call(this, url);
    return addModule.apply(this, args);
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    if (target instanceof AudioDestinationNode && this instanceof GainNode && !this.tap) {
      this.tap = new AudioWorkletNode(this.context, 'test-tap', { outputChannelCount: [1] });
      this.tap.port.onmessage = (event) => window.tapped.push(event.data);
      const sink = new GainNode(this.context, { gain: 0 });
      connect.call(this, this.tap);
      connect.call(this.tap, sink);
      connect.call(sink, this.context.destination);
    }
    return connect.call(this, target, ...rest);
  };
}

// What was heard as runs of consecutive samples of a counting stream, and the silent samples between them.
async function heardRuns(page) {
  const heard = await page.evaluate(() => {
    const out = [];
    for (const block of window.tapped) for (const value of block) out.push(value === 0 ? -1 : (Math.round(value * 32768) & 0xffff) - 1);
    window.tapped = [];
    return out;
  });
  let first = heard.findIndex((value) => value >= 0);
  let last = heard.findLastIndex((value) => value >= 0);
  const runs = [];
  let silent = 0;
  for (let at = first; at >= 0 && at <= last; ++at) {
    if (heard[at] < 0) ++silent;
    else if (runs.length && heard[at] === runs.at(-1).to + 1 && heard[at - 1] >= 0) runs.at(-1).to += 1;
    else runs.push({ from: heard[at], to: heard[at] });
  }
  return { runs, silent };
}

const setSeek = (page, value) => page.$eval('#seek', (seek, to) => {
  seek.value = String(to);
  seek.dispatchEvent(new Event('change'));
}, value);

async function shiftDrag(page, from, to) {
  const box = await page.locator('#waveform').boundingBox();
  await page.keyboard.down('Shift');
  await page.mouse.move(box.x + box.width * from, box.y + 40);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * to, box.y + 40, { steps: 4 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  return page.$eval('#range-text', (element) => [Number(element.dataset.startMs), Number(element.dataset.endMs)]);
}

test('loops and seeks are seamless: no silence, no sample lost or repeated at a range\'s join, the stream\'s end, a seek', async () => {
  const rate = 44100, perMs = 44, total = 44100 * 1.2;
  const file = rawStream('counting.opx', rate, total, counting);
  const { page, problems } = await openPage({ init: installTap });
  await page.setInputFiles('#stream-input', file);
  await page.waitForSelector('#waveform[data-drawn=true]');
  await page.locator('#waveform').scrollIntoViewIfNeeded();
  await page.check('#loop');

  // A range of about 0.12 s, looped: every run but the first starts at its start, every one but the last ends at its end.
  const [startMs, endMs] = await shiftDrag(page, 0.3, 0.4);
  await page.evaluate(() => (window.tapped = []));
  await page.click('#play-range');
  await page.waitForTimeout(900);
  await page.click('#play');
  const loopStart = hostSeek(file, startMs) * perMs, loopEnd = endMs * perMs;
  const ranged = await heardRuns(page);
  assert.equal(ranged.silent, 0, `${ranged.silent} silent samples between ${JSON.stringify(ranged.runs)}`);
  assert.ok(ranged.runs.length >= 4, JSON.stringify(ranged.runs));
  ranged.runs.forEach(({ from, to }, at) => {
    if (at > 0) assert.equal(from, loopStart, `run ${at} starts at ${from}`);
    if (at < ranged.runs.length - 1) assert.equal(to, loopEnd - 1, `run ${at} ends at ${to}`);
  });

  // Over the stream's end: its last sample, then its first.
  await page.click('#clear-range');
  await setSeek(page, total - 0.2 * rate);
  await page.evaluate(() => (window.tapped = []));
  await page.click('#play');
  await page.waitForTimeout(600);
  await page.click('#play');
  const wrapped = await heardRuns(page);
  assert.equal(wrapped.silent, 0);
  assert.equal(wrapped.runs.length, 2, JSON.stringify(wrapped.runs));
  assert.deepEqual([wrapped.runs[0].to, wrapped.runs[1].from], [total - 1, 0]);

  // Seeks while playing: what was playing, then at once where the module lands.
  await page.uncheck('#loop');
  await setSeek(page, 0);
  await page.evaluate(() => (window.tapped = []));
  await page.click('#play');
  await page.waitForTimeout(300);
  await setSeek(page, 0.7 * rate);
  await page.waitForTimeout(250);
  await setSeek(page, 0.2 * rate);
  await page.waitForTimeout(250);
  await page.click('#play');
  const sought = await heardRuns(page);
  assert.equal(sought.silent, 0, JSON.stringify(sought.runs));
  assert.equal(sought.runs.length, 3, JSON.stringify(sought.runs));
  assert.equal(sought.runs[1].from, hostSeek(file, Math.floor((0.7 * rate) / perMs)) * perMs);
  assert.equal(sought.runs[2].from, hostSeek(file, Math.floor((0.2 * rate) / perMs)) * perMs);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a click past a selected range goes where it is clicked, and Play plays on from there', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sample('speech-16k.opx'));
  await page.waitForSelector('#waveform[data-drawn=true]');
  await page.locator('#waveform').scrollIntoViewIfNeeded();
  const total = await page.$eval('#seek', (seek) => Number(seek.max));
  const [, endMs] = await shiftDrag(page, 0.2, 0.3);
  const box = await page.locator('#waveform').boundingBox();
  await page.mouse.click(box.x + box.width * 0.7, box.y + 40);
  const landed = await positionSample(page);
  assert.ok(Math.abs(landed - 0.7 * total) < total / 100, `landed at ${landed} of ${total}, the range ends at ${endMs} ms`);
  await page.click('#play');
  await page.waitForFunction((from) => Number(document.getElementById('position').dataset.sample) > from + 1600, landed);
  await page.click('#play');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the waveform by keyboard: focus, Home and End, marks at the playhead, zoom in, out and to fit, Escape', async () => {
  const rate = 8000, total = rate * 12;
  const file = rawStream('twelve-seconds.opx', rate, total, noisy);
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', file);
  await page.waitForSelector('#waveform[data-drawn=true]');
  assert.equal(await page.$eval('#waveform', (canvas) => canvas.tabIndex), 0);
  await page.focus('#waveform');
  const view = () => page.$eval('#waveform', (canvas) => Number(canvas.dataset.viewEnd) - Number(canvas.dataset.viewStart));
  await page.keyboard.press('End');
  assert.equal(await positionSample(page), total);
  await page.keyboard.press('Home');
  assert.equal(await positionSample(page), 0);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('i');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('o');
  assert.deepEqual(await page.$eval('#range-text', (element) => [element.dataset.startMs, element.dataset.endMs]),
                   ['5000', '10000']);
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  assert.equal(await view(), total / 4);
  await page.keyboard.press('-');
  assert.equal(await view(), total / 2);
  await page.keyboard.press('0');
  assert.equal(await view(), total);
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#range-text'), 'No range selected');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'waveform');
  assert.deepEqual(problems, []);
  await page.close();
});

test('the waveform by touch on a phone: a long press and drag selects, a pinch zooms, the hint says so', async () => {
  const { page, problems } = await openPage({ options: { viewport: { width: 375, height: 812 }, hasTouch: true, isMobile: true } });
  await page.setInputFiles('#stream-input', sample('speech-16k.opx'));
  await page.waitForSelector('#waveform[data-drawn=true]');
  await page.locator('#waveform').scrollIntoViewIfNeeded();
  const hint = await page.locator('.hint:visible').textContent();
  assert.match(hint, /touch and hold/i);
  assert.doesNotMatch(hint, /Shift|wheel/);
  const box = await page.locator('#waveform').boundingBox();
  const cdp = await page.context().newCDPSession(page);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map(([x, y], id) => ({ x: box.x + x * box.width, y: box.y + y, id })) });
  await touch('touchStart', [[0.2, 40]]);
  await page.waitForTimeout(700);
  for (const x of [0.3, 0.4, 0.5]) await touch('touchMove', [[x, 40]]);
  await touch('touchEnd', []);
  const [startMs, endMs] = await page.$eval('#range-text', (element) => [Number(element.dataset.startMs),
                                                                          Number(element.dataset.endMs)]);
  const lengthMs = (await page.$eval('#seek', (seek) => Number(seek.max))) / 16;
  assert.ok(Math.abs(startMs - 0.2 * lengthMs) < lengthMs / 30 && Math.abs(endMs - 0.5 * lengthMs) < lengthMs / 30,
            `range ${startMs} to ${endMs} of ${lengthMs} ms`);

  const before = await page.$eval('#waveform', (canvas) => Number(canvas.dataset.viewEnd ?? 0) - Number(canvas.dataset.viewStart ?? 0));
  await touch('touchStart', [[0.45, 40], [0.55, 40]]);
  for (const spread of [0.1, 0.2, 0.3, 0.4]) await touch('touchMove', [[0.5 - spread, 40], [0.5 + spread, 40]]);
  await touch('touchEnd', []);
  const after = await page.$eval('#waveform', (canvas) => Number(canvas.dataset.viewEnd) - Number(canvas.dataset.viewStart));
  assert.ok(after < (before || Infinity) / 3, `a pinch took the view from ${before} to ${after} samples`);
  await page.screenshot({ path: path.join(kArtifacts, 'touch-phone.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('Space plays and pauses whatever has focus, without pressing it', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', [sample('chord-44k.opx'), sample('chord-8k.opd')]);
  await page.waitForSelector('#stream:not([hidden])');
  const playing = () => page.textContent('#play');
  for (const [what, press] of [['the Stop button', () => page.click('#stop')], ['Mute', () => page.click('#mute')],
                               ['a list entry', () => page.click('#file-list .entry >> nth=0')],
                               ['the scale menu', () => page.focus('#frequency-scale')],
                               ['Loop', () => page.focus('#loop')]]) {
    await press();
    const muted = await page.getAttribute('#mute', 'aria-pressed');
    const scale = await page.inputValue('#frequency-scale');
    const looping = await page.isChecked('#loop');
    const was = await playing();
    await page.keyboard.press(' ');
    await page.waitForFunction((before) => document.getElementById('play').textContent !== before, was);
    assert.equal(await page.getAttribute('#mute', 'aria-pressed'), muted, what);
    assert.equal(await page.inputValue('#frequency-scale'), scale, what);
    assert.equal(await page.isChecked('#loop'), looping, what);
    assert.equal(await page.textContent('#stream-title'), 'chord-44k.opx', what);
    if ((await playing()) === 'Pause') await page.click('#play');
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('what is hidden stays hidden: no list actions on an empty page, no folder save without a folder picker', async () => {
  const { page, problems } = await openPage();
  for (const id of ['list-actions', 'save-all', 'save-folder', 'clear-list']) assert.equal(await page.isVisible(`#${id}`), false, id);
  await page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  await page.waitForSelector('#stream:not([hidden])');
  assert.equal(await page.isVisible('#save-all'), true);
  assert.equal(await page.isVisible('#save-folder'), false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('Mute shows its state; the clock is no live region; focus stays in the list when an entry is removed', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', [sample('chord-8k.opd'), sample('sweep-11k.opg'), sample('speech-16k.opx')]);
  await page.waitForFunction(() => document.querySelectorAll('#file-list .entry').length === 3);
  const look = () => page.$eval('#mute', (button) => {
    const style = getComputedStyle(button);
    return `${button.textContent}|${style.backgroundColor}|${style.color}`;
  });
  const unmuted = await look();
  await page.click('#mute');
  assert.notEqual(await look(), unmuted);
  await page.click('#mute');
  assert.equal(await look(), unmuted);

  for (const id of ['position', 'pointer-time']) {
    const live = await page.$eval(`#${id}`, (element) => ({
      tag: element.tagName,
      region: element.closest('[aria-live]:not([aria-live=off]), [role=status], [role=alert], [role=log], [role=timer]')?.id ?? null }));
    assert.deepEqual(live, { tag: 'SPAN', region: null }, id);
  }

  await page.focus('#file-list li:nth-child(1) .remove');
  await page.keyboard.press('Enter');
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^sweep-11k\.opg/);
  await page.focus('#file-list li:nth-child(2) .remove');
  await page.keyboard.press('Enter');
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^sweep-11k\.opg/);
  await page.focus('#file-list li:nth-child(1) .remove');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'stream-input');
  assert.deepEqual(problems, []);
  await page.close();
});

test('wheel and trackpad: a sideways swipe pans, fully zoomed out the page scrolls on, zoomed in it zooms', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sample('speech-16k.opx'));
  await page.waitForSelector('#waveform[data-drawn=true]');
  await page.locator('#waveform').scrollIntoViewIfNeeded();
  const box = await page.locator('#waveform').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + 40);
  const view = () => page.$eval('#waveform', (canvas) => [Number(canvas.dataset.viewStart ?? 0), Number(canvas.dataset.viewEnd ?? 0)]);
  const scrolled = await page.evaluate(() => window.scrollY);
  await page.mouse.wheel(0, 120);
  await page.waitForFunction((from) => window.scrollY > from, scrolled);

  const moved = await page.locator('#waveform').boundingBox();
  await page.mouse.move(moved.x + moved.width / 2, moved.y + 40);
  for (let i = 0; i < 6; ++i) await page.mouse.wheel(0, -100);
  const [start, end] = await view();
  assert.ok(end - start > 0 && end - start < 0.5 * (await page.$eval('#seek', (seek) => Number(seek.max))));
  await page.mouse.wheel(200, 0);
  const [panStart, panEnd] = await view();
  assert.ok(panStart > start, `a swipe to the right moved the view from ${start} to ${panStart}`);
  assert.equal(panEnd - panStart, end - start);
  assert.deepEqual(problems, []);
  await page.close();
});

test('feedback: "open already" stays, an encode repeated is not downloaded again, look-alike sources stay apart', async () => {
  const wavPath = path.join(kArtifacts, 'music.wav');
  writeFileSync(wavPath, generatedWav(22050, 1, 11025));
  const flacPath = path.join(kArtifacts, 'music.flac');
  execFileSync('sox', [wavPath, flacPath]);
  const { page, problems } = await openPage();
  let downloads = 0;
  page.on('download', () => ++downloads);
  await page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  await page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  await page.waitForTimeout(300);
  assert.match(await page.textContent('#messages'), /chord-8k\.opd is open already/);

  for (const input of [wavPath, wavPath, flacPath]) {
    await page.setInputFiles('#wav-input', input);
    await page.waitForFunction(() => document.querySelectorAll('#jobs li').length === 0, null, { timeout: 20000 });
  }
  await page.waitForFunction(() => document.querySelectorAll('#file-list .entry').length === 3, null, { timeout: 20000 });
  const saves = await page.$$eval('#encode-list button', (buttons) => buttons.map((button) => button.textContent));
  assert.equal(saves.length, 2, saves.join('\n'));
  assert.notEqual(saves[0], saves[1]);
  const labels = await page.$$eval('#file-list .entry', (items) => items.map((item) => item.textContent.split(':')[0]));
  assert.equal(new Set(labels).size, 3, labels.join('\n'));
  assert.equal(downloads, 0);
  const saved = await download(page, () => page.click('#encode-list button >> nth=1'));
  assert.equal(saved.readUInt32LE(0), 0x4f50434d);
  assert.deepEqual(problems, []);
  await page.close();
});

test('times: a range\'s file is named by the times shown; the list and the facts box give one length', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sample('chord-44k.opx'));
  await page.waitForSelector('#waveform[data-drawn=true]');
  await page.locator('#waveform').scrollIntoViewIfNeeded();
  await shiftDrag(page, 0.3, 0.45);
  const shown = (await page.textContent('#range-text')).match(/(\d+):(\d\d):(\d\d\.\d{3}) to (\d+):(\d\d):(\d\d\.\d{3})/);
  const seconds = (h, m, s) => String(+h * 3600 + +m * 60 + +s).replace(/^(\d+)$/, '$1.000');
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#save-range')]);
  assert.equal(saved.suggestedFilename(), `chord-44k-${Number(seconds(...shown.slice(1, 4))).toFixed(3)}-` +
                                          `${Number(seconds(...shown.slice(4, 7))).toFixed(3)}s.wav`);
  const listed = (await page.textContent('#file-list .entry')).match(/\d+:\d\d:\d\d\.\d{3}/)[0];
  const facts = await page.textContent('#facts');
  assert.ok(facts.includes(listed), `the list says ${listed}, the facts box ${facts}`);
  assert.doesNotMatch(facts, /\d ms\b/);
  assert.deepEqual(problems, []);
  await page.close();
});

test('Up and Down move the position slider; deep zoom draws single samples', async () => {
  const rate = 8000, total = rate * 60;
  const file = rawStream('a-minute.opx', rate, total, noisy);
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', file);
  await page.waitForSelector('#waveform[data-drawn=true]');
  await page.focus('#seek');
  await page.keyboard.press('ArrowUp');
  assert.equal(await positionSample(page), 5 * rate);
  await page.keyboard.press('ArrowDown');
  assert.equal(await positionSample(page), 0);

  await page.locator('#waveform').scrollIntoViewIfNeeded();
  const box = await page.locator('#waveform').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + 40);
  for (let i = 0; i < 80; ++i) await page.mouse.wheel(0, -100);
  await page.waitForFunction(() => document.getElementById('waveform').dataset.detail === 'true', null, { timeout: 5000 })
    .catch(() => {});
  const { length, steps } = await page.$eval('#waveform', (canvas) => {
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height - 30).data;
    let steps = 0, previous = -1;
    for (let x = 0; x < canvas.width; ++x) {
      let top = -1;
      for (let y = 0; y < canvas.height - 30 && top < 0; ++y) {
        const at = (y * canvas.width + x) * 4;
        if (pixels[at + 2] > 200 || pixels[at] > 200) top = y;
      }
      if (top !== previous) ++steps;
      previous = top;
    }
    return { length: Number(canvas.dataset.viewEnd) - Number(canvas.dataset.viewStart), steps };
  });
  assert.ok(length <= 64, `zoomed in fully, the view holds ${length} samples`);
  assert.ok(steps > 2 * length, `${length} samples drawn with ${steps} changes of height across the view`);
  await page.screenshot({ path: path.join(kArtifacts, 'deep-zoom.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('on a phone the facts box breaks no word, and the spectrogram\'s labels stay inside it, apart', async () => {
  const { page, problems } = await openPage({ options: { viewport: { width: 375, height: 812 } } });
  await page.setInputFiles('#stream-input', sample('sweep-22k.opx'));
  await page.waitForSelector('#waveform[data-drawn=true]');
  const broken = await page.$eval('#facts', (box) => {
    const out = [];
    const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const match of node.textContent.matchAll(/\S+/g)) {
        const range = document.createRange();
        range.setStart(node, match.index);
        range.setEnd(node, match.index + match[0].length);
        if (new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size > 1) out.push(match[0]);
      }
    }
    return out;
  });
  assert.deepEqual(broken, []);
  const labels = await page.evaluate(async () => {
    const { frequencyLabels } = await import('./draw.js');
    return [false, true].map((log) => frequencyLabels(110, 1, 11025, log));
  });
  for (const set of labels) {
    assert.ok(set.length >= 3, JSON.stringify(set));
    for (const [at, label] of set.entries()) {
      assert.ok(label.top >= 0 && label.top + label.height <= 110, JSON.stringify(label));
      if (at > 0) assert.ok(Math.abs(label.top - set[at - 1].top) >= label.height, JSON.stringify(set));
    }
  }
  await page.screenshot({ path: path.join(kArtifacts, 'phone-facts.png'), fullPage: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the player in view on a laptop: with one file and with 53, choosing an entry brings its controls and waveform up', async () => {
  const { page, problems } = await openPage({ options: { viewport: { width: 1366, height: 768 } } });
  const bytes = readFileSync(sample('chord-8k.opd'));
  const inView = async (what) => {
    for (const id of ['play', 'waveform', 'zoom-in']) {
      const box = await page.locator(`#${id}`).boundingBox();
      assert.ok(box.y >= 0 && box.y + box.height <= 768, `${what}: #${id} at ${box.y} to ${box.y + box.height}`);
    }
  };
  await page.setInputFiles('#stream-input', { name: 'take-1.opd', mimeType: 'application/octet-stream', buffer: bytes });
  await page.waitForSelector('#waveform[data-drawn=true]');
  await inView('one file');
  await page.setInputFiles('#stream-input', Array.from({ length: 52 }, (_, i) => (
    { name: `take-${i + 2}.opd`, mimeType: 'application/octet-stream', buffer: bytes })));
  await page.waitForFunction(() => document.querySelectorAll('#file-list .entry').length === 53);
  await page.getByRole('button', { name: /^take-40\.opd:/ }).click();
  await page.waitForFunction(() => document.getElementById('stream-title').textContent === 'take-40.opd');
  await inView('53 files, the 40th chosen');
  await page.screenshot({ path: path.join(kArtifacts, 'laptop-53-files.png') });
  assert.deepEqual(problems, []);
  await page.close();
});

test('the installed page opens the stream files the system hands it', async () => {
  const { page, problems } = await openPage({ init: () => {
    Object.defineProperty(window, 'launchQueue', { configurable: true,
      value: { setConsumer: (consumer) => (window.launchConsumer = consumer) } });
  } });
  const manifest = await page.evaluate(async () => (await fetch('manifest.webmanifest')).json());
  assert.deepEqual(Object.values(manifest.file_handlers[0].accept).flat().sort(), ['.opd', '.opg', '.opx']);
  const bytes = readFileSync(sample('sweep-11k.opg')).toString('base64');
  await page.evaluate((base64) => window.launchConsumer({ files: [{
    getFile: async () => new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'sweep-11k.opg') }] }), bytes);
  await page.waitForSelector('#waveform[data-drawn=true]');
  assert.equal(await page.textContent('#stream-title'), 'sweep-11k.opg');
  assert.deepEqual(problems, []);
  await page.close();
});

// The samples of a WAV file's data chunk.
function wavData(bytes) {
  for (let at = 12; at + 8 <= bytes.length; at += 8 + bytes.readUInt32LE(at + 4) + (bytes.readUInt32LE(at + 4) & 1)) {
    if (bytes.toString('latin1', at, at + 4) === 'data') return bytes.subarray(at + 8, at + 8 + bytes.readUInt32LE(at + 4));
  }
  throw new Error('no data chunk');
}

test('FLAC: a stream and a range saved as FLAC decode with flac to the samples of decode\'s WAV', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', [sample('chord-8k.opd'), sample('speech-16k.opx')]);
  await page.waitForFunction(() => document.querySelectorAll('#file-list .entry').length === 2);
  const decoded = (flacBytes, sign, name) => {
    const flacPath = path.join(kArtifacts, `${name}.flac`), rawPath = path.join(kArtifacts, `${name}.raw`);
    writeFileSync(flacPath, flacBytes);
    execFileSync('flac', ['-d', '-f', '-s', '--force-raw-format', '--endian=little', `--sign=${sign}`, '-o', rawPath, flacPath]);
    return readFileSync(rawPath);
  };
  const native = (name, ...range) => {
    const out = path.join(kArtifacts, `${name}-native.wav`);
    execFileSync(path.join(kRoot, 'build/gcc/tools/opxdec'), ['decode', '--force', ...range, '-o', out, sample(name)]);
    return wavData(readFileSync(out));
  };
  const whole = await download(page, () => page.click('#save-flac'));
  assert.ok(decoded(whole, 'unsigned', 'chord-8k').equals(native('chord-8k.opd')), 'chord-8k.opd: the FLAC file\'s samples');

  await page.getByRole('button', { name: /^speech-16k\.opx:/ }).click();
  await page.waitForSelector('#waveform[data-drawn=true]');
  await page.locator('#waveform').scrollIntoViewIfNeeded();
  const [startMs, endMs] = await shiftDrag(page, 0.25, 0.7);
  const [saved] = await Promise.all([page.waitForEvent('download'), page.click('#save-range-flac')]);
  assert.match(saved.suggestedFilename(), /^speech-16k-\d+\.\d{3}-\d+\.\d{3}s\.flac$/);
  const ranged = decoded(readFileSync(await saved.path()), 'signed', 'speech-16k-range');
  assert.ok(ranged.equals(native('speech-16k.opx', '--start', String(startMs), '--end', String(endMs))),
            'speech-16k.opx: the range\'s FLAC samples');
  assert.deepEqual(problems, []);
  await page.close();
});

test('editing a range: typed start and end, a dragged edge; the dB scale; the spectrogram follows the zoom and seeks', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sample('speech-16k.opx'));
  await page.waitForSelector('#waveform[data-drawn=true]');
  const total = await page.$eval('#seek', (seek) => Number(seek.max));
  const msOf = () => page.$eval('#range-text', (element) => [Number(element.dataset.startMs), Number(element.dataset.endMs)]);
  await page.fill('#range-start', '0:00:00.500');
  await page.fill('#range-end', '1.25');
  await page.press('#range-end', 'Enter');
  assert.deepEqual(await msOf(), [500, 1250]);
  await page.fill('#range-end', 'soon');
  await page.press('#range-end', 'Enter');
  assert.equal(await page.getAttribute('#range-end', 'aria-invalid'), 'true');
  assert.deepEqual(await msOf(), [500, 1250]);

  await page.locator('#waveform').scrollIntoViewIfNeeded();
  const box = await page.locator('#waveform').boundingBox();
  const xOfMs = (ms) => box.x + ((ms * 16) / total) * box.width;
  await page.mouse.move(xOfMs(1250), box.y + 40);
  await page.mouse.down();
  await page.mouse.move(box.x + 0.8 * box.width, box.y + 40, { steps: 4 });
  await page.mouse.up();
  const [start, end] = await msOf();
  assert.equal(start, 500);
  assert.ok(Math.abs(end - (0.8 * total) / 16) <= 10, `the end dragged to ${end} ms`);

  const lit = () => page.$eval('#waveform', (canvas) => {
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height - 30).data;
    let count = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 2] > 200 || pixels[i] > 200) ++count;
    return count;
  });
  const linearLit = await lit();
  await page.selectOption('#amplitude-scale', 'db');
  assert.ok((await lit()) > 1.3 * linearLit, 'the dB scale shows the quiet parts larger');

  const spectrogram = () => page.$eval('#spectrogram', (canvas) => canvas.toDataURL());
  const whole = await spectrogram();
  await page.click('#zoom-in');
  assert.notEqual(await spectrogram(), whole);
  await page.click('#zoom-fit');
  const area = await page.locator('#spectrogram').boundingBox();
  await page.mouse.click(area.x + 0.5 * area.width, area.y + area.height / 2);
  assert.ok(Math.abs((await positionSample(page)) - total / 2) <= total / 100);
  assert.deepEqual(problems, []);
  await page.close();
});

test('A/B: an encoded stream switches to the audio it was made from where it plays, and back', async () => {
  const rate = 8000, frames = 8000;
  const wav = generatedWav(rate, 1, frames);
  for (let i = 0; i < frames; ++i) wav.writeInt16LE(counting(i), 44 + 2 * i);
  const wavPath = path.join(kArtifacts, 'counting-source.wav');
  writeFileSync(wavPath, wav);
  const { page, problems } = await openPage({ init: installTap });
  await page.selectOption('#quality', '0');
  await page.setInputFiles('#wav-input', wavPath);
  await page.waitForSelector('#waveform[data-drawn=true]', { timeout: 20000 });
  assert.equal(await page.isVisible('#ab'), true);
  await page.click('#ab');
  await page.waitForSelector('#ab[aria-pressed=true]');
  await page.evaluate(() => (window.tapped = []));
  await page.click('#play');
  await page.waitForTimeout(400);
  await page.click('#play');
  const heard = await heardRuns(page);
  assert.equal(heard.runs.length, 1, JSON.stringify(heard.runs));
  assert.equal(heard.runs[0].from, 0);
  assert.ok(heard.runs[0].to > 1000);
  await page.click('#ab');
  assert.equal(await page.getAttribute('#ab', 'aria-pressed'), 'false');
  await page.setInputFiles('#stream-input', sample('chord-8k.opd'));
  await showFile(page, 'chord-8k.opd');
  assert.equal(await page.isVisible('#ab'), false);
  assert.deepEqual(problems, []);
  await page.close();
});

test('all encoded streams as one zip, each as its own save gives it', async () => {
  const first = path.join(kArtifacts, 'zip-one.wav'), second = path.join(kArtifacts, 'zip-two.wav');
  writeFileSync(first, generatedWav(8000, 1, 4000));
  writeFileSync(second, generatedWav(11025, 2, 4000));
  const { page, problems } = await openPage();
  await page.selectOption('#quality', '0');
  assert.equal(await page.isVisible('#save-encoded'), false);
  await page.setInputFiles('#wav-input', [first, second]);
  await page.waitForFunction(() => document.querySelectorAll('#encode-list button').length === 2, null, { timeout: 20000 });
  const zipPath = path.join(kArtifacts, 'encoded.zip');
  writeFileSync(zipPath, await download(page, () => page.click('#save-encoded')));
  execFileSync('unzip', ['-t', '-q', zipPath]);
  for (const [at, name] of [[0, 'zip-one.opx'], [1, 'zip-two.opx']]) {
    const single = await download(page, () => page.click(`#encode-list li:nth-child(${at + 1}) button`));
    assert.ok(execFileSync('unzip', ['-p', zipPath, name]).equals(single), name);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test('zoomed in, the view follows the playhead while playing, unless told not to', async () => {
  const { page, problems } = await openPage();
  await page.setInputFiles('#stream-input', sample('speech-16k.opx'));
  await page.waitForSelector('#waveform[data-drawn=true]');
  for (let i = 0; i < 4; ++i) await page.click('#zoom-in');
  const viewStart = () => page.$eval('#waveform', (canvas) => Number(canvas.dataset.viewStart));
  assert.equal(await viewStart(), 0);
  await page.click('#play');
  await page.waitForFunction(() => Number(document.getElementById('waveform').dataset.viewStart) > 0, null, { timeout: 5000 });
  await page.click('#play');
  await page.click('#zoom-fit');
  for (let i = 0; i < 4; ++i) await page.click('#zoom-in');
  await page.click('#pan-back');
  await page.uncheck('#follow');
  const fixed = await viewStart();
  await page.click('#play');
  await page.waitForTimeout(800);
  await page.click('#play');
  assert.equal(await viewStart(), fixed);
  assert.deepEqual(problems, []);
  await page.close();
});
