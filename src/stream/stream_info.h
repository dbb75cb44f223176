// How an open stream is described to the host: eight unsigned 32-bit words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/stream_header.h"

namespace opx {

inline constexpr std::uint32_t kCompressedRenderUnit = 1024;

struct StreamInfo {
  std::uint32_t sample_rate;
  std::uint32_t channels;
  std::uint32_t bits_per_sample;
  std::uint32_t length_ms;
  std::uint32_t seekable;
  std::uint32_t render_unit;  // the block size, in bytes, the host asks for
  std::uint32_t reserved_1;
  std::uint32_t reserved_2;

  friend bool operator==(const StreamInfo&, const StreamInfo&) = default;
};
// The host reads the eight words at offsets 0 to 28 on every platform.
static_assert(sizeof(StreamInfo) == 8 * 4, "the host reads eight packed 32-bit words");
static_assert(offsetof(StreamInfo, sample_rate) == 0 * 4);
static_assert(offsetof(StreamInfo, channels) == 1 * 4);
static_assert(offsetof(StreamInfo, bits_per_sample) == 2 * 4);
static_assert(offsetof(StreamInfo, length_ms) == 3 * 4);
static_assert(offsetof(StreamInfo, seekable) == 4 * 4);
static_assert(offsetof(StreamInfo, render_unit) == 5 * 4);
static_assert(offsetof(StreamInfo, reserved_1) == 6 * 4);
static_assert(offsetof(StreamInfo, reserved_2) == 7 * 4);

// The description of a stream whose header passed CheckHeader. The length is
// the header's declared sample count divided by the samples per millisecond,
// in 32-bit arithmetic (a compressed stream's doubling wraps).
constexpr StreamInfo DescribeStream(const StreamHeader& header) {
  StreamInfo info{};
  info.sample_rate = header.rate();
  info.channels = 1;
  info.bits_per_sample = header.bits_per_sample();
  info.seekable = 1;
  const std::uint32_t samples_per_ms = SamplesPerMs(info.sample_rate);
  if (samples_per_ms == 0) return info;  // refused by CheckHeader; no division by zero here either
  if (header.compressed()) {
    info.render_unit = kCompressedRenderUnit;
    info.length_ms = (2u * header.data_size) / samples_per_ms;
  } else {
    info.render_unit = info.bits_per_sample / 8;
    info.length_ms = (header.data_size / info.render_unit) / samples_per_ms;
  }
  return info;
}

}  // namespace opx
