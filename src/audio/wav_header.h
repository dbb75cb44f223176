// The header of the WAV files the tool writes: PCM, with a 28-byte JUNK chunk
// reserved before the format chunk. When the data outgrow the 32-bit sizes of
// RIFF, the same 80 bytes become an RF64 header whose ds64 chunk takes the
// JUNK chunk's place, so the sample data never move.
#pragma once

#include <array>
#include <cstdint>

namespace opx::tool {

struct PcmFormat {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;

  std::uint32_t frame_bytes() const { return std::uint32_t{channels} * (bits_per_sample / 8u); }
};

inline constexpr std::uint32_t kWavHeaderSize = 80;
using WavHeaderBytes = std::array<std::uint8_t, kWavHeaderSize>;

// True when a file of `data_bytes` sample bytes needs the RF64 form.
bool NeedsRf64(std::uint64_t data_bytes);

// The header for exactly `data_bytes` bytes of sample data. RIFF chunks are
// padded to an even size, so an odd count is followed by one zero byte that
// the writer adds (WavPadding) and that the data chunk's size does not count.
WavHeaderBytes MakeWavHeader(const PcmFormat& format, std::uint64_t data_bytes);

// The header for an output that cannot go back to fill in the sizes (a pipe,
// a terminal) and whose length is not known in advance: RIFF and data sizes
// of 0xFFFFFFFF, which readers take as "up to the end of the input".
WavHeaderBytes MakeStreamingWavHeader(const PcmFormat& format);

constexpr std::uint32_t WavPadding(std::uint64_t data_bytes) { return data_bytes % 2 == 0 ? 0u : 1u; }

}  // namespace opx::tool
