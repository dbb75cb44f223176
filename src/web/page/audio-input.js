// Audio files to encode besides WAV: whatever the browser decodes itself
// (FLAC, Ogg, MP3, AAC), at the file's own rate, handed to the core as a
// 32-bit float WAV file of all their channels, so that the tool's WAV reader
// and its mix to mono make the samples. A rate a stream cannot hold is
// resampled, when the person asks, by the browser's own resampler.
export const kMostStreamRate = 65535;  // the header's rate field is 16 bits
// What an OfflineAudioContext renders at.
const kLeastContextRate = 3000;
const kMostContextRate = 768000;

const text = (view, at, length) => String.fromCharCode(...new Uint8Array(view.buffer, view.byteOffset + at, length));

// The rate a RIFF WAV file's format chunk gives, or null when it is not one.
export function wavRate(view) {
  if (view.byteLength < 12 || text(view, 0, 4) !== 'RIFF' || text(view, 8, 4) !== 'WAVE') return null;
  for (let at = 12; at + 8 <= view.byteLength; at += 8 + view.getUint32(at + 4, true) + (view.getUint32(at + 4, true) & 1)) {
    if (text(view, at, 4) === 'fmt ' && at + 16 <= view.byteLength) return view.getUint32(at + 12, true);
  }
  return null;
}

const kMp3Rates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

// The rate a compressed file was made at, from its first header, or null when the format is not known here.
export function containerRate(view) {
  const size = view.byteLength;
  if (size >= 22 && text(view, 0, 4) === 'fLaC') {
    return (view.getUint8(18) << 12) | (view.getUint8(19) << 4) | (view.getUint8(20) >> 4);  // STREAMINFO
  }
  if (size >= 40 && text(view, 0, 4) === 'OggS') {
    const body = 27 + view.getUint8(26);
    if (text(view, body, 8) === 'OpusHead') return 48000;  // Opus always decodes at 48 kHz
    if (text(view, body + 1, 6) === 'vorbis') return view.getUint32(body + 12, true);
    return null;
  }
  const mp4 = findMp4SampleEntry(view);
  if (mp4) return mp4;
  let at = 0;
  if (size >= 10 && text(view, 0, 3) === 'ID3') {
    at = 10 + (((view.getUint8(6) & 0x7f) << 21) | ((view.getUint8(7) & 0x7f) << 14) | ((view.getUint8(8) & 0x7f) << 7)
               | (view.getUint8(9) & 0x7f));
  }
  for (const end = Math.min(size - 4, at + 65536); at < end; ++at) {
    if (view.getUint8(at) !== 0xff || (view.getUint8(at + 1) & 0xe0) !== 0xe0) continue;
    const version = (view.getUint8(at + 1) >> 3) & 3, rateIndex = (view.getUint8(at + 2) >> 2) & 3;
    const layer = (view.getUint8(at + 1) >> 1) & 3;
    if (layer === 0 && version !== 1 && rateIndex !== 3) {
      // ADTS (AAC): the same sync word with layer 0
      return [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000][(view.getUint8(at + 2) >> 2) & 15] ?? null;
    }
    if (version !== 1 && rateIndex !== 3) return kMp3Rates[version][rateIndex];
  }
  return null;
}

// An MP4 file's 'mp4a' sample entry holds the rate as a 16.16 number 32 bytes in.
function findMp4SampleEntry(view) {
  if (view.byteLength < 12 || text(view, 4, 4) !== 'ftyp') return null;
  const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
  for (let at = 4; at + 36 <= bytes.length; ++at) {
    if (bytes[at] === 0x6d && bytes[at + 1] === 0x70 && bytes[at + 2] === 0x34 && bytes[at + 3] === 0x61) {
      return view.getUint16(at + 28, false);
    }
  }
  return null;
}

// A FLAC file's bits per sample (its STREAMINFO's), or null for any other file.
export function flacBits(view) {
  if (view.byteLength < 22 || text(view, 0, 4) !== 'fLaC') return null;
  return (((view.getUint8(20) & 1) << 4) | (view.getUint8(21) >> 4)) + 1;
}

// A browser may turn a 16-bit file's integers into floats over an uneven range, positive ones over 2^15 - 1 and
// negative ones over 2^15: then every positive value is a whole number of the smaller step (to float precision),
// and is put back on the even scale the tool's reader uses, so that its mix rounds the same. (Over 16 bits the
// two scales differ by less than a float holds.)
function evenScale(planes, integerBits) {
  if (integerBits > 16) return;
  const steps = 32767;
  const whole = (value) => Math.abs(value * steps - Math.round(value * steps)) < 0.01;
  if (!planes.every((plane) => plane.every((value) => value <= 0 || whole(value)))) return;
  for (const plane of planes) {
    for (let i = 0; i < plane.length; ++i) if (plane[i] > 0) plane[i] = Math.round(plane[i] * steps) / 32768;
  }
}

// The browser's decoding of `bytes` at `rate` (the file's own, or the one it is resampled to), as a float WAV File;
// `integerBits` for a lossless file of whole numbers (FLAC), whose scale is evened out when not resampled.
export async function decodedWav(name, bytes, rate, integerBits = null) {
  if (rate < kLeastContextRate || rate > kMostContextRate) throw new Error(`a sample rate of ${rate} Hz, which the browser cannot decode at`);
  let audio;
  try {
    audio = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
  } catch {
    throw new Error('not audio this browser can decode');
  }
  const channels = audio.numberOfChannels, frames = audio.length;
  const header = new DataView(new ArrayBuffer(44));
  const dataBytes = frames * channels * 4;
  const put = (at, word) => [...word].forEach((c, i) => header.setUint8(at + i, c.charCodeAt(0)));
  put(0, 'RIFF');
  header.setUint32(4, 36 + dataBytes, true);
  put(8, 'WAVEfmt ');
  header.setUint32(16, 16, true);
  header.setUint16(20, 3, true);  // IEEE float
  header.setUint16(22, channels, true);
  header.setUint32(24, rate, true);
  header.setUint32(28, rate * channels * 4, true);
  header.setUint16(32, channels * 4, true);
  header.setUint16(34, 32, true);
  put(36, 'data');
  header.setUint32(40, dataBytes, true);
  const parts = [header];
  const kFramesPerPart = 1 << 16;
  const planes = Array.from({ length: channels }, (_, channel) => audio.getChannelData(channel));
  if (integerBits) evenScale(planes, integerBits);
  for (let first = 0; first < frames; first += kFramesPerPart) {
    const count = Math.min(kFramesPerPart, frames - first);
    const interleaved = new Float32Array(count * channels);
    for (let frame = 0; frame < count; ++frame) {
      for (let channel = 0; channel < channels; ++channel) interleaved[frame * channels + channel] = planes[channel][first + frame];
    }
    parts.push(interleaved);
  }
  return new File(parts, name.replace(/\.[^.]*$/, '') + '.wav', { type: 'audio/wav' });
}
