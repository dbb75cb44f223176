// The optimised decoder against the plain one: same samples, same bytes
// written, same end state, from any state and for any length.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "codec/decode_kernel.h"
#include "codec/decoder.h"
#include "codec/plain_decoder.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

constexpr std::uint8_t kUntouched = 0xA5;

// Decodes `stored` from `start` both ways, from an output address `offset`
// bytes into a buffer (the kernel's stores need no alignment), and checks
// that the two agree with each other and that Skip agrees with both.
void ExpectSameAsPlain(const DecoderState& start, const Bytes& stored, std::size_t offset = 0) {
  const auto count = static_cast<std::uint32_t>(stored.size());
  const std::size_t size = offset + 4 * stored.size() + 16;
  Bytes fast_out(size, kUntouched);
  Bytes plain_out(size, kUntouched);

  DecoderState fast = start;
  DecoderState plain = start;
  EXPECT_EQ(fast.Decode(fast_out.data() + offset, stored.data(), count), 4 * count);
  EXPECT_EQ(plain::Decode(plain, plain_out.data() + offset, stored.data(), count), 4 * count);
  EXPECT_EQ(fast, plain);
  EXPECT_EQ(fast_out, plain_out);  // the bytes around the samples included

  DecoderState skipped = start;
  EXPECT_EQ(skipped.Skip(stored.data(), count), 4 * count);
  EXPECT_EQ(skipped, plain);
}

// The states and runs of the decoder's known vectors: the wrap of the step,
// the clamp, a step of 0, 1 and below 0, every byte value.
TEST(DecoderKernel, KnownVectorsMatchThePlainDecoder) {
  Bytes ascending(256);
  std::iota(ascending.begin(), ascending.end(), 0);
  const Bytes runs[] = {{0xF0, 0x0F},    {0xFF, 0xFF, 0xFF, 0xFF, 0x00},       Bytes(7, 0x88),
                        Bytes(10, 0xFF), {0x97, 0x12, 0x44, 0xFF, 0x55, 0xF8}, ascending};
  const DecoderState starts[] = {{16, 0},      {1, 100},      {0, 5},    {1, 0},
                                 {4000000, 0}, {-1, 0},       {-257, 0}, {-2435855, 87712310},
                                 {30, -160},   {5774, -63960}};
  for (const DecoderState& start : starts) {
    for (const Bytes& run : runs) {
      SCOPED_TRACE(testing::Message() << "from step " << start.step << ", accumulator " << start.accumulator
                                      << ", " << run.size() << " bytes");
      ExpectSameAsPlain(start, run);
    }
  }
}

// Lengths around the kernel's block and its two-byte steps, odd output
// addresses, and states at the ends of the 32-bit range.
TEST(DecoderKernel, RandomRunsMatchThePlainDecoder) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const DecoderState extremes[] = {{kMin, kMin}, {kMax, kMax}, {kMax, kMin}, {-1, -1}, {16, 0}};
  std::mt19937 random(2024);
  const std::uint32_t block = kernel::kBlockBytes;
  const std::size_t lengths[] = {0, 1, 2, 3, block - 1, block, block + 1, 2 * block + 3, 255, 256, 1000};
  std::uint32_t seed = 0;
  for (const std::size_t length : lengths) {
    for (const DecoderState& extreme : extremes) {
      const DecoderState randomised{static_cast<std::int32_t>(random()), static_cast<std::int32_t>(random())};
      for (const DecoderState& start : {extreme, randomised}) {
        const std::size_t offset = seed % 4;
        SCOPED_TRACE(testing::Message() << length << " bytes from step " << start.step << ", accumulator "
                                        << start.accumulator << ", output offset " << offset);
        ExpectSameAsPlain(start, test::SeededBytes(length, ++seed), offset);
      }
    }
  }
}

TEST(DecoderKernel, LongRunMatchesThePlainDecoder) {
  DecoderState start;
  start.Reset();
  ExpectSameAsPlain(start, test::SeededBytes(64 * 1024 + 17, 99));
}

// The packed clamp against the plain one, on the values either side of both
// bounds and on counts that leave every possible tail after the packed part.
TEST(DecoderKernel, PackedClampMatchesThePlainClamp) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::int32_t edges[] = {kMin, kMin + 1, -32769, -32768, -32767, -1, 0, 1, 32766, 32767, 32768, kMax};
  std::mt19937 random(7);
  std::vector<std::int32_t> raw(48);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    raw[i] = i % 2 == 0 ? edges[(i / 2) % std::size(edges)] : static_cast<std::int32_t>(random()) >> (i % 17);
  }
  for (std::uint32_t count = 0; count <= raw.size(); ++count) {
    SCOPED_TRACE(testing::Message() << count << " samples");
    Bytes packed(2 * raw.size() + 4, kUntouched);
    Bytes plain(2 * raw.size() + 4, kUntouched);
    kernel::StoreSamples(packed.data() + 1, raw.data(), count);
    kernel::StoreSamplesPlain(plain.data() + 1, raw.data(), count);
    EXPECT_EQ(packed, plain);
  }
}

}  // namespace
}  // namespace opx
