// The audio an encode was made from, played like a stream for comparing
// the two (A/B): a 16-bit PCM WAV file mixed to one channel, moved in the
// module's milliseconds and rendered as 16-bit little-endian bytes, as the
// player asks of a stream.
export class SourceStream {
  constructor(samples, samplesPerMs) {
    this.samples = samples;  // Int16Array, one channel
    this.samplesPerMs = samplesPerMs;
    this.at = 0;
  }

  // The WAV file's samples, or null for a WAV file that is not 8- or 16-bit PCM.
  static async fromWav(blob, samplesPerMs) {
    const view = new DataView(await blob.arrayBuffer());
    let format = null;
    for (let at = 12; at + 8 <= view.byteLength;) {
      const id = String.fromCharCode(...new Uint8Array(view.buffer, at, 4));
      const size = view.getUint32(at + 4, true);
      if (id === 'fmt ') {
        format = { tag: view.getUint16(at + 8, true), channels: view.getUint16(at + 10, true),
                   bits: view.getUint16(at + 22, true) };
      } else if (id === 'data' && format && (format.tag === 1 || format.tag === 0xfffe)
                 && (format.bits === 16 || format.bits === 8)) {
        const frameBytes = (format.bits / 8) * format.channels;
        const frames = Math.floor(Math.min(size, view.byteLength - at - 8) / frameBytes);
        const samples = new Int16Array(frames);
        for (let frame = 0; frame < frames; ++frame) {
          let sum = 0;
          for (let channel = 0; channel < format.channels; ++channel) {
            const offset = at + 8 + frame * frameBytes + channel * (format.bits / 8);
            sum += format.bits === 16 ? view.getInt16(offset, true) : (view.getUint8(offset) - 128) * 256;
          }
          samples[frame] = Math.round(sum / format.channels);
        }
        return new SourceStream(samples, samplesPerMs);
      }
      at += 8 + size + (size & 1);
    }
    return null;
  }

  setPosition(ms) {
    const reached = Math.min(ms, Math.floor(this.samples.length / this.samplesPerMs));
    this.at = reached * this.samplesPerMs;
    return reached;
  }

  render(bytes) {
    const count = Math.max(0, Math.min(bytes >> 1, this.samples.length - this.at));
    const out = new Uint8Array(count * 2);
    const view = new DataView(out.buffer);
    for (let i = 0; i < count; ++i) view.setInt16(2 * i, this.samples[this.at + i], true);
    this.at += count;
    return out;
  }
}
