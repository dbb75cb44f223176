// The fixed signals on which the encoder's quality is measured: a few seconds
// each of speech-like sound, chords with drum hits, a sweep, noise, and
// silence broken by clicks. Made from fixed seeds, so every run measures the
// same input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace opx::bench {

inline constexpr std::uint32_t kSignalRate = 16000;

struct Signal {
  std::string name;
  std::string description;
  std::vector<std::int16_t> samples;
};

std::vector<Signal> EncoderSignals();

}  // namespace opx::bench
