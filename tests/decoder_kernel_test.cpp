// The optimised decoder against the plain one: same samples, same bytes
// written, same end state, from any state and for any length.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <random>

#include "codec/decode_kernel.h"
#include "codec/decoder.h"
#include "codec/plain_decoder.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// Either side of both bounds of the clamp, and the ends of the 32-bit range.
constexpr std::int32_t kClampEdges[] = {kMin, kMin + 1, -32769, -32768, -32767, -1,
                                        0,    1,        32766,  32767,  32768,  kMax};

// Decodes `stored` from `start` with DecoderState, with the kernel's block
// path and with the plain decoder, into an output address `offset` bytes into
// a buffer (the kernel's stores need no alignment), and checks that all agree
// on the bytes written, the bytes left alone and the end state, and that Skip
// agrees with them.
void ExpectSameAsPlain(const DecoderState& start, const Bytes& stored, std::size_t offset = 0) {
  const auto count = static_cast<std::uint32_t>(stored.size());
  const std::size_t size = offset + 4 * stored.size() + 16;

  DecoderState plain = start;
  Bytes plain_out(size, kUntouched);
  EXPECT_EQ(plain::Decode(plain, plain_out.data() + offset, stored.data(), count), 4 * count);

  DecoderState fast = start;
  Bytes fast_out(size, kUntouched);
  EXPECT_EQ(fast.Decode(fast_out.data() + offset, stored.data(), count), 4 * count);
  EXPECT_EQ(fast, plain);
  EXPECT_EQ(fast_out, plain_out);

  Bytes blocks_out(size, kUntouched);
  const kernel::State blocks =
      kernel::DecodeBlocks({start.step, static_cast<std::uint32_t>(start.accumulator)}, stored.data(), count,
                           blocks_out.data() + offset);
  EXPECT_EQ((DecoderState{blocks.step, static_cast<std::int32_t>(blocks.accumulator)}), plain);
  EXPECT_EQ(blocks_out, plain_out);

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

// Lengths around the kernel's block and its steps of two and four bytes, odd output
// addresses, and states at the ends of the 32-bit range.
TEST(DecoderKernel, RandomRunsMatchThePlainDecoder) {
  const DecoderState extremes[] = {{kMin, kMin}, {kMax, kMax}, {kMax, kMin}, {-1, -1}, {16, 0}};
  std::mt19937 random(2024);
  const std::uint32_t block = kernel::kBlockBytes;
  const std::size_t lengths[] = {0,   1,   2,   3, 4, 6, block - 1, block, block + 1, 2 * block + 3,
                                 255, 256, 1000};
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
  ExpectSameAsPlain(start, test::SeededBytes(64 * 1024 + 17, 99));
}

// The packed clamp of a block against the plain one, on the values either
// side of both bounds and on counts that leave every possible tail.
TEST(DecoderKernel, BlockClampMatchesThePlainClamp) {
  std::mt19937 random(7);
  std::int32_t raw[48];
  for (std::size_t i = 0; i < std::size(raw); ++i) {
    raw[i] = i % 2 == 0 ? kClampEdges[(i / 2) % std::size(kClampEdges)]
                        : static_cast<std::int32_t>(random()) >> (i % 17);
  }
  for (std::uint32_t count = 0; count <= std::size(raw); ++count) {
    Bytes packed(2 * std::size(raw) + 4, kUntouched);
    Bytes plain(2 * std::size(raw) + 4, kUntouched);
    kernel::StoreSamples(packed.data() + 1, raw, count);
    kernel::StoreSamplesPlain(plain.data() + 1, raw, count);
    EXPECT_EQ(packed, plain) << count << " samples";
  }
}

#if defined(OPX_DECODE_KERNEL_PACK_IN_REGISTERS)
TEST(DecoderKernel, RegisterClampMatchesThePlainClamp) {
  for (std::size_t first = 0; first < std::size(kClampEdges); ++first) {
    std::int32_t raw[8];
    for (std::size_t lane = 0; lane < 8; ++lane)
      raw[lane] = kClampEdges[(first + 5 * lane) % std::size(kClampEdges)];
    Bytes packed(17, kUntouched);
    Bytes plain(17, kUntouched);
    kernel::StorePacked(packed.data() + 1, raw);
    kernel::StoreSamplesPlain(plain.data() + 1, raw, 8);
    EXPECT_EQ(packed, plain) << "edges from " << kClampEdges[first];
  }
}
#endif

}  // namespace
}  // namespace opx
