// Loading the WebAssembly core, handing it a stream file's bytes, and putting
// WAV files into its in-memory file system, for the page and its workers
// alike. Every stream is opened by the core's own stream code; nothing here
// reads a stream's bytes.
// A function returning a 128-bit vector: only an engine with WebAssembly SIMD validates it.
const kSimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65,
                                   0, 253, 15, 253, 98, 11]);

export const fastestCore = () => (WebAssembly.validate(kSimdProbe) ? 'simd' : 'portable');

// The core with the encoder's search kernels on WebAssembly SIMD where the browser runs it, else the portable
// one; both give the same bytes.
export async function loadCore(flavour = fastestCore()) {
  const { default: createOpxCore } = await import(flavour === 'simd' ? './opxdec-core-simd.mjs' : './opxdec-core.mjs');
  const core = await createOpxCore();
  core.flavour = flavour;
  return core;
}

let fileCount = 0;

// Hands `bytes` (an ArrayBuffer the caller gives up) to a fresh path in the core's file system; the name keeps
// its last part so that nothing the user named is taken as a folder.
export function putFile(core, name, bytes) {
  const folder = `/files/${++fileCount}`;
  core.FS.mkdirTree(folder);
  const path = `${folder}/${name.replace(/\//g, '_')}`;
  // The file system keeps the caller's bytes rather than a copy of them.
  core.FS.writeFile(path, new Uint8Array(bytes), { canOwn: true });
  return path;
}

export function removeFile(core, path) {
  try {
    core.FS.unlink(path);
  } catch {
    // already gone
  }
}

// Opens `name` with `bytes` (an ArrayBuffer), which the core reads from its
// own memory; returns {stream, facts, text} or {error}.
export function openStream(core, name, bytes) {
  const stream = new core.Stream(name);
  if (!stream.open(new Uint8Array(bytes))) {
    const error = stream.error();
    stream.delete();
    return { error };
  }
  return { stream, facts: JSON.parse(stream.infoJson()), json: stream.infoJson(), text: stream.infoText() };
}

// Samples the stream renders: those of its declared data that the file holds. A header may claim more than the
// file holds, and a file may hold more than its header declares.
export function samplesInFile(facts) {
  const bytes = Math.min(facts.declared_data_bytes, facts.file_data_bytes);
  if (facts.encoding === '4-bit compressed') return bytes * 2;
  return facts.bits_per_sample === 16 ? Math.floor(bytes / 2) : bytes;
}

// The module counts a millisecond as a whole number of samples (rate div 1000), so its times run fast for a rate
// that is not a multiple of 1000; the page moves the stream in those units and shows a person samples / rate.
export function samplesPerModuleMs(facts) {
  return Math.max(1, Math.floor(facts.sample_rate / 1000));
}

// Rendered bytes as floats on a full scale of 1: 8-bit data are unsigned,
// 16-bit data signed little-endian.
export function toFloats(bytes, bitsPerSample) {
  if (bitsPerSample === 8) {
    const out = new Float32Array(bytes.length);
    for (let i = 0; i < bytes.length; ++i) out[i] = (bytes[i] - 128) / 128;
    return out;
  }
  const count = bytes.length >> 1;
  const out = new Float32Array(count);
  for (let i = 0; i < count; ++i) {
    const value = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    out[i] = (value > 32767 ? value - 65536 : value) / 32768;
  }
  return out;
}

export function formatTime(samples, rate) {
  return formatDuration(Math.floor((samples * 1000) / rate));
}

export function formatDuration(ms) {
  const pad = (value, width) => String(value).padStart(width, '0');
  return `${Math.floor(ms / 3600000)}:${pad(Math.floor(ms / 60000) % 60, 2)}:${pad(Math.floor(ms / 1000) % 60, 2)}.${pad(ms % 1000, 3)}`;
}
