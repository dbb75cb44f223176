// Jobs that read a whole stream, off the page's thread: the overview
// (waveform peaks and spectrogram) and the WAV file, whole or a range of it.
// Each job opens its own copy of the file in its own core, renders it, and
// reports progress as it goes; any failure ends the job with one line.
import { loadCore, openStream, samplesInFile, samplesPerModuleMs, toFloats } from './core.js';
import { spectrumColumn, kSpectrumBins } from './spectrum.js';
import { Crc32 } from './zip.js';
import { FlacEncoder } from './flac.js';

const kRenderBytes = 1 << 20;  // a multiple of 4, so a compressed stream loses nothing per call
// Peaks are kept per block of samples, at most this many blocks, so that a zoomed view has detail to show.
const kMostPeakBlocks = 1 << 17;
const corePromise = loadCore();

self.onmessage = async (event) => {
  const { job, file } = event.data;
  let opened = null;
  try {
    const core = await corePromise;
    opened = openStream(core, file.name, await file.arrayBuffer());
    if (opened.error) {
      self.postMessage({ type: 'error', error: opened.error });
      return;
    }
    if (job === 'overview') overview(opened, event.data.columns);
    else if (job === 'flac') await flac(opened, event.data);
    else await wav(core, opened, event.data);
  } catch (error) {
    self.postMessage({ type: 'error', error: `opxdec: ${file.name}: ${error.message ?? error}` });
  } finally {
    opened?.stream?.close();
    opened?.stream?.delete();
  }
};

function overview({ stream, facts }, columns) {
  const total = Math.max(1, samplesInFile(facts));
  const blockSamples = Math.ceil(total / kMostPeakBlocks);
  const blocks = Math.ceil(total / blockSamples);
  const minima = new Float32Array(blocks).fill(1);
  const maxima = new Float32Array(blocks).fill(-1);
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
  let block = 0, inBlock = 0;
  let lastReport = 0;
  while (sample < total) {
    const samples = toFloats(stream.render(kRenderBytes), facts.bits_per_sample);
    if (samples.length === 0) break;
    for (let i = 0; i < samples.length && sample < total; ++i, ++sample) {
      const value = samples[i];
      if (value < minima[block]) minima[block] = value;
      if (value > maxima[block]) maxima[block] = value;
      if (++inBlock === blockSamples) inBlock = 0, ++block;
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
  for (let at = 0; at < blocks; ++at) {
    if (minima[at] > maxima[at]) minima[at] = maxima[at] = 0;
  }
  self.postMessage({ type: 'done', minima, maxima, blockSamples, spectrogram, bins: kSpectrumBins, samples: sample },
                   [minima.buffer, maxima.buffer, spectrogram.buffer]);
}

// The WAV file `opxdec decode` writes, with `--start startMs --end endMs` when they are given: straight into the
// file `handle` names as it is rendered (so it costs no more memory than playing), else into a Blob; with
// `withCrc`, also the file's CRC-32 for a zip file.
async function wav(core, { stream, facts }, { handle, startMs, endMs, withCrc }) {
  const bytesPerSample = facts.bits_per_sample / 8;
  let limit = Infinity;
  if (startMs != null) stream.setPosition(startMs);
  if (endMs != null) limit = bytesPerSample * samplesPerModuleMs(facts) * (endMs - (startMs ?? 0));
  const expected = Math.max(1, Math.min(limit, samplesInFile(facts) * bytesPerSample));
  const headerSize = core.wavHeader(facts.sample_rate, facts.bits_per_sample, 0).length;
  const writable = handle ? await handle.createWritable() : null;
  if (writable) await writable.write(new Uint8Array(headerSize));
  // The header's data size is known at the end; the CRC starts from the size the file's facts predict.
  const crc = withCrc ? new Crc32() : null;
  const predicted = startMs == null && endMs == null ? samplesInFile(facts) * bytesPerSample : -1;
  crc?.add(core.wavHeader(facts.sample_rate, facts.bits_per_sample, Math.max(0, predicted)));
  let blob = new Blob([]);
  let bytes = 0;
  while (bytes < limit) {
    let chunk = stream.render(kRenderBytes);
    if (chunk.length === 0) break;
    if (chunk.length > limit - bytes) chunk = chunk.subarray(0, limit - bytes);
    bytes += chunk.length;
    // The chunk is a view of the core's memory: the writer and the Blob each take a copy.
    if (writable) await writable.write(chunk.slice());
    else blob = new Blob([blob, chunk]);
    crc?.add(chunk);
    self.postMessage({ type: 'progress', done: Math.min(1, bytes / expected) });
  }
  const header = core.wavHeader(facts.sample_rate, facts.bits_per_sample, bytes);
  const padding = new Uint8Array(core.wavPadding(bytes));
  if (writable) {
    await writable.write(padding);
    await writable.write({ type: 'write', position: 0, data: header });
    await writable.close();
    self.postMessage({ type: 'done', bytes });
  } else {
    const file = new Blob([header, blob, padding], { type: 'audio/wav' });
    let digest;
    if (crc) {
      crc.add(padding);
      digest = bytes === predicted ? crc.digest() : await crcOf(file);
    }
    self.postMessage({ type: 'done', bytes, blob: file, crc: digest });
  }
}

async function crcOf(blob) {
  const crc = new Crc32();
  for (let at = 0; at < blob.size; at += kRenderBytes) {
    crc.add(new Uint8Array(await blob.slice(at, at + kRenderBytes).arrayBuffer()));
  }
  return crc.digest();
}

// The same samples as `wav` writes, as a FLAC file: into the file `handle` names as they are encoded (the stream's
// description goes in front at the end), else into a Blob.
async function flac({ stream, facts }, { handle, startMs, endMs }) {
  const bits = facts.bits_per_sample;
  const bytesPerSample = bits / 8;
  let limit = Infinity;
  if (startMs != null) stream.setPosition(startMs);
  if (endMs != null) limit = bytesPerSample * samplesPerModuleMs(facts) * (endMs - (startMs ?? 0));
  const expected = Math.max(1, Math.min(limit, samplesInFile(facts) * bytesPerSample));
  const encoder = new FlacEncoder(facts.sample_rate, bits);
  const writable = handle ? await handle.createWritable() : null;
  const headSize = encoder.head().length;
  if (writable) await writable.write(new Uint8Array(headSize));
  const frames = [];
  const put = async (made) => {
    for (const frame of made) {
      if (writable) await writable.write(frame);
      else frames.push(frame);
    }
  };
  let bytes = 0;
  while (bytes < limit) {
    let chunk = stream.render(kRenderBytes);
    if (chunk.length === 0) break;
    if (chunk.length > limit - bytes) chunk = chunk.subarray(0, limit - bytes);
    bytes += chunk.length;
    await put(encoder.add(signedSamples(chunk, bits)));
    self.postMessage({ type: 'progress', done: Math.min(1, bytes / expected) });
  }
  await put(encoder.finish());
  if (writable) {
    await writable.write({ type: 'write', position: 0, data: encoder.head() });
    await writable.close();
    self.postMessage({ type: 'done', bytes });
  } else {
    self.postMessage({ type: 'done', bytes, blob: new Blob([encoder.head(), ...frames], { type: 'audio/flac' }) });
  }
}

// Rendered bytes as signed whole numbers: 8-bit data are unsigned around 128, 16-bit data signed little-endian.
function signedSamples(bytes, bits) {
  if (bits === 8) return Int32Array.from(bytes, (byte) => byte - 128);
  const out = new Int32Array(bytes.length >> 1);
  for (let i = 0; i < out.length; ++i) out[i] = ((bytes[2 * i] | (bytes[2 * i + 1] << 8)) << 16) >> 16;
  return out;
}
