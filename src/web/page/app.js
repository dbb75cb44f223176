// The page: the list of opened files, the selected stream's facts, waveform,
// spectrogram, playback and WAV file, the jobs that save and encode, and the
// encoding of WAV files into streams.
import { loadCore, openStream, formatTime, samplesInFile } from './core.js';
import { Player } from './player.js';
import { Timeline } from './timeline.js';
import { WorkerJob } from './jobs.js';
import { drawSpectrogram, drawLegend, clearCanvas } from './draw.js';
import { canPickFolders, download, pickFile, pickFolder } from './save.js';
import { storedZip } from './zip.js';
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
    const entry = { key, name: file.name, file, opened: opened.error ? null : opened };
    entry.item = document.createElement('li');
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'remove';
    remove.textContent = 'Remove';
    remove.setAttribute('aria-label', `Remove ${file.name}`);
    remove.addEventListener('click', () => removeEntry(entry));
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
    const quality = origin ? ` (quality ${origin.quality})` : '';
    const claim = facts.declared_data_bytes > facts.file_data_bytes ? ' (the header claims more)' : '';
    entry.button = document.createElement('button');
    entry.button.type = 'button';
    entry.button.className = 'entry';
    entry.button.textContent = `${file.name}${quality}: ${facts.sample_rate} Hz, ${facts.encoding}, ` +
                               `${formatTime(entry.samples, facts.sample_rate)}${claim}, ${formatBytes(file.size)}`;
    entry.button.addEventListener('click', () => show(entry));
    entry.item.append(entry.button, remove);
    $('file-list').append(entry.item);
    clearError();
    if (!current) show(entry);
  }
  updateList();
}

function updateList() {
  const open = entries.filter((entry) => entry.opened).length;
  $('list-actions').hidden = entries.length === 0;
  $('save-all').disabled = open === 0;
  $('save-folder').hidden = !canPickFolders();
  $('save-folder').disabled = open === 0;
  say(`${open} stream${open === 1 ? '' : 's'} open`);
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
function removeEntry(entry) {
  if (current === entry) hide();
  entry.save?.cancel();
  entry.item.remove();
  entries.splice(entries.indexOf(entry), 1);
  if (entry.opened) {
    entry.opened.stream.close();
    entry.opened.stream.delete();
    entry.opened = null;
  }
  updateList();
}

function clearList() {
  for (const entry of [...entries]) removeEntry(entry);
  clearError();
}

function hide() {
  const entry = current;
  if (!entry) return;
  entry.player.close();
  entry.player = null;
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
  $('stream').hidden = false;
  $('stream-title').textContent = entry.name;
  $('facts').textContent = entry.opened.text;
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

function drawOverviewSpectrogram() {
  const canvas = $('spectrogram');
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  canvas.height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (!overview) return clearCanvas(canvas);
  drawSpectrogram(canvas, overview.levels, overview.bins, overview.rate, $('frequency-scale').value === 'log');
}

function clock(entry, sample, finished) {
  if (current !== entry) return;
  showPosition(sample);
  if (!finished || !entry.player.playing) return;
  if ($('loop').checked) {
    entry.player.seek(range ? range.startMs * entry.player.samplesPerMs : 0);
  } else {
    pause();
  }
}

function showPosition(sample) {
  const seek = $('seek');
  const rate = current.opened.facts.sample_rate;
  if (!dragging) seek.value = String(sample);
  const text = formatTime(sample, rate);
  seek.setAttribute('aria-valuetext', text);
  $('position').textContent = text;
  $('position').dataset.sample = String(sample);
  timeline.setPosition(sample);
  if ('mediaSession' in navigator && current.samples > 0) {
    navigator.mediaSession.setPositionState({ duration: current.samples / rate, position: Math.min(sample, current.samples) / rate,
                                              playbackRate: 1 });
  }
}

function setPlaying(playing) {
  $('play').textContent = playing ? 'Pause' : 'Play';
  $('play').setAttribute('aria-pressed', String(playing));
  if ('mediaSession' in navigator) navigator.mediaSession.playbackState = playing ? 'playing' : 'paused';
}

async function play() {
  const entry = current;
  if (!entry) return;
  setPlaying(true);
  try {
    await entry.player.start(range ? range.startMs * entry.player.samplesPerMs : 0);
  } catch (error) {
    if (current === entry) setPlaying(false);
    reportError(`opxdec: ${entry.name}: cannot play: ${error.message ?? error}`);
  }
}

async function pause() {
  if (!current) return;
  setPlaying(false);
  await current.player.pause();
}

function togglePlay() {
  if (current?.player.playing) pause();
  else play();
}

function stop() {
  if (!current) return;
  pause();
  seekTo(range ? range.startMs * current.player.samplesPerMs : 0);
}

function seekTo(sample) {
  if (!current) return;
  const reached = current.player.seek(sample);
  $('position').dataset.moduleMs = String(reached);
  showPosition(current.player.position);
}

function setRange(selected) {
  const player = current?.player;
  range = selected && player ? { startMs: Math.floor(selected.start / player.samplesPerMs),
                                 endMs: Math.floor(selected.end / player.samplesPerMs) } : null;
  if (range && range.endMs <= range.startMs) range = null;
  player?.setStop(range ? range.endMs * player.samplesPerMs : null);
  timeline.setRange(range && { start: range.startMs * player.samplesPerMs, end: range.endMs * player.samplesPerMs });
  const rate = current?.opened.facts.sample_rate ?? 1;
  $('range-text').textContent = range ? `Range ${formatTime(range.startMs * player.samplesPerMs, rate)} to ` +
                                        `${formatTime(range.endMs * player.samplesPerMs, rate)}` : 'No range selected';
  $('range-text').dataset.startMs = range ? String(range.startMs) : '';
  $('range-text').dataset.endMs = range ? String(range.endMs) : '';
  for (const id of ['play-range', 'save-range', 'clear-range']) $(id).disabled = !range;
  updateSaveButton();
}

function updateSaveButton() {
  const busy = Boolean(current?.save);
  $('save-wav').disabled = busy;
  $('save-range').disabled = busy || !range;
}

// One save at a time per file, each its own job with its progress and Cancel.
async function saveWav(entry, times = {}, folder = null, withCrc = false) {
  if (entry.save) return null;
  const suffix = times.startMs != null ? `-${times.startMs}-${times.endMs}ms` : '';
  const name = `${baseName(entry.name)}${suffix}.wav`;
  let handle = null;
  if (folder) handle = await folder.getFileHandle(name, { create: true });
  else if (!withCrc) handle = await pickFile(name, 'WAV audio', 'audio/wav', '.wav');
  if (handle === undefined) return null;  // the person cancelled the picker
  const job = new WorkerJob({ script: streamWorker, name: entry.name, label: `Saving ${name}`, list: $('jobs') });
  entry.save = job;
  updateSaveButton();
  say(`saving ${name}`);
  try {
    const data = await job.start({ job: 'wav', file: entry.file, handle, withCrc, ...times });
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

const encodeQueue = [];
let encoding = null;

function encodeWav(file) {
  const waiting = document.createElement('li');
  const quality = Number($('quality').value);
  const text = document.createElement('span');
  text.textContent = `Encoding ${file.name} at quality ${quality}: waiting`;
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'cancel';
  cancel.textContent = 'Cancel';
  cancel.setAttribute('aria-label', `Cancel encoding ${file.name}`);
  const queued = { file, quality, waiting };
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
      save.textContent = `Save ${name} (quality ${quality}, ${formatBytes(blob.size)})`;
      save.addEventListener('click', () => download(blob, name));
      item.append(save);
      $('encode-list').append(item);
      download(blob, name);
      say(`${file.name} encoded into ${name} at quality ${quality} (${data.stream.length} bytes)`);
      clearError();
      await addStreams([new File([blob], name)], { key: fileKey(file), quality });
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
});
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
$('play-range').addEventListener('click', () => {
  if (!current || !range) return;
  seekTo(range.startMs * current.player.samplesPerMs);
  play();
});
$('clear-range').addEventListener('click', () => setRange(null));
$('save-all').addEventListener('click', () => saveAll(false));
$('save-folder').addEventListener('click', () => saveAll(true));
$('clear-list').addEventListener('click', clearList);
document.addEventListener('keydown', (event) => {
  if (!current || event.target.closest?.('select, input:not([type=range]), textarea')) return;
  if (event.key === ' ' && !event.target.closest?.('button, summary')) {
    event.preventDefault();
    togglePlay();
  } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
    if (event.target.id === 'volume') return;
    event.preventDefault();
    const seconds = (event.shiftKey ? kLongSeekStepSeconds : kSeekStepSeconds) * (event.key === 'ArrowLeft' ? -1 : 1);
    seekTo(Number($('position').dataset.sample) + seconds * current.opened.facts.sample_rate);
  }
});
if ('mediaSession' in navigator) {
  const session = navigator.mediaSession;
  const rate = () => current?.opened.facts.sample_rate ?? 1;
  session.setActionHandler('play', play);
  session.setActionHandler('pause', pause);
  session.setActionHandler('stop', stop);
  session.setActionHandler('seekto', ({ seekTime }) => seekTo(seekTime * rate()));
  session.setActionHandler('seekbackward', ({ seekOffset }) =>
    seekTo(Number($('position').dataset.sample) - (seekOffset ?? kSeekStepSeconds) * rate()));
  session.setActionHandler('seekforward', ({ seekOffset }) =>
    seekTo(Number($('position').dataset.sample) + (seekOffset ?? kSeekStepSeconds) * rate()));
}
updateList();
$('list-actions').hidden = true;
document.body.dataset.ready = 'true';
