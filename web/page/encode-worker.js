// opxdec encode in a worker: the core's WAV reader and encoder turn a WAV
// file into a compressed stream file, block by block, with progress. Any
// failure, the core's loading included, ends the job with one line.
import { loadCore, putFile, removeFile } from './core.js';

const corePromise = loadCore();

self.onmessage = async (event) => {
  const { file, quality } = event.data;
  try {
    encode(await corePromise, file, await file.arrayBuffer(), quality);
  } catch (error) {
    self.postMessage({ type: 'error', error: `opxdec: ${file.name}: ${error.message ?? error}` });
  }
};

function encode(core, file, bytes, quality) {
  const path = putFile(core, file.name, bytes);
  const encoder = new core.WavEncoder(file.name);
  try {
    if (!encoder.open(path, quality)) {
      self.postMessage({ type: 'error', error: encoder.error() });
      return;
    }
    const frames = Math.max(1, encoder.frames());
    let done = 0;
    for (let read; (read = encoder.step()) > 0;) {
      done += read;
      self.postMessage({ type: 'progress', done: Math.min(1, done / frames) });
    }
    const stream = encoder.finish().slice();
    if (encoder.error()) {
      self.postMessage({ type: 'error', error: encoder.error() });
      return;
    }
    self.postMessage({ type: 'done', stream }, [stream.buffer]);
  } finally {
    encoder.delete();
    removeFile(core, path);
  }
}
