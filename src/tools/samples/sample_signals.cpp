#include "tools/samples/sample_signals.h"

namespace opx::tool {
namespace {

// Phases are fractions of a cycle in 32 bits, so they wrap for free.
constexpr std::uint32_t PhaseStep(std::uint64_t millihertz, std::uint32_t sample_rate) {
  return static_cast<std::uint32_t>((millihertz << 32) / (std::uint64_t{sample_rate} * 1000));
}

// sin(2 pi phase / 2^32) in units of 1/32768, after Bhaskara's rational
// approximation on each half cycle (error below 0.2 % of full scale).
constexpr std::int32_t Sine(std::uint32_t phase) {
  const std::int64_t u = (phase >> 16) & 0x7FFF;  // position in the half cycle, of 32768
  const std::int64_t w = u * (32768 - u);
  const std::int64_t value = ((16 * w) << 15) / ((std::int64_t{5} << 30) - 4 * w);
  const auto clipped = static_cast<std::int32_t>(value > 32767 ? 32767 : value);
  return (phase & 0x80000000u) != 0 ? -clipped : clipped;
}

// A noise floor a little above the quietest step the decoder can keep.
class Noise {
 public:
  std::int32_t Next(std::int32_t amplitude) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<std::int32_t>(state_ >> 16 & 0xFFFF) * 2 * amplitude / 65536 - amplitude;
  }

 private:
  std::uint32_t state_ = 12345;
};

constexpr std::int32_t kNoiseAmplitude = 48;

std::int16_t Clip(std::int64_t value) {
  return static_cast<std::int16_t>(value > 32767 ? 32767 : value < -32768 ? -32768 : value);
}

// Rises linearly to 1 (1024) over `attack` samples, then falls linearly to
// `floor`/1024 at the end.
std::int64_t Envelope(std::uint32_t n, std::uint32_t count, std::uint32_t attack, std::int64_t floor) {
  if (n < attack) return 1024 * std::int64_t{n} / attack;
  return 1024 - (1024 - floor) * (n - attack) / (count - attack);
}

}  // namespace

std::vector<std::int16_t> Chord(std::uint32_t sample_rate, std::uint32_t count) {
  static constexpr std::uint64_t kNotesMillihertz[] = {440000, 554365, 659255};
  std::vector<std::int16_t> samples(count);
  Noise noise;
  std::uint32_t phases[3] = {};
  const std::uint32_t attack = sample_rate / 50;
  for (std::uint32_t n = 0; n < count; ++n) {
    std::int64_t sum = 0;
    for (int note = 0; note < 3; ++note) {
      sum += Sine(phases[note]);
      phases[note] += PhaseStep(kNotesMillihertz[note], sample_rate);
    }
    // Three notes at 0.25 of full scale each.
    samples[n] = Clip(sum / 4 * Envelope(n, count, attack, 200) / 1024 + noise.Next(kNoiseAmplitude));
  }
  return samples;
}

std::vector<std::int16_t> Sweep(std::uint32_t sample_rate, std::uint32_t count) {
  std::vector<std::int16_t> samples(count);
  Noise noise;
  const std::int64_t first_step = PhaseStep(50000, sample_rate);
  const std::int64_t last_step = PhaseStep(std::uint64_t{sample_rate} * 450, sample_rate);
  const std::uint32_t fade = sample_rate / 100;
  std::uint32_t phase = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t edge = n < count - n ? n : count - n;
    const std::int64_t gain = edge < fade ? 1024 * std::int64_t{edge} / fade : 1024;
    samples[n] = Clip(Sine(phase) / 2 * gain / 1024 + noise.Next(kNoiseAmplitude));
    phase += static_cast<std::uint32_t>(first_step + (last_step - first_step) * n / count);
  }
  return samples;
}

std::vector<std::int16_t> Speech(std::uint32_t sample_rate, std::uint32_t count) {
  // Each syllable: its vowel's two formants (Hz) and its pitch at start and end (mHz).
  struct Syllable {
    std::int64_t formant_1, formant_2;
    std::int64_t pitch_from, pitch_to;
  };
  static constexpr Syllable kSyllables[] = {
      {700, 1200, 150000, 120000}, {300, 2300, 140000, 160000}, {500, 900, 130000, 110000},
      {400, 2000, 150000, 135000}, {350, 800, 125000, 100000},
  };
  constexpr std::int64_t kBandwidth = 300;
  constexpr int kHarmonics = 24;
  const std::uint32_t slot = count / 5;  // one syllable and the pause after it
  const std::uint32_t voiced = slot * 7 / 10;

  std::vector<std::int16_t> samples(count);
  Noise noise;
  std::uint32_t phase = 0;
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint32_t index = n / slot < 5 ? n / slot : 4;
    const Syllable& syllable = kSyllables[index];
    const std::uint32_t within = n - index * slot;
    std::int64_t value = 0;
    if (within < voiced) {
      const std::int64_t pitch =
          syllable.pitch_from + (syllable.pitch_to - syllable.pitch_from) * within / voiced;
      for (int k = 1; k <= kHarmonics; ++k) {
        const std::int64_t frequency = pitch * k / 1000;
        std::int64_t weight = 0;  // of 256, the nearer formant's
        for (const std::int64_t formant : {syllable.formant_1, syllable.formant_2}) {
          const std::int64_t distance = frequency > formant ? frequency - formant : formant - frequency;
          const std::int64_t near = distance < kBandwidth ? 256 - 256 * distance / kBandwidth : 0;
          if (near > weight) weight = near;
        }
        value += Sine(phase * static_cast<std::uint32_t>(k)) * (weight + 8) / 256;
      }
      phase += PhaseStep(static_cast<std::uint64_t>(pitch), sample_rate);
      // The syllable swells and fades as a parabola over its voiced part.
      const std::int64_t shape = 4096 * std::int64_t{within} * (voiced - within) / voiced * 1024 / voiced;
      value = value / 5 * shape / 1024 / 1024;
    }
    samples[n] = Clip(value + noise.Next(kNoiseAmplitude * 2));
  }
  return samples;
}

}  // namespace opx::tool
