// What the fixture holds: the stream files the cases play and seek in, and
// the bytes they decode from memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/case_signals.h"

namespace opx::bench {

// Long enough that opening the file (tens of microseconds under Wine) is a
// small part of playing it: a raw stream makes a render call per sample, a
// compressed one per 512 samples.
inline constexpr std::uint32_t kRawPlaySeconds = 4;
inline constexpr std::uint32_t kCompressedPlaySeconds = 60;

struct FixtureFiles {
  std::filesystem::path folder;
  // What the decoder cases cycle through.
  Bytes random;
  Bytes signal;
  // The data of the played streams, and the streams' paths.
  Bytes raw8_data;
  Bytes raw16_data;
  Bytes compressed_data;
  std::string raw8;
  std::string raw16;
  std::string compressed;
  // An hour of compressed audio, for the seeks.
  std::string hour;
};

}  // namespace opx::bench
