// Loading the WebAssembly core and handing it a file's bytes, for the page
// and its workers alike. Every stream is opened by the core's own stream
// code; nothing here reads a stream's bytes.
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

// Seconds as the clock shows them (samples / rate, to the millisecond), for file names: `2.572`.
export function secondsText(samples, rate) {
  const ms = Math.floor((samples * 1000) / rate);
  return `${Math.floor(ms / 1000)}.${String(ms % 1000).padStart(3, '0')}`;
}

// A typed time in seconds: h:mm:ss.mmm, m:ss.mmm or seconds (a comma for the point too); null when it is none.
export function parseTime(text) {
  const match = text.trim().match(/^(?:(?:(\d+):)?(\d{1,2}):)?(\d+(?:[.,]\d*)?)$/);
  if (!match) return null;
  return Number(match[1] ?? 0) * 3600 + Number(match[2] ?? 0) * 60 + Number(match[3].replace(',', '.'));
}
