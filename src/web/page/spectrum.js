// The spectrum of one window of samples, for the spectrogram: a Hann window,
// a radix-2 FFT, and the magnitude of each bin as a level from 0 (-96 dB or
// below) to 255 (full scale).
export const kSpectrumBins = 256;
const kSize = kSpectrumBins * 2;
const kFloorDb = -96;

const hann = Float32Array.from({ length: kSize }, (_, i) => 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (kSize - 1)));
const bitReversed = Uint16Array.from({ length: kSize }, (_, i) => {
  let reversed = 0;
  for (let bit = 1, rest = i; bit < kSize; bit <<= 1, rest >>= 1) reversed = (reversed << 1) | (rest & 1);
  return reversed;
});
const cosines = Float32Array.from({ length: kSize / 2 }, (_, i) => Math.cos((2 * Math.PI * i) / kSize));
const sines = Float32Array.from({ length: kSize / 2 }, (_, i) => -Math.sin((2 * Math.PI * i) / kSize));

export function spectrumColumn(samples) {
  const real = new Float32Array(kSize);
  const imaginary = new Float32Array(kSize);
  for (let i = 0; i < kSize; ++i) real[bitReversed[i]] = samples[i] * hann[i];
  for (let half = 1; half < kSize; half <<= 1) {
    const stride = kSize / (2 * half);
    for (let start = 0; start < kSize; start += 2 * half) {
      for (let k = 0; k < half; ++k) {
        const c = cosines[k * stride], s = sines[k * stride];
        const a = start + k, b = a + half;
        const tr = real[b] * c - imaginary[b] * s;
        const ti = real[b] * s + imaginary[b] * c;
        real[b] = real[a] - tr; imaginary[b] = imaginary[a] - ti;
        real[a] += tr; imaginary[a] += ti;
      }
    }
  }
  const levels = new Uint8Array(kSpectrumBins);
  const fullScale = kSize / 4;  // a full-scale sine through the Hann window
  for (let bin = 0; bin < kSpectrumBins; ++bin) {
    const magnitude = Math.hypot(real[bin], imaginary[bin]) / fullScale;
    const db = 20 * Math.log10(magnitude + 1e-12);
    levels[bin] = Math.max(0, Math.min(255, Math.round(((db - kFloorDb) / -kFloorDb) * 255)));
  }
  return levels;
}
