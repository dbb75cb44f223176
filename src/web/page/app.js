// The page: the list of opened files, the selected stream's facts, waveform,
// spectrogram, playback and WAV file, the jobs that save and encode, and the
// encoding of WAV files into streams.
import { loadCore, openStream, formatTime, parseTime, samplesInFile, samplesPerModuleMs, secondsText } from './core.js';
import { Player } from './player.js';
import { SourceStream } from './source-stream.js';
import { DetailSource } from './detail.js';
import { Timeline } from './timeline.js';
import { WorkerJob } from './jobs.js';
import { drawSpectrogram, drawLegend, clearCanvas, spectrogramImage } from './draw.js';
import { canPickFolders, download, pickFile, pickFolder } from './save.js';
import { Crc32, storedZip } from './zip.js';
import { containerRate, decodedWav, flacBits, kMostStreamRate, wavRate } from './audio-input.js';

const $ = (id) => document.getElementById(id);
const kSeekStepSeconds = 5;
const kLongSeekStepSeconds = 30;
const kSpectrogramColumns = 1024;
const streamWorker = new URL('./stream-worker.js', import.meta.url);
const encodeWorker = new URL('./encode-worker.js', import.meta.url);

if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('sw.js').catch((error) => reportError(`opxdec: the page cannot work offline: ${error.message}`));
}
const core = await loadCore();
const entries = [];  // {key, name, file, label, opened, samples, item, button, save?}
let current = null;  // the entry shown, with .player
let analysis = null;  // the job drawing the current overview
let overview = null;  // the current entry's spectrogram levels
let range = null;  // the selected range in module milliseconds: {startMs, endMs}
let playingRange = false;  // "Play the range" plays the range only; Play plays on to the stream's end
let dragging = false;

function say(text) {
  $('messages').textContent = text;
}

// The alert holds the latest failure only: each line is also where it belongs (a file's entry, a job's end).
function reportError(line) {
  $('errors').textContent = line;
}

function clearError() {
  $('errors').textContent = '';
}

const formatBytes = (bytes) => (bytes < 1024 ? `${bytes} bytes` : bytes < 1 << 20 ? `${(bytes / 1024).toFixed(1)} KiB`
                                                                               : `${(bytes / 2 ** 20).toFixed(1)} MiB`);
const baseName = (name) => name.replace(/\.[^.]*$/, '');
const fileKey = (file) => `${file.name}|${file.size}|${file.lastModified}`;
const kStreamNames = /\.(opd|opg|opx)$/i;
const isAudioToEncode = (file) => !kStreamNames.test(file.name)
  && (/\.(wav|flac|ogg|oga|opus|mp3|m4a|aac|mp4)$/i.test(file.name) || file.type.startsWith('audio/'));

// `origin`: {key, quality} for a stream encoded in the page, so that the same input at the same quality is the
// same entry and look-alike names tell their quality.
async function addStreams(files, origin = null) {
  for (const file of files) {
    if (!origin && isAudioToEncode(file)) {
      encodeWav(file);
      continue;
    }
    const key = origin ? `${origin.key}|q${origin.quality}` : fileKey(file);
    const known = entries.find((entry) => entry.key === key);
    if (known) {
      if (known.opened) show(known);
      say(`${file.name} is open already`);
      continue;
    }
    const opened = await openFile(file);
    const entry = { key, name: file.name, file, opened: opened.error ? null : opened, source: origin?.input ?? null };
    entry.item = document.createElement('li');
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'remove';
    remove.textContent = 'Remove';
    remove.setAttribute('aria-label', `Remove ${file.name}`);
    remove.addEventListener('click', () => removeEntry(entry, true));
    entries.push(entry);
    if (opened.error) {
      entry.item.className = 'bad';
      const text = document.createElement('span');
      text.textContent = opened.error;
      entry.item.append(text, remove);
      $('file-list').append(entry.item);
      reportError(opened.error);
      continue;
    }
    const { facts } = opened;
    entry.samples = samplesInFile(facts);
    const quality = origin ? ` (from ${origin.source}, quality ${origin.quality})` : '';
    const claim = facts.declared_data_bytes > facts.file_data_bytes ? ' (the header claims more)' : '';
    entry.button = document.createElement('button');
    entry.button.type = 'button';
    entry.button.className = 'entry';
    entry.button.textContent = `${file.name}${quality}: ${facts.sample_rate} Hz, ${facts.encoding}, ` +
                               `${formatTime(entry.samples, facts.sample_rate)}${claim}, ${formatBytes(file.size)}`;
    entry.button.addEventListener('click', () => {
      show(entry);
      bringPlayerUp();
    });
    entry.item.append(entry.button, remove);
    $('file-list').append(entry.item);
    clearError();
    if (!current) show(entry);
    else releaseStream(entry);
  }
  updateList();
}

let shownOpenCount = 0;

function updateList() {
  const open = entries.filter((entry) => entry.opened).length;
  $('list-actions').hidden = entries.length === 0;
  $('save-all').disabled = open === 0;
  $('save-folder').hidden = !canPickFolders();
  $('save-folder').disabled = open === 0;
  // Said only when it changes, so that it does not overwrite what was just said (such as "open already").
  if (open !== shownOpenCount) say(`${open} stream${open === 1 ? '' : 's'} open`);
  shownOpenCount = open;
}

async function openFile(file) {
  try {
    return openStream(core, file.name, await file.arrayBuffer());
  } catch (error) {
    // a file the browser cannot read, or too large for the page's memory
    return { error: `opxdec: ${file.name}: cannot read: ${error.message ?? error}` };
  }
}

// Lets go of everything the entry holds: its player, its jobs, its stream and the stream's copy of the bytes.
// With `keepFocus`, focus goes to the next entry (else the one before, else the chooser) when it was in this one.
function removeEntry(entry, keepFocus = false) {
  const at = entries.indexOf(entry);
  const hadFocus = keepFocus && entry.item.contains(document.activeElement);
  if (current === entry) hide();
  entry.save?.cancel();
  entry.item.remove();
  entries.splice(entries.indexOf(entry), 1);
  if (entry.opened) releaseStream(entry);
  entry.opened = null;
  updateList();
  if (hadFocus) {
    const next = entries[at] ?? entries[at - 1];
    (next ? next.button ?? next.item.querySelector('button') : $('stream-input')).focus();
  }
}

function clearList() {
  for (const entry of [...entries]) removeEntry(entry);
  clearError();
  $('stream-input').focus();
}

// Only the entry shown keeps its stream open in the page's core (with a copy of the file's bytes); the others
// keep their facts and open their stream again when they are shown, so memory does not grow with the list.
function releaseStream(entry) {
  entry.opened.stream?.close();
  entry.opened.stream?.delete();
  entry.opened.stream = null;
  entry.sourceStream = null;
}

async function reopenStream(entry) {
  const opened = await openFile(entry.file);
  if (current !== entry || !entry.player || entry.opened.stream) {
    opened.stream?.close();
    opened.stream?.delete();
    return;
  }
  if (opened.error) {
    reportError(opened.error);
    return;
  }
  entry.opened.stream = opened.stream;
  entry.player.attach(opened.stream);
}

function hide() {
  const entry = current;
  if (!entry) return;
  entry.player.close();
  entry.player = null;
  entry.opening = null;
  releaseStream(entry);
  detail.release();
  entry.button.removeAttribute('aria-current');
  analysis?.cancel();
  analysis = null;
  current = null;
  $('stream').hidden = true;
  if ('mediaSession' in navigator) navigator.mediaSession.metadata = null;
}

// Switching is synchronous: whichever entry is chosen last is the one shown, however fast the choices come.
function show(entry) {
  if (current === entry) return;
  hide();
  current = entry;
  entry.button.setAttribute('aria-current', 'true');
  const { facts } = entry.opened;
  entry.player = new Player(entry.opened.stream, facts, entry.samples, (sample, finished) => clock(entry, sample, finished),
                            (reason) => {
                              if (current === entry) setPlaying(false);
                              reportError(`opxdec: ${entry.name}: cannot play: ${reason}`);
                            });
  entry.player.setVolume(Number($('volume').value), $('mute').getAttribute('aria-pressed') === 'true');
  entry.player.seek(0);
  if (!entry.opened.stream) entry.opening = reopenStream(entry);
  $('stream').hidden = false;
  $('ab').hidden = !entry.source;
  $('ab').setAttribute('aria-pressed', 'false');
  $('stream-title').textContent = entry.name;
  showFacts(entry);
  $('facts-json').textContent = entry.opened.json;
  const claimed = facts.declared_data_bytes > facts.file_data_bytes;
  $('claim-note').hidden = !claimed;
  if (claimed) {
    const declared = samplesInFile({ ...facts, file_data_bytes: facts.declared_data_bytes });
    $('claim-note').textContent = `The header claims ${facts.declared_data_bytes} data bytes ` +
      `(${formatTime(declared, facts.sample_rate)}), but the file holds ${facts.file_data_bytes} ` +
      `(${formatTime(entry.samples, facts.sample_rate)}): the page shows and plays what the file holds.`;
  }
  $('seek').max = String(entry.samples);
  $('length').textContent = formatTime(entry.samples, facts.sample_rate);
  timeline.reset(entry.samples, facts.sample_rate);
  setRange(null);
  showPosition(0);
  setPlaying(false);
  updateSaveButton();
  startOverview(entry);
  if ('mediaSession' in navigator) navigator.mediaSession.metadata = new MediaMetadata({ title: entry.name, artist: 'opxdec' });
}

// What the stream is, in the times a person reads everywhere on the page (samples / rate); the module's own
// milliseconds are in the JSON.
function showFacts(entry) {
  const { facts } = entry.opened;
  const rows = [['Rate', `${facts.sample_rate} Hz`], ['Encoding', `${facts.encoding}, ${facts.bits_per_sample} bits, ` +
                 `${facts.channels} channel${facts.channels === 1 ? '' : 's'}`],
                ['Length', `${formatTime(entry.samples, facts.sample_rate)} (${entry.samples} samples)`],
                ['Data', `${facts.declared_data_bytes} bytes declared, ${facts.file_data_bytes} in the file`],
                ['Seeking', `${facts.seekable ? 'seekable' : 'not seekable'}, render unit ${facts.render_unit} bytes`]];
  $('facts').replaceChildren(...rows.flatMap(([term, value]) => {
    const dt = document.createElement('dt');
    const dd = document.createElement('dd');
    dt.textContent = term;
    dd.textContent = value;
    return [dt, dd];
  }));
}

// A stream chosen from the list: its player comes into view, where it was not.
function bringPlayerUp() {
  const top = $('stream').getBoundingClientRect().top;
  if (top < 0 || top > window.innerHeight / 3) $('stream').scrollIntoView({ block: 'start' });
}

async function startOverview(entry) {
  clearCanvas($('spectrogram'));
  overview = null;
  $('waveform').dataset.drawn = 'false';
  $('analysis').hidden = false;
  const started = performance.now();
  const job = new WorkerJob({ script: streamWorker, name: entry.name, progress: $('analysis-progress') });
  analysis = job;
  try {
    const data = await job.start({ job: 'overview', file: entry.file, columns: kSpectrogramColumns });
    if (!data || current !== entry) return;
    timeline.setPeaks(data.minima, data.maxima, data.blockSamples);
    overview = { levels: data.spectrogram, bins: data.bins, rate: entry.opened.facts.sample_rate };
    drawOverviewSpectrogram();
    $('waveform').dataset.drawn = 'true';
    $('waveform').dataset.drawMs = String(Math.round(performance.now() - started));
  } catch (error) {
    reportError(error.message);
  } finally {
    if (analysis === job) analysis = null;
    $('analysis').hidden = true;
  }
}

// The spectrogram under the waveform's view, with its playhead and range; its image is made again only when the
// stream, the canvas's size or the scale changes.
let spectrogramCache = null;
function drawOverviewSpectrogram() {
  const canvas = $('spectrogram');
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) [canvas.width, canvas.height] = [width, height];
  if (!overview) return clearCanvas(canvas);
  const logarithmic = $('frequency-scale').value === 'log';
  const cache = spectrogramCache;
  if (cache?.overview !== overview || cache.height !== height || cache.logarithmic !== logarithmic) {
    spectrogramCache = { overview, height, logarithmic,
                         image: spectrogramImage(overview.levels, overview.bins, overview.rate, logarithmic, height) };
  }
  const { view, total, position } = timeline;
  const xOf = (sample) => ((sample - view.start) / (view.end - view.start)) * width;
  drawSpectrogram(canvas, spectrogramCache.image, overview.rate, logarithmic, view.start / total, view.end / total);
  const context = canvas.getContext('2d');
  if (timeline.range) {
    context.fillStyle = 'rgba(255, 255, 255, 0.18)';
    const left = xOf(timeline.range.start);
    context.fillRect(left, 0, Math.max(1, xOf(timeline.range.end) - left), height);
  }
  context.fillStyle = '#ffffff';
  const playheadX = Math.floor(Math.min(width - 1, Math.max(0, xOf(position))));
  context.fillRect(playheadX, 0, Math.max(1, Math.round(ratio)), height);
}

function clock(entry, sample, finished) {
  if (current !== entry) return;
  showPosition(sample);
  if (finished && entry.player.playing) pause();
}

const rangeStartSample = () => range.startMs * current.player.samplesPerMs;
const rangeEndSample = () => range.endMs * current.player.samplesPerMs;

// Where playing stops and, with Loop, goes on from: the range's ends while the range plays, else the stream's.
function applyPlayMode() {
  const player = current?.player;
  if (!player) return;
  if (playingRange && !range) playingRange = false;
  player.setStop(playingRange ? rangeEndSample() : null);
  player.setLoop($('loop').checked ? (playingRange ? rangeStartSample() : 0) : null);
}

let shownThumb = -1;

function showPosition(sample) {
  const seek = $('seek');
  const rate = current.opened.facts.sample_rate;
  // While playing, the slider is moved only when its thumb would move by a pixel.
  const thumb = Math.round((sample / Math.max(1, current.samples)) * seek.clientWidth);
  if (!dragging && (!current.player.playing || thumb !== shownThumb)) {
    seek.value = String(sample);
    shownThumb = thumb;
  }
  const text = formatTime(sample, rate);
  const playing = current.player.playing;
  // The sliders' values change while playing only on screen: a screen reader hears them when playing stops.
  if (!playing) describePosition(sample, text);
  $('position').textContent = text;
  $('position').dataset.sample = String(sample);
  timeline.setPosition(sample, playing);
  if ('mediaSession' in navigator && current.samples > 0) {
    navigator.mediaSession.setPositionState({ duration: current.samples / rate, position: Math.min(sample, current.samples) / rate,
                                              playbackRate: 1 });
  }
}

function describePosition(sample, text) {
  $('seek').setAttribute('aria-valuetext', text);
  const waveform = $('waveform');
  waveform.setAttribute('aria-valuemax', String(current.samples));
  waveform.setAttribute('aria-valuenow', String(sample));
  waveform.setAttribute('aria-valuetext', text);
}

function setPlaying(playing) {
  $('play').textContent = playing ? 'Pause' : 'Play';
  $('play').setAttribute('aria-pressed', String(playing));
  if ('mediaSession' in navigator) navigator.mediaSession.playbackState = playing ? 'playing' : 'paused';
}

async function play(inRange = false) {
  const entry = current;
  if (!entry) return;
  playingRange = inRange && Boolean(range);
  applyPlayMode();
  setPlaying(true);
  try {
    await entry.opening;
    if (current !== entry) return;
    await entry.player.start(playingRange ? rangeStartSample() : 0);
  } catch (error) {
    if (current === entry) setPlaying(false);
    reportError(`opxdec: ${entry.name}: cannot play: ${error.message ?? error}`);
  }
}

async function pause() {
  if (!current) return;
  setPlaying(false);
  const entry = current;
  await entry.player.pause();
  if (current !== entry) return;
  const sample = Number($('position').dataset.sample);
  const text = formatTime(sample, entry.opened.facts.sample_rate);
  describePosition(sample, text);
  $('announce').textContent = `Paused at ${text}`;
}

function togglePlay() {
  if (current?.player.playing) pause();
  else play(false);
}

function stop() {
  if (!current) return;
  pause();
  seekTo(playingRange ? rangeStartSample() : 0);
}

function seekTo(sample) {
  if (!current) return;
  // A move out of the range being played leaves the range: playing goes on from where it was asked to.
  if (playingRange && (sample < rangeStartSample() || sample >= rangeEndSample())) {
    playingRange = false;
    applyPlayMode();
  }
  const reached = current.player.seek(sample);
  $('position').dataset.moduleMs = String(reached);
  showPosition(current.player.position);
}

function setRange(selected) {
  const player = current?.player;
  range = selected && player ? { startMs: Math.floor(selected.start / player.samplesPerMs),
                                 endMs: Math.floor(selected.end / player.samplesPerMs) } : null;
  if (range && range.endMs <= range.startMs) range = null;
  applyPlayMode();
  timeline.setRange(range && { start: range.startMs * player.samplesPerMs, end: range.endMs * player.samplesPerMs });
  const rate = current?.opened.facts.sample_rate ?? 1;
  $('range-text').textContent = range ? `Range ${formatTime(range.startMs * player.samplesPerMs, rate)} to ` +
                                        `${formatTime(range.endMs * player.samplesPerMs, rate)}` : 'No range selected';
  // The typed times show the range, but for the one being typed into.
  const shownTimes = { 'range-start': range?.startMs, 'range-end': range?.endMs };
  for (const [id, ms] of Object.entries(shownTimes)) {
    if (document.activeElement === $(id)) continue;
    $(id).value = ms != null ? formatTime(ms * player.samplesPerMs, rate) : '';
    $(id).removeAttribute('aria-invalid');
  }
  $('range-text').dataset.startMs = range ? String(range.startMs) : '';
  $('range-text').dataset.endMs = range ? String(range.endMs) : '';
  for (const id of ['play-range', 'save-range', 'save-range-flac', 'clear-range']) $(id).disabled = !range;
  updateSaveButton();
}

function updateSaveButton() {
  const busy = Boolean(current?.save);
  $('save-wav').disabled = busy;
  $('save-flac').disabled = busy;
  $('save-range').disabled = busy || !range;
  $('save-range-flac').disabled = busy || !range;
}

// One save at a time per file, each its own job with its progress and Cancel.
async function saveWav(entry, times = {}, folder = null, withCrc = false, format = 'wav') {
  if (entry.save) return null;
  const [extension, description, type] = format === 'flac' ? ['.flac', 'FLAC audio', 'audio/flac']
                                                           : ['.wav', 'WAV audio', 'audio/wav'];
  const rate = entry.opened.facts.sample_rate;
  const perMs = samplesPerModuleMs(entry.opened.facts);
  const at = (ms) => secondsText(ms * perMs, rate);
  const suffix = times.startMs != null ? `-${at(times.startMs)}-${at(times.endMs)}s` : '';
  const name = `${baseName(entry.name)}${suffix}${extension}`;
  let handle = null;
  if (folder) handle = await folder.getFileHandle(name, { create: true });
  else if (!withCrc) handle = await pickFile(name, description, type, extension);
  if (handle === undefined) return null;  // the person cancelled the picker
  const job = new WorkerJob({ script: streamWorker, name: entry.name, label: `Saving ${name}`, list: $('jobs') });
  entry.save = job;
  updateSaveButton();
  say(`saving ${name}`);
  try {
    const data = await job.start({ job: format, file: entry.file, handle, withCrc, ...times });
    if (!data) {
      say(`saving ${name} cancelled`);
      return null;
    }
    if (!handle && !withCrc) download(data.blob, name);
    say(`${entry.name} saved as ${name} (${data.bytes} bytes of samples)`);
    clearError();
    return { name, blob: data.blob, crc: data.crc };
  } catch (error) {
    say(`${name} not saved`);
    reportError(error.message);
    return null;
  } finally {
    entry.save = null;
    if (current === entry) updateSaveButton();
  }
}

// Every open stream as a WAV file, one after another: into one zip file, or into a folder the person picks.
async function saveAll(intoFolder) {
  const folder = intoFolder ? await pickFolder() : null;
  if (intoFolder && !folder) return;
  const files = [];
  const names = new Set();
  for (const entry of entries.filter((candidate) => candidate.opened)) {
    const saved = await saveWav(entry, {}, folder, !folder);
    if (!saved) {
      say('saving all stopped');
      return;
    }
    let name = saved.name;
    for (let copy = 2; names.has(name); ++copy) name = `${baseName(saved.name)} (${copy}).wav`;
    names.add(name);
    files.push({ ...saved, name });
  }
  if (folder) {
    say(`${files.length} WAV files saved into ${folder.name}`);
    return;
  }
  try {
    download(storedZip(files), 'opxdec-wav.zip');
    say(`${files.length} WAV files saved as opxdec-wav.zip`);
  } catch (error) {
    reportError(`opxdec: opxdec-wav.zip: ${error.message}`);
  }
}

// Saved where the person picks, where the browser lets them; else a download.
async function saveBlob(blob, name, description, type, extension) {
  const handle = await pickFile(name, description, type, extension);
  if (handle === undefined) return;
  if (!handle) {
    download(blob, name);
    return;
  }
  const writable = await handle.createWritable();
  await writable.write(blob);
  await writable.close();
  say(`saved ${name}`);
}

function updateEncodedActions() {
  $('encode-actions').hidden = encoded.size < 2;
}

// Every stream encoded in the page, as one zip file; look-alike names are told apart as copies.
function saveEncodedZip() {
  const names = new Set();
  const files = [];
  for (const { name, blob } of encoded.values()) {
    let unique = name;
    for (let copy = 2; names.has(unique); ++copy) unique = `${baseName(name)} (${copy}).opx`;
    names.add(unique);
    files.push({ name: unique, blob });
  }
  storedZipOf(files).then((zip) => download(zip, 'opxdec-streams.zip'))
    .catch((error) => reportError(`opxdec: opxdec-streams.zip: ${error.message}`));
}

async function storedZipOf(files) {
  const withCrc = [];
  for (const file of files) {
    const crc = new Crc32();
    crc.add(new Uint8Array(await file.blob.arrayBuffer()));
    withCrc.push({ ...file, crc: crc.digest() });
  }
  return storedZip(withCrc);
}

const encodeQueue = [];
let encoding = null;

const encoded = new Map();  // key of the source and quality: {name, blob}

function encodeWav(file) {
  const quality = Number($('quality').value);
  const key = `${fileKey(file)}|q${quality}`;
  if (encoded.has(key) || encoding?.key === key || encodeQueue.some((queued) => queued.key === key)) {
    say(`${file.name} is encoded at quality ${quality} already`);
    const known = entries.find((entry) => entry.key === key);
    if (known?.opened) show(known);
    return;
  }
  const waiting = document.createElement('li');
  const text = document.createElement('span');
  text.textContent = `Encoding ${file.name} at quality ${quality}: waiting`;
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'cancel';
  cancel.textContent = 'Cancel';
  cancel.setAttribute('aria-label', `Cancel encoding ${file.name}`);
  const queued = { file, quality, waiting, key };
  cancel.addEventListener('click', () => {
    const at = encodeQueue.indexOf(queued);
    if (at < 0) return;  // already being read; its job has a Cancel of its own
    encodeQueue.splice(at, 1);
    waiting.remove();
  });
  waiting.append(text, cancel);
  $('jobs').append(waiting);
  encodeQueue.push(queued);
  if (!encoding) encodeNext();
}

// Each encode ends one way or another (done, failed, cancelled, its worker lost), and the queue moves on.
async function encodeNext() {
  const queued = encodeQueue.shift();
  encoding = queued ?? null;
  if (!queued) return;
  const { file, quality, waiting } = queued;
  const label = `Encoding ${file.name} at quality ${quality}`;
  try {
    const input = await encodeInput(queued);
    waiting.remove();
    if (!input) {
      say(`${file.name} not encoded`);
      return encodeNext();
    }
    say(`encoding ${file.name} at quality ${quality}`);
    const job = new WorkerJob({ script: encodeWorker, name: file.name, label, list: $('jobs') });
    const data = await job.start({ file: input, name: file.name, quality });
    if (!data) {
      say(`encoding ${file.name} cancelled`);
    } else {
      const name = `${baseName(file.name)}.opx`;
      const blob = new Blob([data.stream], { type: 'application/octet-stream' });
      const item = document.createElement('li');
      const save = document.createElement('button');
      save.type = 'button';
      save.textContent = `Save ${name} (from ${file.name}, quality ${quality}, ${formatBytes(blob.size)})`;
      save.addEventListener('click',
                            () => saveBlob(blob, name, 'Ombrin PCM stream', 'application/octet-stream', '.opx'));
      item.append(save);
      $('encode-list').append(item);
      encoded.set(queued.key, { name, blob });
      updateEncodedActions();
      say(`${file.name} encoded into ${name} at quality ${quality} (${data.stream.length} bytes)`);
      clearError();
      await addStreams([new File([blob], name)], { key: fileKey(file), quality, source: file.name, input });
    }
  } catch (error) {
    waiting.remove();
    say(`${file.name} not encoded`);
    reportError(error.message);
  }
  encodeNext();
}

// The WAV file the core encodes: a WAV file as it is, anything else as the browser decodes it at its own rate; a
// rate over what a stream holds is resampled to the most it holds if the person asks (else null).
async function encodeInput({ file, waiting }) {
  const bytes = await file.arrayBuffer();
  const view = new DataView(bytes);
  const ownRate = wavRate(view);
  const rate = ownRate ?? containerRate(view);
  if (rate == null) throw new Error(`opxdec: ${file.name}: not audio whose sample rate the page can read`);
  try {
    if (rate > kMostStreamRate) {
      if (!(await offerResample(waiting, file.name, rate))) return null;
      return await decodedWav(file.name, bytes, kMostStreamRate);
    }
    return ownRate != null ? file : await decodedWav(file.name, bytes, rate, flacBits(view));
  } catch (error) {
    throw new Error(`opxdec: ${file.name}: ${error.message}`);
  }
}

function offerResample(waiting, name, rate) {
  return new Promise((resolve) => {
    const text = document.createElement('span');
    text.textContent = `${name} is at ${rate} Hz, more than a stream holds (${kMostStreamRate} Hz at most).`;
    const resample = document.createElement('button');
    resample.type = 'button';
    resample.textContent = `Resample to ${kMostStreamRate} Hz and encode`;
    const skip = document.createElement('button');
    skip.type = 'button';
    skip.textContent = 'Skip it';
    resample.addEventListener('click', () => resolve(true));
    skip.addEventListener('click', () => resolve(false));
    waiting.replaceChildren(text, resample, skip);
    resample.focus();
  });
}

const timeline = new Timeline({
  canvas: $('waveform'), overview: $('overview'), pointerOutput: $('pointer-time'),
  onSeek: (sample) => seekTo(sample),
  onRange: (selected) => setRange(selected),
  onDetail: (start, count) => detail.ask(start, count),
  onDrawn: () => drawOverviewSpectrogram(),
});
// A click on the spectrogram seeks, as on the waveform.
$('spectrogram').addEventListener('pointerdown', (event) => {
  if (!current || event.button !== 0) return;
  seekTo(timeline.sampleAt(event));
});

const detail = new DetailSource({ shown: () => current, onFailure: reportError,
                                  onSamples: (start, samples) => timeline.setDetail(start, samples) });
drawLegend($('legend'));
new ResizeObserver(() => drawOverviewSpectrogram()).observe($('spectrogram'));

$('stream-input').addEventListener('change', (event) => {
  addStreams([...event.target.files]);
  event.target.value = '';
});
$('wav-input').addEventListener('change', (event) => {
  for (const file of event.target.files) encodeWav(file);
  event.target.value = '';
});
// The whole window takes drops; the highlight counts entries and leaves, so moving over the zone's own parts
// does not make it flicker.
let dragDepth = 0;
const hasFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
document.addEventListener('dragenter', (event) => {
  if (!hasFiles(event)) return;
  event.preventDefault();
  dragDepth += 1;
  document.body.classList.add('dropping');
});
document.addEventListener('dragover', (event) => {
  if (hasFiles(event)) event.preventDefault();
});
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove('dropping');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dropping');
  addStreams([...(event.dataTransfer?.files ?? [])]);
});
$('play').addEventListener('click', togglePlay);
$('stop').addEventListener('click', stop);
$('mute').addEventListener('click', () => {
  const muted = $('mute').getAttribute('aria-pressed') !== 'true';
  $('mute').setAttribute('aria-pressed', String(muted));
  current?.player.setVolume(Number($('volume').value), muted);
});
// A/B: the encoded stream or the audio it was made from, switched where it plays.
$('ab').addEventListener('click', async () => {
  const entry = current;
  if (!entry?.source) return;
  const hearSource = $('ab').getAttribute('aria-pressed') !== 'true';
  if (hearSource && !entry.sourceStream) {
    entry.sourceStream = await SourceStream.fromWav(entry.source, entry.player.samplesPerMs);
    if (!entry.sourceStream) {
      reportError(`opxdec: ${entry.name}: the page cannot play the audio it was made from`);
      return;
    }
  }
  if (current !== entry || !entry.opened.stream) return;
  $('ab').setAttribute('aria-pressed', String(hearSource));
  entry.player.stream = hearSource ? entry.sourceStream : entry.opened.stream;
  seekTo(entry.player.position);
});
$('volume').addEventListener('input', () => {
  current?.player.setVolume(Number($('volume').value), $('mute').getAttribute('aria-pressed') === 'true');
});
$('seek').addEventListener('input', () => {
  dragging = true;
  if (current) $('position').textContent = formatTime(Number($('seek').value), current.opened.facts.sample_rate);
});
$('seek').addEventListener('change', () => {
  dragging = false;
  seekTo(Number($('seek').value));
});
$('frequency-scale').addEventListener('change', drawOverviewSpectrogram);
$('save-wav').addEventListener('click', () => current && saveWav(current));
$('save-range').addEventListener('click', () => current && range && saveWav(current, { ...range }));
$('save-flac').addEventListener('click', () => current && saveWav(current, {}, null, false, 'flac'));
$('save-range-flac').addEventListener('click',
                                     () => current && range && saveWav(current, { ...range }, null, false, 'flac'));
$('play-range').addEventListener('click', () => {
  if (!current || !range) return;
  playingRange = true;
  applyPlayMode();
  seekTo(rangeStartSample());
  play(true);
});
$('loop').addEventListener('change', applyPlayMode);
$('clear-range').addEventListener('click', () => setRange(null));
function typedRange() {
  if (!current) return;
  // Until both ends are typed there is no range to make.
  if (!$('range-start').value.trim() || !$('range-end').value.trim()) return;
  const rate = current.opened.facts.sample_rate;
  const start = parseTime($('range-start').value);
  const end = parseTime($('range-end').value);
  $('range-start').setAttribute('aria-invalid', String(start == null));
  $('range-end').setAttribute('aria-invalid', String(end == null || (start != null && end <= start)));
  if (start == null || end == null || end <= start) return;
  const toSample = (seconds) => Math.min(current.samples, Math.round(seconds * rate));
  setRange({ start: toSample(start), end: toSample(end) });
}
for (const id of ['range-start', 'range-end']) {
  $(id).addEventListener('change', typedRange);
  $(id).addEventListener('keydown', (event) => event.key === 'Enter' && typedRange());
}
$('amplitude-scale').addEventListener('change', () => timeline.setAmplitudeScale($('amplitude-scale').value));
$('zoom-in').addEventListener('click', () => timeline.zoom(0.5, timeline.centre()));
$('zoom-out').addEventListener('click', () => timeline.zoom(2, timeline.centre()));
$('zoom-fit').addEventListener('click', () => timeline.fit());
$('pan-back').addEventListener('click', () => timeline.pan(-0.5));
$('pan-on').addEventListener('click', () => timeline.pan(0.5));
$('follow').addEventListener('change', () => (timeline.follow = $('follow').checked));
$('save-encoded').addEventListener('click', saveEncodedZip);
if (matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0) document.body.classList.add('touch');
$('save-all').addEventListener('click', () => saveAll(false));
$('save-folder').addEventListener('click', () => saveAll(true));
$('clear-list').addEventListener('click', clearList);
// Space plays and pauses wherever focus is, but in a field that takes text: a focused button, box or menu is not
// pressed by it. The arrows move the playhead, but where they change a value of their own.
const kTextFields = 'textarea, input:not([type=range]):not([type=checkbox]):not([type=file])';
const takesText = (target) => target.closest?.(kTextFields);
document.addEventListener('keydown', (event) => {
  if (!current || takesText(event.target) || event.ctrlKey || event.metaKey || event.altKey) return;
  if (event.key === ' ') {
    event.preventDefault();
    if (!event.repeat) togglePlay();
    return;
  }
  if (event.target.closest?.('select') || event.target.id === 'volume') return;
  const onSeek = event.target.id === 'seek';
  const step = { ArrowLeft: -1, ArrowRight: 1, ...(onSeek ? { ArrowDown: -1, ArrowUp: 1 } : {}) }[event.key];
  if (step) {
    event.preventDefault();
    const seconds = (event.shiftKey ? kLongSeekStepSeconds : kSeekStepSeconds) * step;
    seekTo(Number($('position').dataset.sample) + seconds * current.opened.facts.sample_rate);
  } else if (event.target.id === 'waveform' && waveformKey(event.key)) {
    event.preventDefault();
  }
});
document.addEventListener('keyup', (event) => {
  if (event.key === ' ' && current && !takesText(event.target)) event.preventDefault();
});

// The focused waveform's keys; true when the key was one of them.
function waveformKey(key) {
  const at = Number($('position').dataset.sample);
  const selected = timeline.range;
  switch (key) {
    case 'i': case 'I': case '[':
      setRange({ start: at, end: selected && selected.end > at ? selected.end : current.samples });
      break;
    case 'o': case 'O': case ']':
      setRange({ start: selected && selected.start < at ? selected.start : 0, end: at });
      break;
    case '+': case '=': timeline.zoom(0.5, at); break;
    case '-': case '_': timeline.zoom(2, at); break;
    case '0': timeline.fit(); break;
    case 'PageUp': timeline.pan(-0.5); break;
    case 'PageDown': timeline.pan(0.5); break;
    case 'Home': seekTo(0); break;
    case 'End': seekTo(current.samples); break;
    case 'Escape':
      if (!range) return false;
      setRange(null);
      break;
    default: return false;
  }
  return true;
}
if ('mediaSession' in navigator) {
  const session = navigator.mediaSession;
  const rate = () => current?.opened.facts.sample_rate ?? 1;
  session.setActionHandler('play', () => play(false));
  session.setActionHandler('pause', pause);
  session.setActionHandler('stop', stop);
  session.setActionHandler('seekto', ({ seekTime }) => seekTo(seekTime * rate()));
  session.setActionHandler('seekbackward', ({ seekOffset }) =>
    seekTo(Number($('position').dataset.sample) - (seekOffset ?? kSeekStepSeconds) * rate()));
  session.setActionHandler('seekforward', ({ seekOffset }) =>
    seekTo(Number($('position').dataset.sample) + (seekOffset ?? kSeekStepSeconds) * rate()));
}
// The installed page opens the stream files the system hands it (the manifest's file handlers).
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async ({ files }) => {
    if (files?.length) addStreams(await Promise.all(files.map((handle) => handle.getFile())));
  });
}
updateList();
$('list-actions').hidden = true;
document.body.dataset.ready = 'true';
