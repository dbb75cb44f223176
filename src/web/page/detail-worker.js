// The samples of a short stretch of the stream, for the waveform zoomed in
// past its overview's blocks. The worker keeps the stream it was last asked
// about open; a request moves it to the module position at or before the
// stretch and renders on to the stretch's end.
import { loadCore, openStream, samplesPerModuleMs, toFloats } from './core.js';

const kRenderBytes = 1 << 16;  // a multiple of 4, so a compressed stream loses nothing per call
const corePromise = loadCore();
let opened = null;
let openedKey = null;

self.onmessage = async ({ data }) => {
  const { id, key, file, start, count } = data;
  if (data.close) {
    opened?.stream?.close();
    opened?.stream?.delete();
    opened = openedKey = null;
    return;
  }
  try {
    const core = await corePromise;
    if (openedKey !== key) {
      opened?.stream?.close();
      opened?.stream?.delete();
      openedKey = key;
      opened = openStream(core, file.name, await file.arrayBuffer());
    }
    if (opened.error) throw new Error(opened.error);
    const { stream, facts } = opened;
    const perMs = samplesPerModuleMs(facts);
    let at = stream.setPosition(Math.floor(start / perMs)) * perMs;
    const first = Math.max(start, at);  // where the samples sent begin
    const out = new Float32Array(count);
    let filled = 0;
    while (filled < count) {
      const samples = toFloats(stream.render(kRenderBytes), facts.bits_per_sample);
      if (samples.length === 0) break;
      const skip = Math.min(samples.length, Math.max(0, start + filled - at));
      const taken = samples.subarray(skip, skip + count - filled);
      out.set(taken, filled);
      filled += taken.length;
      at += samples.length;
    }
    const samples = out.slice(0, filled);
    self.postMessage({ id, key, start: first, samples }, [samples.buffer]);
  } catch (error) {
    self.postMessage({ id, key, error: String(error.message ?? error) });
  }
};
