/*
 * Produces the input bytes of the cases: plain generator output, or a synthetic signal run through
 * the encoder and packed two codes to a byte. The signal comes from 32-bit phase counters that
 * wrap once a turn, so it needs no floating point.
 */
#include "bench/case_signals.h"

#include <random>

#include "bench/cases.h"
#include "codec/encoder.h"

namespace opx::bench {

Bytes SeededBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  // The standard fixes the sequence of mt19937 but not that of its distributions, so the top byte
  // is taken directly.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() >> 24);
  return bytes;
}

// Encoded with the project's own encoder at its fastest setting.
Bytes EncodedSignal(std::size_t stored_bytes) {
  const auto increment = [](std::uint64_t hertz) {
    // The share of a turn one sample covers, in units of 2^32: 220 Hz gives 21426140, a wrap about
    // every 200 samples.
    return static_cast<std::uint32_t>((hertz << 32) / kRate);
  };
  // A triangle wave from -32768 to 32767 over one turn of the phase.
  const auto triangle = [](std::uint32_t phase) {
    // The second half of the turn is mirrored: phases 0 and 0xFFFFFFFF both give -32768, and
    // 0x7FFFFFFF and 0x80000000 both give 32767.
    const std::uint32_t folded = phase < 0x80000000u ? phase : ~phase;
    return static_cast<std::int32_t>(folded >> 15) - 32768;
  };
  std::vector<std::int16_t> samples(2 * stored_bytes);
  std::uint32_t low = 0;
  std::uint32_t middle = 0;
  std::uint32_t high = 0;
  std::uint32_t swell = 0;
  std::mt19937 noise(6);
  for (auto& sample : samples) {
    low += increment(220);
    middle += increment(1375);
    high += increment(4400);
    swell += increment(1);
    const std::int32_t envelope = triangle(swell) + 32768;  // 0 to 65535
    // The parts reach at most 8192 + 4096 + 2048 + 300 = 14636 either way, so the cast to 16 bits
    // loses nothing.
    const std::int32_t value = triangle(low) / 4 + (triangle(middle) / 8) * envelope / 65536 +
                               triangle(high) / 16 + static_cast<std::int32_t>(noise() % 601) - 300;
    sample = static_cast<std::int16_t>(value);
  }
  Encoder encoder(OptionsForQuality(kMinQuality));
  EncodedRun run;
  encoder.Encode(samples, run);
  encoder.Finish(run);
  Bytes stored(stored_bytes);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    stored[i] = static_cast<std::uint8_t>(run.codes[2 * i] << 4 | run.codes[2 * i + 1]);
  }
  return stored;
}

}  // namespace opx::bench
