/*
 * Checks rendering and seeking of a PcmStream against output worked out separately from the same
 * seeded data. Three tests are tables of calls handed to one runner, which writes a stream file,
 * opens it, makes the calls and then renders once more to prove where the stream stands. The
 * others build their own file: for a declared size that does not match the data, a seek table that
 * overflows, a null buffer and long random call sequences. Positions count data bytes for raw
 * streams and stored bytes for compressed ones, where one byte becomes two 16-bit samples, four
 * bytes of output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"
#include "tests/support/expected_stream.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

// A type of its own although it holds one number: the variant tells the two calls apart by type,
// and std::get_if could not choose between two bare 32-bit alternatives.
struct RenderCall {
  std::uint32_t size;
};
struct SeekCall {
  std::uint32_t ms;
};
using Call = std::variant<RenderCall, SeekCall>;

// A case: calls made on a fresh stream, the result of each, and the stored
// (or, for raw streams, data) position the stream must stand at afterwards.
struct Case {
  const char* name;
  std::uint8_t flags;
  std::uint16_t rate;  // 0: the default rate
  std::size_t data_bytes;
  std::vector<Call> calls;
  // One result per call, in order: bytes written for a render, milliseconds reported for a seek.
  std::vector<std::uint32_t> results;
  // Must not exceed data_bytes, even after a seek past the end, because Run uses it as an offset
  // into the expected bytes. S(5000) on 8000 compressed bytes aims at byte 40000 and is written
  // here as 8000.
  std::size_t position_after;
};

class StreamCases : public testing::Test {
 protected:
  // Makes the calls, checking each result; then checks that the stream stands
  // at `position_after`: its decoder state and its next render must be those
  // of that position.
  void Run(const Case& c) {
    // A failed ASSERT below returns from Run alone, so the remaining cases of the table still run;
    // this trace tells which case failed.
    SCOPED_TRACE(c.name);
    const Bytes data = test::SeededBytes(c.data_bytes, 77);
    // Bit 0x40 goes with a rate stored in the file. A rate of 0 leaves it clear, which gives the
    // default of 16 samples per millisecond that the tables reckon with.
    const std::uint8_t rate_flag = c.rate != 0 ? 0x40 : 0x00;
    const std::string path = dir_.Write("case.opx", test::MakeStream(c.flags | rate_flag, c.rate, data));
    PcmStream stream;
    StreamInfo info{};
    ASSERT_TRUE(stream.Open(path.c_str(), &info));
    const bool compressed = (c.flags & 0x02) != 0;

    ASSERT_EQ(c.calls.size(), c.results.size());
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "call " << i);
      if (const auto* render = std::get_if<RenderCall>(&c.calls[i])) {
        Bytes out(render->size + 8, 0xCD);
        EXPECT_EQ(stream.Render(out.data(), render->size), c.results[i]);
        // Starts at the expected count, not at the size asked for. R(1023) on a compressed stream
        // yields 1020 bytes, so the last three bytes asked for and the eight guard bytes behind
        // them must still hold 0xCD.
        for (std::size_t b = c.results[i]; b < out.size(); ++b) ASSERT_EQ(out[b], 0xCD) << "byte " << b;
      } else {
        EXPECT_EQ(SeekToMillisecond(stream, std::get<SeekCall>(c.calls[i]).ms), c.results[i]);
      }
    }

    const std::size_t at = c.position_after;
    Bytes next(1024);
    // This render moves the stream on, so the decoder is compared with the state got / 4 stored
    // bytes further: from position 4000, 1024 bytes of output leave it at 4256.
    const std::uint32_t got = stream.Render(next.data(), 1024);
    if (compressed) {
      EXPECT_EQ(stream.decoder(), test::StateAt(data, at + got / 4));
      const Bytes all = test::DecodeAll(data);
      // The inner min keeps the unsigned subtraction from wrapping below zero.
      const std::size_t expected = std::min<std::size_t>(1024, all.size() - std::min(all.size(), 4 * at));
      ASSERT_EQ(got, expected);
      EXPECT_TRUE(std::equal(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(got),
                             all.begin() + static_cast<std::ptrdiff_t>(4 * at)));
    } else {
      const std::size_t expected = std::min<std::size_t>(1024, data.size() - std::min(data.size(), at));
      ASSERT_EQ(got, expected);
      EXPECT_TRUE(std::equal(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(got),
                             data.begin() + static_cast<std::ptrdiff_t>(at)));
    }
  }

  // A fixture member, so it outlives the streams, which are local to Run or to a test body.
  test::TempDir dir_;
};

constexpr std::uint8_t kRaw8 = 0x00, kRaw16 = 0x01, kCompressed = 0x02;
RenderCall R(std::uint32_t size) { return {size}; }
SeekCall S(std::uint32_t ms) { return {ms}; }

// A seek aims at stored byte samples_per_ms * ms / 2 and reports the time of that byte's first
// sample: by default S(500) gives 16 * 500 / 2 = 4000. At 11025 Hz a millisecond is cut to 11
// samples, so S(1) aims at sample 11, lands on byte 5 and reports 10 / 11 = 0. Asked again, the
// stream already stands on byte 5 and the requested 1 comes back unchanged.
TEST_F(StreamCases, CompressedSeeks) {
  const Case cases[] = {
      {"forward from the start", kCompressed, 0, 8000, {S(500)}, {500}, 4000},
      {"the same seek again reads nothing", kCompressed, 0, 8000, {S(500), S(500)}, {500, 500}, 4000},
      {"backward from the end", kCompressed, 0, 8000, {S(1000), S(500)}, {1000, 500}, 4000},
      {"forward from a middle point", kCompressed, 0, 8000, {S(250), S(500)}, {250, 500}, 4000},
      {"back to 0", kCompressed, 0, 8000, {S(500), S(0)}, {500, 0}, 0},
      {"0 from the start", kCompressed, 0, 8000, {S(0)}, {0}, 0},
      {"to the end", kCompressed, 0, 8000, {S(1000), R(1024)}, {1000, 0}, 8000},
      {"past the end", kCompressed, 0, 8000, {S(5000), R(1024)}, {5000, 0}, 8000},
      {"past the end, then back", kCompressed, 0, 8000, {S(5000), S(250)}, {5000, 250}, 2000},
      {"after renders", kCompressed, 0, 8000, {R(1024), R(1024), S(20)}, {1024, 1024, 20}, 160},
      {"11025 Hz: an odd target sample", kCompressed, 11025, 8000, {S(1)}, {0}, 5},
      {"11025 Hz: repeated at once", kCompressed, 11025, 8000, {S(1), S(1)}, {0, 1}, 5},
      {"22050 Hz", kCompressed, 22050, 8000, {S(333)}, {333}, 3663},
      {"44100 Hz", kCompressed, 44100, 8000, {S(1)}, {1}, 22},
      {"a seek longer than the read-ahead", kCompressed, 0, 300000, {S(30000), S(10)}, {30000, 10}, 80},
  };
  for (const auto& c : cases) Run(c);
}

// Each stored byte gives four output bytes, so sizes are rounded down to a multiple of 4. The
// 8000-byte stream holds 32000 bytes of output: after 31600 of them 400 are left, and then 0.
TEST_F(StreamCases, CompressedRenders) {
  const Case cases[] = {
      {"one render unit", kCompressed, 0, 8000, {R(1024)}, {1024}, 256},
      {"size mod 4 is not served", kCompressed, 0, 8000, {R(1023)}, {1020}, 255},
      {"fewer than 4 bytes", kCompressed, 0, 8000, {R(3), R(0)}, {0, 0}, 0},
      {"the end of the data", kCompressed, 0, 8000, {R(31600), R(1024), R(1024)}, {31600, 400, 0}, 8000},
      {"larger than the read-ahead",
       kCompressed,
       0,
       100000,
       {R(300000), R(400000)},
       {300000, 100000},
       100000},
      {"no data at all", kCompressed, 0, 0, {R(1024)}, {0}, 0},
  };
  for (const auto& c : cases) Run(c);
}

// Raw positions advance by 16 bytes per millisecond at 8 bits and 32 at 16 bits, and a seek
// reports the time asked for, even beyond the end. Renders are not rounded to whole samples:
// R(1001) on 16-bit data stops in the middle of one, and the next render must go on from byte
// 1001.
TEST_F(StreamCases, RawRendersAndSeeks) {
  const Case cases[] = {
      {"8-bit seek", kRaw8, 0, 20000, {S(500)}, {500}, 8000},
      {"16-bit seek", kRaw16, 0, 40000, {S(500)}, {500}, 16000},
      {"8-bit at 22050 Hz", kRaw8, 22050, 20000, {S(500)}, {500}, 11000},
      {"16-bit at 22050 Hz", kRaw16, 22050, 40000, {S(500)}, {500}, 22000},
      {"beyond the end", kRaw16, 0, 4000, {S(9000), R(2)}, {9000, 0}, 4000},
      {"odd render inside a sample", kRaw16, 0, 4000, {R(1001)}, {1001}, 1001},
      {"the end of the data", kRaw8, 0, 1500, {R(1024), R(1024), R(1024)}, {1024, 476, 0}, 1500},
      {"nothing asked", kRaw8, 0, 10, {R(0)}, {0}, 0},
      {"render unit after render unit", kRaw16, 0, 100, {R(2), R(2), R(2)}, {2, 2, 2}, 6},
      {"larger than the read-ahead", kRaw8, 0, 200000, {R(10), R(150000)}, {10, 150000}, 150010},
      {"back after buffering", kRaw8, 0, 200000, {R(70000), S(1)}, {70000, 1}, 16},
  };
  for (const auto& c : cases) Run(c);
}

TEST_F(StreamCases, MoreDataThanDeclaredIsRendered) {
  Bytes file = test::MakeHeader(10, 0x00);
  const Bytes data = test::SeededBytes(3000, 5);
  file.insert(file.end(), data.begin(), data.end());
  const std::string path = dir_.Write("long.opd", file);
  PcmStream stream;
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(path.c_str(), &info));
  // Ten declared bytes at 16 per millisecond are less than one millisecond. The render below still
  // reaches all 3000 bytes, so the declared size must not limit playback.
  EXPECT_EQ(info.length_ms, 0u);
  Bytes out(4000);
  ASSERT_EQ(stream.Render(out.data(), 4000), 3000u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

// The header declares 8000 bytes, but the file is 20 bytes long and the first render finds nothing
// to decode. A seek to 300 ms aims at byte 2400, which does not exist: it must leave the decoder
// in its reset state and still report 2 * 2400 / 16 = 300.
TEST_F(StreamCases, ShortCompressedFileTakesTheBackwardWay) {
  Bytes file = test::MakeHeader(8000, 0x02);
  file.resize(20);
  const std::string path = dir_.Write("short.opx", file);
  PcmStream stream;
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(path.c_str(), &info));
  std::uint8_t out[1024];
  EXPECT_EQ(stream.Render(out, 1024), 0u);
  EXPECT_EQ(SeekToMillisecond(stream, 300), 300u);
  EXPECT_EQ(stream.decoder(), (DecoderState{16, 0}));
  EXPECT_EQ(stream.Render(out, 1024), 0u);
}

// A long stream with a small first distance: its seek table fills and halves
// four times. Every recorded state is the one a decode from the first data
// byte gives, and seeks in any order, to every recorded position, just after
// one and just before one, stand where that decode would.
TEST_F(StreamCases, SeekTableFilledPastItsSize) {
  const Bytes data = test::SeededBytes(40000, 41);
  const std::vector<DecoderState> states = test::StatesAtEveryPosition(data);
  const Bytes expected = test::DecodeAll(data);
  // At 2000 Hz a millisecond is one stored byte.
  const std::string path = dir_.Write("table.opx", test::MakeStream(kCompressed | 0x40, 2000, data));
  PcmStream stream(1);
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(path.c_str(), &info));
  Bytes out(1024);
  // Playing to the end is what fills the table, so it has to come before the table is examined.
  while (stream.Render(out.data(), 1024) != 0) {
  }
  const SeekTable& table = stream.seek_table();
  // At distances 1, 2, 4 and 8 a table of 4096 states reaches no further than 4096, 8192, 16384
  // and 32768 bytes, all short of 40000; hence four halvings, ending at 16.
  ASSERT_EQ(table.distance(), 16u);  // 4096 states at 16 bytes hold 65536
  // The extra one is the state at position 0: 2500 + 1 = 2501.
  ASSERT_EQ(table.count(), 40000u / 16 + 1);

  std::vector<std::uint32_t> targets;
  for (std::uint32_t k = 0; k < table.count(); ++k) {
    const std::uint32_t at = k * table.distance();
    ASSERT_EQ(table.StateAt(at), states[at]) << "recorded at " << at;
    // The last record stands at 40000, the very end, so its at + 7 also tests a target past the
    // data.
    targets.insert(targets.end(), {at, at + 7});
    // Position 0 has nothing before it, and the unsigned subtraction would wrap to 4294967295.
    if (at > 0) targets.push_back(at - 1);
  }
  std::shuffle(targets.begin(), targets.end(), std::mt19937(5));
  for (const std::uint32_t target : targets) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    ASSERT_EQ(SeekToMillisecond(stream, target), target);
    // The reported time above is the unclamped target, but the stream stops at the data's end:
    // 40007 is reported, 40000 is where it stands.
    const std::size_t at = std::min<std::size_t>(target, data.size());
    ASSERT_EQ(stream.decoder(), states[at]);
    std::uint8_t next[8];
    const std::uint32_t got = stream.Render(next, sizeof next);
    ASSERT_EQ(got, std::min<std::size_t>(sizeof next, expected.size() - 4 * at));
    ASSERT_TRUE(std::equal(next, next + got, expected.begin() + static_cast<std::ptrdiff_t>(4 * at)));
  }
  // Neither the seeks nor the short renders between them may add records to a table that already
  // covers the stream.
  EXPECT_EQ(table.count(), 40000u / 16 + 1);

  // The benchmark's stream without a table: it records nothing however far
  // it plays.
  PcmStream untabled(SeekTable::kNoRecords);
  ASSERT_TRUE(untabled.Open(path.c_str(), &info));
  while (untabled.Render(out.data(), 1024) != 0) {
  }
  EXPECT_EQ(untabled.seek_table().count(), 1u);
}

TEST_F(StreamCases, NullBufferMovesNothing) {
  for (const std::uint8_t flags : {kRaw16, kCompressed}) {
    const Bytes data = test::SeededBytes(64, 3);
    const std::string path = dir_.Write("null.opx", test::MakeStream(flags, 0, data));
    PcmStream stream;
    StreamInfo info{};
    ASSERT_TRUE(stream.Open(path.c_str(), &info));
    // The null render must consume nothing: the next one has to return the first four bytes of
    // output, not those that follow 16 skipped ones.
    EXPECT_EQ(stream.Render(nullptr, 16), 0u);
    std::uint8_t out[4];
    ASSERT_EQ(stream.Render(out, 4), 4u);
    if (flags == kCompressed) {
      EXPECT_TRUE(std::equal(out, out + 4, test::DecodeAll(data).begin()));
    } else {
      EXPECT_TRUE(std::equal(out, out + 4, data.begin()));
    }
  }
}

// Random renders and seeks, against a model that knows only positions: the
// bytes rendered are always those of a straight decode at the position, and
// the decoder state is a reset plus a skip of the bytes before it.
TEST_F(StreamCases, RandomCallSequencesMatchAStraightDecode) {
  for (const std::uint8_t flags : {kRaw8, kRaw16, kCompressed}) {
    for (const std::uint32_t seed : {11u, 12u, 13u}) {
      SCOPED_TRACE(testing::Message() << "flags " << int{flags} << ", seed " << seed);
      std::mt19937 engine(seed);
      // Captures the engine by reference so that all draws advance one sequence. An added or
      // removed draw changes every later choice for that seed.
      auto random = [&engine] { return static_cast<std::uint32_t>(engine()); };
      const Bytes data = test::SeededBytes(50000 + random() % 150000, seed);
      const bool compressed = flags == kCompressed;
      const Bytes expected = compressed ? test::DecodeAll(data) : data;
      // Whole thousands from 1000 to 48000, so samples per millisecond is exact and the rate fits
      // the 16-bit header value.
      const std::uint32_t rate = 1000 * (1 + random() % 48);
      const std::uint32_t per_ms = rate / 1000;
      const std::string path =
          dir_.Write("random.opx", test::MakeStream(flags | 0x40, static_cast<std::uint16_t>(rate), data));
      PcmStream stream;
      StreamInfo info{};
      ASSERT_TRUE(stream.Open(path.c_str(), &info));

      std::size_t position = 0;  // stored bytes (compressed) or data bytes (raw)
      const std::uint32_t length_ms = info.length_ms;
      for (int call = 0; call < 300; ++call) {
        if (random() % 3 != 0) {
          // The whole array is built on each render, so the draw for its last entry is made even
          // when another size is picked.
          const std::uint32_t sizes[] = {1,    2,    3,     1023,
                                         1024, 4096, 70001, static_cast<std::uint32_t>(random() % 9000)};
          const std::uint32_t size = sizes[random() % 8];
          Bytes out(size);
          const std::uint32_t got = stream.Render(out.data(), size);
          const std::size_t offset = compressed ? 4 * position : position;
          // A raw seek may have put the position past the data; the min then makes this 0 instead
          // of a wrapped, huge count.
          const std::size_t left = expected.size() - std::min(expected.size(), offset);
          const std::size_t want =
              compressed ? std::min<std::size_t>(size / 4 * 4, left) : std::min<std::size_t>(size, left);
          ASSERT_EQ(got, want) << "render " << size << " at " << position;
          ASSERT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got),
                                 expected.begin() + static_cast<std::ptrdiff_t>(offset)));
          position += compressed ? got / 4 : got;
        } else {
          // Reaches up to 199 ms past the end, and the added 200 keeps the divisor from being
          // zero.
          const std::uint32_t ms = random() % (length_ms + 200);
          const std::uint32_t result = SeekToMillisecond(stream, ms);
          if (compressed) {
            const std::size_t target = per_ms * ms / 2;
            // Compared before the position is updated, and with the unclamped target: the
            // requested time comes back only if the stream already stood there. With 11 samples
            // per millisecond, ms 1 aims at byte 5 and gives 0, or 1 when the position was 5.
            ASSERT_EQ(result, target == position ? ms : 2 * target / per_ms);
            position = std::min(target, data.size());
          } else {
            ASSERT_EQ(result, ms);
            position = static_cast<std::size_t>(info.bits_per_sample / 8) * per_ms * ms;
          }
        }
        // Checked after each call, so a decoder that drifts is caught at the call that caused it,
        // not at a later render.
        if (compressed) {
          ASSERT_EQ(stream.decoder(), test::StateAt(data, position));
        }
      }
    }
  }
}

}  // namespace
}  // namespace opx
