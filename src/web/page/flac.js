// A FLAC encoder for one channel of 8- or 16-bit samples, lossless and
// plain: frames of 4096 samples, each sent as the best of its fixed
// predictors (orders 0 to 4, Rice-coded residuals in one partition) or
// verbatim. The MD5 of the samples is left unset, which FLAC allows.
const kBlockSize = 4096;

const kCrc8 = Uint8Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 0x80 ? ((c << 1) ^ 0x07) & 0xff : (c << 1) & 0xff;
  return c;
});
const kCrc16 = Uint16Array.from({ length: 256 }, (_, n) => {
  let c = n << 8;
  for (let k = 0; k < 8; ++k) c = c & 0x8000 ? ((c << 1) ^ 0x8005) & 0xffff : (c << 1) & 0xffff;
  return c;
});

class BitWriter {
  constructor(capacity) {
    this.bytes = new Uint8Array(capacity);
    this.length = 0;  // whole bytes written
    this.bits = 0;  // bits waiting in `pending`, fewer than 8
    this.pending = 0;
  }


  // The low `count` bits of `value` (any count up to 32), most significant first.
  write(value, count) {
    if (count > 24) {
      this.write(Math.floor(value / 2 ** 16) & 0xffff, count - 16);
      count = 16;
    }
    this.pending = ((this.pending << count) | (value & ((1 << count) - 1))) >>> 0;
    this.bits += count;
    while (this.bits >= 8) {
      this.bits -= 8;
      this.pushByte((this.pending >>> this.bits) & 0xff);
    }
    this.pending &= (1 << this.bits) - 1;
  }

  // `count` zero bits, then a one.
  unary(count) {
    while (count > 16) this.write(0, 16), (count -= 16);
    this.write(1, count + 1);
  }

  pushByte(byte) {
    if (this.length === this.bytes.length) {
      const grown = new Uint8Array(this.bytes.length * 2);
      grown.set(this.bytes);
      this.bytes = grown;
    }
    this.bytes[this.length++] = byte;
  }

  alignToByte() {
    if (this.bits) this.write(0, 8 - this.bits);
  }
}

const zigzag = (value) => (value >= 0 ? 2 * value : -2 * value - 1);

// The residual of the fixed predictor of `order` for samples[order..].
function residual(samples, order) {
  const out = new Int32Array(samples.length - order);
  for (let i = order; i < samples.length; ++i) {
    const s = samples;
    let predicted = 0;
    if (order === 1) predicted = s[i - 1];
    else if (order === 2) predicted = 2 * s[i - 1] - s[i - 2];
    else if (order === 3) predicted = 3 * s[i - 1] - 3 * s[i - 2] + s[i - 3];
    else if (order === 4) predicted = 4 * s[i - 1] - 6 * s[i - 2] + 4 * s[i - 3] - s[i - 4];
    out[i - order] = s[i] - predicted;
  }
  return out;
}

// The Rice parameter (0 to 14) that codes `values` in the fewest bits, and those bits: near the logarithm of the
// mean folded value, where the best one lies.
function bestRice(values) {
  let sum = 0;
  for (const value of values) sum += zigzag(value);
  const guess = Math.max(0, Math.min(14, Math.floor(Math.log2(Math.max(1, sum / Math.max(1, values.length))))));
  let best = { parameter: 0, bits: Infinity };
  for (let parameter = Math.max(0, guess - 1); parameter <= Math.min(14, guess + 1); ++parameter) {
    let bits = 0;
    for (const value of values) bits += 1 + parameter + Math.floor(zigzag(value) / 2 ** parameter);
    if (bits < best.bits) best = { parameter, bits };
  }
  return best;
}

export class FlacEncoder {
  constructor(rate, bitsPerSample) {
    this.rate = rate;
    this.bitsPerSample = bitsPerSample;
    this.frames = 0;
    this.samples = 0;
    this.leastFrame = Infinity;
    this.mostFrame = 0;
    this.waiting = new Int32Array(kBlockSize);
    this.waitingCount = 0;
  }

  // Takes signed samples; returns the frames they complete, as bytes.
  add(samples) {
    const out = [];
    let at = 0;
    while (at < samples.length) {
      const taken = Math.min(kBlockSize - this.waitingCount, samples.length - at);
      this.waiting.set(samples.subarray(at, at + taken), this.waitingCount);
      this.waitingCount += taken;
      at += taken;
      if (this.waitingCount === kBlockSize) {
        out.push(this.frame(this.waiting));
        this.waitingCount = 0;
      }
    }
    return out;
  }

  // The last, shorter frame (if any samples wait), then nothing more may be added.
  finish() {
    const last = this.waitingCount > 0 ? [this.frame(this.waiting.subarray(0, this.waitingCount))] : [];
    this.waitingCount = 0;
    return last;
  }

  frame(samples) {
    const bits = this.bitsPerSample;
    const writer = new BitWriter(samples.length * 3 + 64);
    writer.write(0xfff8, 16);  // sync, fixed block size
    writer.write(0b0111, 4);  // the block size follows the header, less one, in 16 bits
    writer.write(0, 4);  // the rate is STREAMINFO's
    writer.write(0, 4);  // one channel
    writer.write(0, 4);  // STREAMINFO's sample size, reserved bit
    writeUtf8Number(writer, this.frames);
    writer.write(samples.length - 1, 16);
    let crc = 0;
    for (let i = 0; i < writer.length; ++i) crc = kCrc8[crc ^ writer.bytes[i]];
    writer.write(crc, 8);

    let best = { order: -1, bits: samples.length * bits };  // verbatim
    for (let order = 0; order <= 4 && order < samples.length; ++order) {
      const rice = bestRice(residual(samples, order));
      const cost = order * bits + 6 + 4 + rice.bits;
      if (cost < best.bits) best = { order, bits: cost, parameter: rice.parameter };
    }
    writer.write(0, 1);
    if (best.order < 0) {
      writer.write(0b000001, 6);
      writer.write(0, 1);
      for (const sample of samples) writer.write(sample & ((1 << bits) - 1), bits);
    } else {
      writer.write(0b001000 | best.order, 6);
      writer.write(0, 1);
      for (let i = 0; i < best.order; ++i) writer.write(samples[i] & ((1 << bits) - 1), bits);
      writer.write(0, 2);  // Rice coding with 4-bit parameters
      writer.write(0, 4);  // one partition
      writer.write(best.parameter, 4);
      const mask = (1 << best.parameter) - 1;
      for (const value of residual(samples, best.order)) {
        const folded = zigzag(value);
        writer.unary(Math.floor(folded / 2 ** best.parameter));
        if (best.parameter) writer.write(folded & mask, best.parameter);
      }
    }
    writer.alignToByte();
    let crc16 = 0;
    for (let i = 0; i < writer.length; ++i) crc16 = ((crc16 << 8) & 0xffff) ^ kCrc16[(crc16 >> 8) ^ writer.bytes[i]];
    writer.write(crc16, 16);
    const bytes = writer.bytes.slice(0, writer.length);
    this.frames += 1;
    this.samples += samples.length;
    this.leastFrame = Math.min(this.leastFrame, bytes.length);
    this.mostFrame = Math.max(this.mostFrame, bytes.length);
    return bytes;
  }

  // "fLaC" and the STREAMINFO block, known once every frame is made.
  head() {
    const writer = new BitWriter(42);
    for (const byte of [0x66, 0x4c, 0x61, 0x43]) writer.write(byte, 8);
    writer.write(0x80, 8);  // the last metadata block, STREAMINFO
    writer.write(34, 24);
    writer.write(kBlockSize, 16);
    writer.write(kBlockSize, 16);
    writer.write(this.frames ? this.leastFrame : 0, 24);
    writer.write(this.mostFrame, 24);
    writer.write(this.rate, 20);
    writer.write(0, 3);  // one channel
    writer.write(this.bitsPerSample - 1, 5);
    writer.write(Math.floor(this.samples / 2 ** 32), 4);
    writer.write(this.samples >>> 0, 32);
    for (let i = 0; i < 16; ++i) writer.write(0, 8);  // MD5 unset
    return writer.bytes.slice(0, writer.length);
  }
}

// The frame number in UTF-8's way of coding a number: one byte below 128, else a lead byte and 6 bits a byte.
function writeUtf8Number(writer, value) {
  if (value < 0x80) return writer.write(value, 8);
  let count = 2;
  while (count < 6 && value >= 2 ** (5 * count + 1)) ++count;
  writer.write(((0xff << (8 - count)) & 0xff) | Math.floor(value / 2 ** (6 * (count - 1))), 8);
  for (let i = count - 2; i >= 0; --i) writer.write(0x80 | (Math.floor(value / 2 ** (6 * i)) & 0x3f), 8);
}
