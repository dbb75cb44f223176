/*
 * Pins the decoder to fixed numbers: hand-picked states and bytes with their exact samples and end
 * state, then properties that hold for pseudo-random input. The tests that look at samples go
 * through one helper, which decodes into bytes and reassembles 16-bit values. The state is a step
 * and an accumulator that carry over from call to call, so a run may be continued, and comparing
 * the end state catches errors that the samples hide behind clamping or a step of 0.
 */
#include "codec/decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

// Each stored byte holds two 4-bit codes, high one first, and gives two little-endian samples,
// hence 4 output bytes: 0x60, 0xFF reads as 0xFF60, which is -160. The caller's state is advanced,
// so a second call continues the run. The size check is an EXPECT because gtest's ASSERT macros
// need a function returning void.
std::vector<std::int16_t> DecodeSamples(DecoderState& state, const Bytes& stored) {
  Bytes out(4 * stored.size());
  EXPECT_EQ(state.Decode(out.data(), stored.data(), static_cast<std::uint32_t>(stored.size())),
            4 * stored.size());
  std::vector<std::int16_t> samples(2 * stored.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(out[2 * i] | out[2 * i + 1] << 8);
  }
  return samples;
}

struct Vector {
  const char* name;
  DecoderState before;
  Bytes stored;
  std::vector<std::int16_t> samples;  // the first samples; all of them when as many
  DecoderState after;
};

std::vector<std::int16_t> Concat(std::vector<std::int16_t> head, std::size_t repeat, std::int16_t value) {
  head.insert(head.end(), repeat, value);
  return head;
}

// The samples of repeated 0xFF from reset that still fit 16 bits; the accumulator then reaches
// 42560, so every later one in that vector reads 32767.
const std::vector<std::int16_t> kFfRun = {112, 350, 854, 1932, 4242, 9191, 19803};

TEST(Decoder, KnownVectors) {
  // A code adds (code - 8) * step to the accumulator, then scales the step. F0 from reset: 7 * 16
  // = 112, the step becomes 16 * 549 / 256 = 34, and -8 * 34 brings the accumulator to -160. In
  // the clamping case -13208 is 42560 - 8 * 6971; going on from the clamped 32767 would give
  // -23001. Negative products round down: -257 goes to -234 and -213, where truncation would end
  // at -212.
  const Vector vectors[] = {
      {"F0 from reset", {16, 0}, {0xF0}, {112, -160}, {30, -160}},
      {"0F after F0", {30, -160}, {0x0F}, {-400, -211}, {57, -211}},
      {"clamped samples, unclamped accumulator",
       {16, 0},
       {0xFF, 0xFF, 0xFF, 0xFF, 0x00},
       {112, 350, 854, 1932, 4242, 9191, 19803, 32767, -13208, -32768},
       {5774, -63960}},
      {"code 8 shrinks the step to 1", {16, 0}, Bytes(6, 0x88), std::vector<std::int16_t>(12, 0), {1, 0}},
      {"a step of 1 falls to 0", {1, 0}, {0x88}, {0, 0}, {0, 0}},
      {"a step of 0 is absorbing", {0, 0}, {0xF0}, {0, 0}, {0, 0}},
      {"97 from step 1", {1, 100}, {0x97}, {101, 101}, {0, 101}},
      {"step 0 repeats the accumulator", {0, 5}, {0x12}, {5, 5}, {0, 5}},
      {"310 keeps a step of 1", {1, 0}, {0x44}, {-4, -8}, {1, -8}},
      {"549 doubles a step of 1", {1, 0}, {0xFF}, {7, 21}, {4, 21}},
      {"55 from step 1", {1, 0}, {0x55}, {-3, -3}, {0, -3}},
      {"the step wraps negative", {16, 0}, Bytes(9, 0xFF), Concat(kFfRun, 11, 32767), {-2435855, 87712310}},
      {"a tenth FF", {-2435855, 87712310}, {0xFF}, {32767, 32767}, {5574682, 34094949}},
      {"large step", {4000000, 0}, {0xF8}, {32767, 32767}, {-7462454, 28000000}},
      {"a step of -1 stays -1", {-1, 0}, {0x88, 0x88}, {0, 0, 0, 0}, {-1, 0}},
      {"floor of a negative product", {-257, 0}, {0x88}, {0, 0}, {-213, 0}},
  };
  for (const auto& vector : vectors) {
    SCOPED_TRACE(vector.name);
    DecoderState state = vector.before;
    const auto samples = DecodeSamples(state, vector.stored);
    // Must stop the test on failure, since the iterator range below would otherwise run past the
    // end.
    ASSERT_GE(samples.size(), vector.samples.size());
    EXPECT_EQ(std::vector<std::int16_t>(samples.begin(),
                                        samples.begin() + static_cast<std::ptrdiff_t>(vector.samples.size())),
              vector.samples);
    EXPECT_EQ(state, vector.after);
  }
}

TEST(Decoder, AllByteValuesAscending) {
  Bytes stored(256);
  std::iota(stored.begin(), stored.end(), 0);
  DecoderState state;
  const auto samples = DecodeSamples(state, stored);
  ASSERT_EQ(samples.size(), 512u);
  EXPECT_EQ(std::vector<std::int16_t>(samples.begin(), samples.begin() + 4),
            (std::vector<std::int16_t>{-128, -240, -336, -406}));
  // The sum stands in for listing all 512 samples; the end state also depends on the order of the
  // codes.
  EXPECT_EQ(std::accumulate(samples.begin(), samples.end(), std::int64_t{0}), 2070397);
  EXPECT_EQ(state, (DecoderState{-4238987, -81466237}));
}

TEST(Decoder, ResetAndEmptyRuns) {
  EXPECT_EQ(DecoderState{}, (DecoderState{16, 0}));
  DecoderState state{-12345, 987654};
  std::uint8_t out[4] = {1, 2, 3, 4};
  // A count of 0 must return before touching either pointer, as the input here is null.
  EXPECT_EQ(state.Decode(out, nullptr, 0), 0u);
  EXPECT_EQ(state.Skip(nullptr, 0), 0u);
  EXPECT_EQ(state, (DecoderState{-12345, 987654}));
  EXPECT_EQ(out[0], 1);
  state.Reset();
  EXPECT_EQ(state, (DecoderState{16, 0}));
}

// However a run is cut among Decode and Skip calls, the samples after the cut
// and the end state are those of one straight decode.
TEST(Decoder, CutsNeverChangeTheResult) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    const Bytes stored = test::SeededBytes(300, seed);
    DecoderState whole;
    const auto expected = DecodeSamples(whole, stored);

    // Cut 0 gives an empty head, so the empty run is also tried in front of real data.
    for (std::size_t cut = 0; cut <= stored.size(); cut += 7) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", cut " << cut);
      const Bytes head(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(cut));
      const Bytes tail(stored.begin() + static_cast<std::ptrdiff_t>(cut), stored.end());

      DecoderState decoded;
      auto samples = DecodeSamples(decoded, head);
      const auto rest = DecodeSamples(decoded, tail);
      samples.insert(samples.end(), rest.begin(), rest.end());
      EXPECT_EQ(samples, expected);
      EXPECT_EQ(decoded, whole);

      DecoderState skipped;
      EXPECT_EQ(skipped.Skip(head.data(), static_cast<std::uint32_t>(head.size())), 4 * head.size());
      EXPECT_EQ(
          DecodeSamples(skipped, tail),
          std::vector<std::int16_t>(expected.begin() + static_cast<std::ptrdiff_t>(2 * cut), expected.end()));
      EXPECT_EQ(skipped, whole);
    }
  }
}

TEST(Decoder, WritesExactlyFourBytesPerStoredByte) {
  const Bytes stored = test::SeededBytes(37, 9);
  // The 16 bytes past the expected 148 keep their fill value unless the decoder overruns.
  Bytes out(4 * stored.size() + 16, 0xAB);
  DecoderState state;
  state.Decode(out.data(), stored.data(), static_cast<std::uint32_t>(stored.size()));
  for (std::size_t i = 4 * stored.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xAB) << i;
}

}  // namespace
}  // namespace opx
