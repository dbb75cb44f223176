#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio/wav_header.h"

namespace opx::tool {
namespace {

std::uint32_t Le32(const WavHeaderBytes& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::uint64_t Le64(const WavHeaderBytes& bytes, std::size_t offset) {
  return Le32(bytes, offset) | std::uint64_t{Le32(bytes, offset + 4)} << 32;
}

std::string Tag(const WavHeaderBytes& bytes, std::size_t offset) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + offset), 4);
}

constexpr PcmFormat kMono16{44100, 1, 16};

TEST(WavHeader, RiffHeaderDescribesTheFormatAndTheExactDataSize) {
  const WavHeaderBytes header = MakeWavHeader(PcmFormat{8000, 1, 8}, 1001);
  EXPECT_EQ(Tag(header, 0), "RIFF");
  EXPECT_EQ(Le32(header, 4), 72u + 1001 + 1);  // the pad byte after odd data counts in RIFF's size
  EXPECT_EQ(Tag(header, 8), "WAVE");
  EXPECT_EQ(Tag(header, 12), "JUNK");
  EXPECT_EQ(Le32(header, 16), 28u);
  EXPECT_EQ(Tag(header, 48), "fmt ");
  EXPECT_EQ(Le32(header, 52), 16u);
  EXPECT_EQ(Le32(header, 56), 1u | 1u << 16);  // PCM, one channel
  EXPECT_EQ(Le32(header, 60), 8000u);
  EXPECT_EQ(Le32(header, 64), 8000u);          // bytes per second
  EXPECT_EQ(Le32(header, 68), 1u | 8u << 16);  // block align, bits
  EXPECT_EQ(Tag(header, 72), "data");
  EXPECT_EQ(Le32(header, 76), 1001u);
}

// The largest data that RIFF's 32-bit size still holds, and one pad byte on.
TEST(WavHeader, SwitchesToRf64ExactlyWhereRiffSizesOverflow) {
  const std::uint64_t largest_even = 0xFFFFFFFFull - 72 - 1;
  EXPECT_FALSE(NeedsRf64(largest_even));
  EXPECT_TRUE(NeedsRf64(largest_even + 1));  // odd: its pad byte no longer fits
  EXPECT_EQ(Tag(MakeWavHeader(kMono16, largest_even), 0), "RIFF");
  EXPECT_EQ(Le32(MakeWavHeader(kMono16, largest_even), 4), 0xFFFFFFFFu - 1);
}

TEST(WavHeader, Rf64HeaderKeepsTheSizesInItsDs64Chunk) {
  const std::uint64_t data = 5ull << 30;
  const WavHeaderBytes header = MakeWavHeader(kMono16, data);
  EXPECT_EQ(Tag(header, 0), "RF64");
  EXPECT_EQ(Le32(header, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Tag(header, 12), "ds64");
  EXPECT_EQ(Le32(header, 16), 28u);
  EXPECT_EQ(Le64(header, 20), 72 + data);  // RIFF size
  EXPECT_EQ(Le64(header, 28), data);       // data size
  EXPECT_EQ(Le64(header, 36), data / 2);   // sample frames
  EXPECT_EQ(Le32(header, 44), 0u);         // no table
  EXPECT_EQ(Tag(header, 48), "fmt ");
  EXPECT_EQ(Le32(header, 64), 88200u);
  EXPECT_EQ(Tag(header, 72), "data");
  EXPECT_EQ(Le32(header, 76), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace opx::tool
