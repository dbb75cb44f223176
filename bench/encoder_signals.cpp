/*
 * Synthesizes the test signals as floating-point waves of equal length, then scales each to its
 * own peak and rounds it to 16 bits. The generators are free to work at whatever level suits them,
 * because only the final scaling sets loudness. Those that need randomness seed their own
 * generator, so changing one signal leaves the others as they were. Within a generator the order
 * and number of random draws shape the result, so an added draw changes everything after it.
 */
#include "bench/encoder_signals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>

namespace opx::bench {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = kSignalRate;
// Four seconds, 64000 samples.
constexpr std::size_t kLength = 4 * kSignalRate;

// Uniform in [-1, 1), from the generator's raw output (the standard
// distributions differ between libraries).
double Uniform(std::mt19937& random) { return static_cast<double>(random()) / 2147483648.0 - 1.0; }

std::vector<std::int16_t> ToSamples(const std::vector<double>& wave, double peak) {
  double largest = 0;
  for (const double value : wave) largest = std::max(largest, std::abs(value));
  const double gain = largest > 0 ? peak * 32767 / largest : 0;
  std::vector<std::int16_t> samples(wave.size());
  for (std::size_t i = 0; i < wave.size(); ++i) {
    // The limits are long to match what lround returns, since clamp needs one type for all three
    // arguments.
    samples[i] = static_cast<std::int16_t>(std::clamp(std::lround(wave[i] * gain), -32768l, 32767l));
  }
  return samples;
}

// A two-pole resonance at `frequency` Hz with `bandwidth` Hz.
class Resonator {
 public:
  // Computes the coefficients anew on each call while the past outputs carry over, so the
  // frequency can glide without restarting the ringing. A positive bandwidth keeps the radius
  // below 1, so the ringing dies away: 80 Hz gives about 0.984.
  double Filter(double input, double frequency, double bandwidth) {
    const double radius = std::exp(-kPi * bandwidth / kRate);
    const double a1 = 2 * radius * std::cos(2 * kPi * frequency / kRate);
    const double a2 = -radius * radius;
    // The input is scaled down as the radius nears 1, where the ringing lasts longer and would
    // build up more.
    const double output = (1 - radius) * input + a1 * y1_ + a2 * y2_;
    // The older output must be saved before the newer one is overwritten.
    y2_ = y1_;
    y1_ = output;
    return output;
  }

 private:
  double y1_ = 0;
  double y2_ = 0;
};

// Syllables of a glottal pulse train through three moving formants, with
// gliding pitch, pauses, and hissing fricatives between some syllables.
std::vector<double> Speech() {
  struct Vowel {
    double f1, f2, f3;
  };
  const Vowel vowels[] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480},
                          {300, 870, 2240},  {570, 840, 2410},  {660, 1720, 2410}};
  std::mt19937 random(101);
  std::vector<double> wave(kLength);
  Resonator formants[3];
  double phase = 0;
  std::size_t at = 0;
  int syllable = 0;
  while (at < kLength) {
    // Voiced parts last 0.18, 0.28 or 0.38 s in turn. The vowel, pitch and pause cycles have other
    // lengths, so their combinations vary.
    const auto voiced = static_cast<std::size_t>(kRate * (0.18 + 0.1 * (syllable % 3)));
    const Vowel& from = vowels[syllable % 6];
    const Vowel& to = vowels[(syllable + 1) % 6];
    const double pitch_from = 100 + 15 * (syllable % 5);
    const double pitch_to = pitch_from * (syllable % 2 ? 1.25 : 0.85);
    for (std::size_t n = 0; n < voiced && at < kLength; ++n, ++at) {
      const double t = static_cast<double>(n) / static_cast<double>(voiced);
      // The phase counts pitch periods, and each whole one fires a pulse: at 100 Hz, every 160
      // samples. Subtracting 1 instead of clearing it keeps the fraction, so the pitch is not
      // rounded to whole samples.
      phase += (pitch_from + (pitch_to - pitch_from) * t) / kRate;
      double source = 0;
      if (phase >= 1) {
        phase -= 1;
        source = 1;
      }
      source += 0.02 * Uniform(random);  // breath in the voice
      // The first factor is zero at the start and falls back to zero at the end, so syllables join
      // the pauses without a click. The second moves between 0.2 and 1.
      const double envelope = std::sin(kPi * t) * (0.6 + 0.4 * std::sin(3 * kPi * t));
      double voice = 0;
      voice += formants[0].Filter(source, from.f1 + (to.f1 - from.f1) * t, 80);
      voice += 0.6 * formants[1].Filter(source, from.f2 + (to.f2 - from.f2) * t, 120);
      voice += 0.3 * formants[2].Filter(source, from.f3 + (to.f3 - from.f3) * t, 160);
      wave[at] = envelope * voice;
    }
    const auto pause = static_cast<std::size_t>(kRate * (0.04 + 0.05 * (syllable % 4)));
    double previous = 0;
    for (std::size_t n = 0; n < pause && at < kLength; ++n, ++at) {
      // Other pauses keep the zeros the wave was created with.
      if (syllable % 3 == 1) {  // a fricative: differenced noise leans to the highs
        const double noise = Uniform(random);
        const double t = static_cast<double>(n) / static_cast<double>(pause);
        wave[at] = 0.08 * std::sin(kPi * t) * (noise - previous);
        previous = noise;
      }
    }
    ++syllable;
  }
  return wave;
}

// Four chords of plucked notes with decaying harmonics, a kick drum on every
// beat and a snare between them.
std::vector<double> Chords() {
  const double chords[4][4] = {
      {220.00, 277.18, 329.63, 440.00},
      {196.00, 246.94, 293.66, 392.00},
      {174.61, 220.00, 261.63, 349.23},
      {164.81, 207.65, 246.94, 329.63},
  };
  std::mt19937 random(202);
  std::vector<double> wave(kLength);
  const auto bar = static_cast<std::size_t>(kRate);
  const std::size_t beat = bar / 4;
  for (std::size_t n = 0; n < kLength; ++n) {
    // Time restarts with each one-second bar, so the notes are plucked again; the four bars play
    // each chord once.
    const double t = static_cast<double>(n % bar) / kRate;
    double value = 0;
    for (const double frequency : chords[(n / bar) % 4]) {
      for (int harmonic = 1; harmonic <= 6; ++harmonic) {
        // Higher harmonics fade sooner: the rate is 3.5 per second for the first and 11 for the
        // sixth.
        const double decay = std::exp(-t * (2.0 + 1.5 * harmonic));
        value += 0.25 / harmonic * decay * std::sin(2 * kPi * frequency * harmonic * t);
      }
    }
    const double since_beat = static_cast<double>(n % beat) / kRate;
    // The integral of a frequency that falls from 150 Hz towards 50 Hz. Multiplying the changing
    // frequency by time instead would give the wrong pitch.
    const double kick_phase = 2 * kPi * (50 * since_beat + 100 * (1 - std::exp(-since_beat * 30)) / 30);
    value += 0.9 * std::exp(-since_beat * 18) * std::sin(kick_phase);
    // Shifted by half a beat of 4000 samples, so the snare restarts at samples 2000, 6000 and so
    // on.
    const double since_snare = static_cast<double>((n + beat / 2) % beat) / kRate;
    value += 0.5 * std::exp(-since_snare * 40) * Uniform(random);
    wave[n] = value;
  }
  return wave;
}

// A sine gliding exponentially from 30 Hz to 7.5 kHz.
std::vector<double> Sweep() {
  std::vector<double> wave(kLength);
  const double duration = static_cast<double>(kLength) / kRate;
  const double rate = std::log(7500.0 / 30.0) / duration;
  for (std::size_t n = 0; n < kLength; ++n) {
    const double t = static_cast<double>(n) / kRate;
    // The phase is the integral of 30 * exp(rate * t), with a rate of about 1.38 from ln(250) over
    // 4 s.
    wave[n] = std::sin(2 * kPi * 30 * (std::exp(rate * t) - 1) / rate);
  }
  return wave;
}

// White noise, nearly Gaussian (the sum of four uniform values).
std::vector<double> Noise() {
  std::mt19937 random(303);
  std::vector<double> wave(kLength);
  for (auto& value : wave) value = Uniform(random) + Uniform(random) + Uniform(random) + Uniform(random);
  return wave;
}

// Digital silence with a click every 0.3 s: single-sample impulses and short
// ringing ticks of either sign and many sizes.
std::vector<double> Clicks() {
  std::mt19937 random(404);
  std::vector<double> wave(kLength, 0.0);
  const auto spacing = static_cast<std::size_t>(0.3 * kRate);
  for (std::size_t at = spacing / 2, index = 0; at < kLength; at += spacing, ++index) {
    // Magnitudes run from 0.1 to 0.9, with the sign alternating from click to click.
    const double size = (0.1 + 0.8 * (Uniform(random) + 1) / 2) * (index % 2 ? -1 : 1);
    if (index % 3 == 0) {
      wave[at] = size;
      continue;
    }
    // Ticks last 80 samples, or 5 ms, by which time the decay has brought them to about 1% of
    // their size.
    for (std::size_t n = 0; n < 80 && at + n < kLength; ++n) {
      const double t = static_cast<double>(n) / kRate;
      wave[at + n] = size * std::exp(-t * 900) * std::cos(2 * kPi * 2500 * t);
    }
  }
  return wave;
}

}  // namespace

std::vector<Signal> EncoderSignals() {
  return {
      {"speech", "speech-like syllables", ToSamples(Speech(), 0.7)},
      {"chords", "chords with drum hits", ToSamples(Chords(), 0.8)},
      {"sweep", "sine sweep 30 Hz to 7.5 kHz", ToSamples(Sweep(), 0.5)},
      {"noise", "white noise", ToSamples(Noise(), 0.9)},
      {"clicks", "silence with clicks", ToSamples(Clicks(), 0.9)},
  };
}

}  // namespace opx::bench
