// Jobs that read a whole stream, off the page's thread: the overview
// (waveform and spectrogram) and the WAV file. Each job opens its own copy
// of the file in its own core, renders it from the start, and reports
// progress as it goes.
import { loadCore, openStream, samplesInFile, toFloats } from './core.js';
import { spectrumColumn, kSpectrumBins } from './spectrum.js';

const kRenderBytes = 1 << 20;  // a multiple of 4, so a compressed stream loses nothing per call
const corePromise = loadCore();

self.onmessage = async (event) => {
  const { job, file, columns } = event.data;
  const core = await corePromise;
  const opened = openStream(core, file.name, await file.arrayBuffer());
  if (opened.error) {
    self.postMessage({ type: 'error', error: opened.error });
    return;
  }
  if (job === 'overview') overview(opened, columns);
  else wav(core, opened);
  opened.stream.close();
  opened.stream.delete();
};

function overview({ stream, facts }, columns) {
  const total = Math.max(1, samplesInFile(facts));
  const minima = new Float32Array(columns).fill(1);
  const maxima = new Float32Array(columns).fill(-1);
  const spectrogram = new Uint8Array(columns * kSpectrumBins);
  // Each column's spectrum is taken over the window of samples that ends
  // with the column's last sample (windows overlap on short streams).
  const windowSize = kSpectrumBins * 2;
  const recent = new Float32Array(windowSize);
  const window = new Float32Array(windowSize);
  const columnEnd = (column) => Math.max(0, Math.floor(((column + 1) * total) / columns) - 1);
  let spectrumColumnDone = 0;
  let nextEnd = columnEnd(0);
  let sample = 0;
  let lastReport = 0;
  for (;;) {
    const samples = toFloats(stream.render(kRenderBytes), facts.bits_per_sample);
    if (samples.length === 0) break;
    for (let i = 0; i < samples.length; ++i, ++sample) {
      const value = samples[i];
      const column = Math.min(columns - 1, Math.floor((sample * columns) / total));
      if (value < minima[column]) minima[column] = value;
      if (value > maxima[column]) maxima[column] = value;
      recent[sample % windowSize] = value;
      while (sample === nextEnd && spectrumColumnDone < columns) {
        for (let k = 0; k < windowSize; ++k) window[k] = recent[(sample + 1 + k) % windowSize];
        spectrogram.set(spectrumColumn(window), spectrumColumnDone * kSpectrumBins);
        spectrumColumnDone += 1;
        nextEnd = columnEnd(spectrumColumnDone);
      }
    }
    if (sample - lastReport >= 1 << 21) {
      lastReport = sample;
      self.postMessage({ type: 'progress', done: sample / total });
    }
  }
  for (let column = 0; column < columns; ++column) {
    if (minima[column] > maxima[column]) minima[column] = maxima[column] = 0;
  }
  self.postMessage({ type: 'overview', minima, maxima, spectrogram, bins: kSpectrumBins, samples: sample },
                   [minima.buffer, maxima.buffer, spectrogram.buffer]);
}

function wav(core, { stream, facts }) {
  const total = Math.max(1, facts.file_data_bytes * (facts.encoding === '4-bit compressed' ? 4 : 1));
  const parts = [];
  let bytes = 0;
  for (;;) {
    const chunk = stream.render(kRenderBytes);
    if (chunk.length === 0) break;
    parts.push(chunk.slice());
    bytes += chunk.length;
    self.postMessage({ type: 'progress', done: bytes / total });
  }
  const header = core.wavHeader(facts.sample_rate, facts.bits_per_sample, bytes);
  if (core.wavPadding(bytes) !== 0) parts.push(new Uint8Array(1));
  self.postMessage({ type: 'wav', parts: [header, ...parts], bytes }, [header.buffer, ...parts.map((part) => part.buffer)]);
}
