// The page: the list of opened files, the selected stream's facts, overview,
// playback and WAV file, and the encoding of WAV files into streams.
import { loadCore, openStream, formatDuration } from './core.js';
import { Player } from './player.js';
import { drawWaveform, drawSpectrogram, clearCanvas } from './draw.js';

const $ = (id) => document.getElementById(id);
const kSeekStepMs = 5000;
const kLongSeekStepMs = 30000;

const core = await loadCore();
const entries = [];  // {file, button, opened?}
let current = null;  // the entry shown, with .player and .overview
let analysis = null;  // the worker drawing the current overview
let dragging = false;

function say(text) {
  $('messages').textContent = text;
}

function reportError(line) {
  const item = document.createElement('p');
  item.textContent = line;
  $('errors').append(item);
  while ($('errors').childElementCount > 5) $('errors').firstElementChild.remove();
}

async function addStreams(files) {
  for (const file of files) {
    if (/\.wav$/i.test(file.name)) {
      encodeWav(file);
      continue;
    }
    const opened = await openFile(file);
    const item = document.createElement('li');
    if (opened.error) {
      item.className = 'bad';
      item.textContent = opened.error;
      $('file-list').append(item);
      reportError(opened.error);
      continue;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = `${file.name}: ${opened.facts.sample_rate} Hz, ${opened.facts.encoding}, ${opened.facts.length}`;
    const entry = { file, button, opened };
    button.addEventListener('click', () => show(entry));
    item.append(button);
    $('file-list').append(item);
    entries.push(entry);
    if (!current) await show(entry);
  }
  say(`${entries.length} stream${entries.length === 1 ? '' : 's'} open`);
}

async function openFile(file) {
  try {
    return openStream(core, file.name, await file.arrayBuffer());
  } catch (error) {
    // a file the browser cannot read, or too large for the page's memory
    return { error: `opxdec: ${file.name}: cannot read: ${error.message ?? error}` };
  }
}

async function show(entry) {
  if (current === entry) return;
  if (current) {
    await current.player.close();
    current.button.removeAttribute('aria-current');
  }
  if (analysis) analysis.terminate();
  current = entry;
  entry.button.setAttribute('aria-current', 'true');
  const { facts } = entry.opened;
  entry.player = new Player(entry.opened.stream, facts, (ms, finished) => showPosition(ms, finished));
  entry.player.seek(0);
  $('stream').hidden = false;
  $('stream-title').textContent = entry.file.name;
  $('facts').textContent = entry.opened.text;
  $('facts-json').textContent = entry.opened.json;
  $('seek').max = String(facts.length_ms);
  showPosition(0, false);
  setPlaying(false);
  startOverview(entry);
}

function startOverview(entry) {
  const waveform = $('waveform'), spectrogram = $('spectrogram');
  clearCanvas(waveform);
  clearCanvas(spectrogram);
  waveform.dataset.drawn = 'false';
  $('analysis-progress').value = 0;
  const started = performance.now();
  analysis = new Worker(new URL('./stream-worker.js', import.meta.url), { type: 'module' });
  analysis.onmessage = ({ data }) => {
    if (data.type === 'progress') {
      $('analysis-progress').value = data.done;
    } else if (data.type === 'overview') {
      drawWaveform(waveform, data.minima, data.maxima);
      drawSpectrogram(spectrogram, data.spectrogram, data.bins);
      $('analysis-progress').value = 1;
      waveform.dataset.drawn = 'true';
      waveform.dataset.drawMs = String(Math.round(performance.now() - started));
      analysis.terminate();
      analysis = null;
    } else if (data.type === 'error') {
      reportError(data.error);
    }
  };
  analysis.postMessage({ job: 'overview', file: entry.file, columns: waveform.width });
}

function showPosition(ms, finished) {
  const seek = $('seek');
  const clamped = Math.min(ms, Number(seek.max));
  if (!dragging) seek.value = String(clamped);
  seek.setAttribute('aria-valuetext', formatDuration(clamped));
  $('position').textContent = formatDuration(clamped);
  $('position').dataset.ms = String(ms);
  if (finished && current?.player.playing) pause();
}

function setPlaying(playing) {
  $('play').textContent = playing ? 'Pause' : 'Play';
  $('play').setAttribute('aria-pressed', String(playing));
}

async function play() {
  if (!current) return;
  setPlaying(true);
  try {
    await current.player.start();
  } catch (error) {
    setPlaying(false);
    reportError(`opxdec: ${current.file.name}: cannot play: ${error.message ?? error}`);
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

function seekTo(ms) {
  if (!current) return;
  const length = current.opened.facts.length_ms;
  const reached = current.player.seek(Math.min(Math.max(0, ms), length));
  $('position').dataset.moduleMs = String(reached);
  showPosition(reached, false);
}

function saveWav() {
  if (!current) return;
  const entry = current;
  const progress = $('save-progress');
  progress.hidden = false;
  progress.value = 0;
  const worker = new Worker(new URL('./stream-worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => {
    if (data.type === 'progress') {
      progress.value = data.done;
    } else if (data.type === 'wav') {
      worker.terminate();
      progress.hidden = true;
      offerDownload(new Blob(data.parts, { type: 'audio/wav' }), entry.file.name.replace(/\.[^.]*$/, '') + '.wav');
      say(`${entry.file.name} saved as WAV (${data.bytes} bytes of samples)`);
    } else if (data.type === 'error') {
      worker.terminate();
      progress.hidden = true;
      reportError(data.error);
    }
  };
  worker.postMessage({ job: 'wav', file: entry.file });
}

function offerDownload(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.textContent = `Save ${name} again`;
  link.click();
  return link;
}

const encodeQueue = [];
let encoding = false;

function encodeWav(file) {
  encodeQueue.push(file);
  if (!encoding) encodeNext();
}

function encodeNext() {
  const file = encodeQueue.shift();
  if (!file) {
    encoding = false;
    return;
  }
  encoding = true;
  const quality = Number($('quality').value);
  const progress = $('encode-progress');
  progress.value = 0;
  say(`encoding ${file.name} at quality ${quality}`);
  const worker = new Worker(new URL('./encode-worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = async ({ data }) => {
    if (data.type === 'progress') {
      progress.value = data.done;
      return;
    }
    worker.terminate();
    if (data.type === 'error') {
      reportError(data.error);
    } else {
      progress.value = 1;
      const name = file.name.replace(/\.[^.]*$/, '') + '.opx';
      const blob = new Blob([data.stream], { type: 'application/octet-stream' });
      const item = document.createElement('li');
      item.append(offerDownload(blob, name));
      $('encode-list').append(item);
      say(`${file.name} encoded into ${name} (${data.stream.length} bytes)`);
      await addStreams([new File([blob], name)]);
    }
    encodeNext();
  };
  worker.postMessage({ file, quality });
}

$('stream-input').addEventListener('change', (event) => {
  addStreams([...event.target.files]);
  event.target.value = '';
});
$('wav-input').addEventListener('change', (event) => {
  for (const file of event.target.files) encodeWav(file);
  event.target.value = '';
});
const zone = $('drop-zone');
zone.addEventListener('dragover', (event) => {
  event.preventDefault();
  zone.classList.add('over');
});
zone.addEventListener('dragleave', () => zone.classList.remove('over'));
zone.addEventListener('drop', (event) => {
  event.preventDefault();
  zone.classList.remove('over');
  addStreams([...event.dataTransfer.files]);
});
$('play').addEventListener('click', togglePlay);
$('seek').addEventListener('input', () => {
  dragging = true;
  $('position').textContent = formatDuration(Number($('seek').value));
});
$('seek').addEventListener('change', () => {
  dragging = false;
  seekTo(Number($('seek').value));
});
$('save-wav').addEventListener('click', saveWav);
document.addEventListener('keydown', (event) => {
  if (!current || event.target.closest?.('select, input:not([type=range]), textarea')) return;
  if (event.key === ' ' && !event.target.closest?.('button, summary')) {
    event.preventDefault();
    togglePlay();
  } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
    event.preventDefault();
    const step = (event.shiftKey ? kLongSeekStepMs : kSeekStepMs) * (event.key === 'ArrowLeft' ? -1 : 1);
    seekTo(Number($('position').dataset.ms) + step);
  }
});
document.body.dataset.ready = 'true';
