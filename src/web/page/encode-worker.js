// opxdec encode in a worker: the core's WAV reader and encoder turn a WAV
// file into a compressed stream file, block by block, with progress. Any
// failure, the core's loading included, ends the job with one line, which
// names the file the person gave (`name`: a WAV made from another file keeps
// that file's name).
import { loadCore } from './core.js';

const corePromise = loadCore();

self.onmessage = async (event) => {
  const { file, name = file.name, quality } = event.data;
  try {
    encode(await corePromise, name, await file.arrayBuffer(), quality);
  } catch (error) {
    self.postMessage({ type: 'error', error: `opxdec: ${name}: ${error.message ?? error}` });
  }
};

function encode(core, name, bytes, quality) {
  const encoder = new core.WavEncoder(name);
  try {
    if (!encoder.open(new Uint8Array(bytes), quality)) {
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
  }
}
