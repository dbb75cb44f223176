// The 28-byte little-endian header at the start of every stream file, and
// what it says about the stream.
#pragma once

#include <cstdint>

namespace opx {

inline constexpr std::uint32_t kHeaderSize = 28;
inline constexpr std::uint32_t kStreamMagic = 0x4F50434D;  // the bytes "MCPO" in the file
inline constexpr std::uint8_t kFlag16Bit = 0x01;
inline constexpr std::uint8_t kFlagCompressed = 0x02;  // wins over kFlag16Bit
inline constexpr std::uint8_t kFlagHasRate = 0x40;
inline constexpr std::uint32_t kDefaultSampleRate = 16000;
// Below this rate a millisecond holds no whole sample and every time
// conversion would divide by zero, so such headers are refused.
inline constexpr std::uint32_t kMinSampleRate = 1000;

constexpr std::uint32_t LoadLe16(const std::uint8_t* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}

constexpr std::uint32_t LoadLe32(const std::uint8_t* bytes) {
  return LoadLe16(bytes) | LoadLe16(bytes + 2) << 16;
}

struct StreamHeader {
  std::uint32_t magic = 0;
  std::uint32_t data_size = 0;  // declared only: reading runs to the end of the file
  std::uint8_t flags = 0;
  std::uint16_t sample_rate = 0;  // meaningful only with kFlagHasRate

  // Byte 8 and bytes 12 to 27 are not interpreted.
  static constexpr StreamHeader Parse(const std::uint8_t (&bytes)[kHeaderSize]) {
    StreamHeader header;
    header.magic = LoadLe32(bytes + 0);
    header.data_size = LoadLe32(bytes + 4);
    header.flags = bytes[9];
    header.sample_rate = static_cast<std::uint16_t>(LoadLe16(bytes + 10));
    return header;
  }

  constexpr bool compressed() const { return (flags & kFlagCompressed) != 0; }
  constexpr std::uint32_t rate() const {
    return (flags & kFlagHasRate) != 0 ? sample_rate : kDefaultSampleRate;
  }
  // Bits per delivered sample: compressed streams decode to 16 bits.
  constexpr std::uint32_t bits_per_sample() const {
    return (flags & (kFlag16Bit | kFlagCompressed)) != 0 ? 16 : 8;
  }
};

enum class HeaderCheck { kValid, kBadMagic, kRateTooLow };

constexpr HeaderCheck CheckHeader(const StreamHeader& header) {
  if (header.magic != kStreamMagic) return HeaderCheck::kBadMagic;
  if (header.rate() < kMinSampleRate) return HeaderCheck::kRateTooLow;
  return HeaderCheck::kValid;
}

// Samples per millisecond. Every conversion between samples and milliseconds
// goes through this whole number, never the exact rate, so a stream's
// millisecond is slightly short at rates that are not multiples of 1000.
constexpr std::uint32_t SamplesPerMs(std::uint32_t sample_rate) { return sample_rate / 1000; }

}  // namespace opx
