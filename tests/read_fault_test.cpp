// Every read of a small run fails, or comes short, in turn, and every move
// of the source is refused in turn, through a source that breaks the chosen
// call. A broken call may only make a call deliver less: the stream never
// skips or repeats data, its decoder always belongs to its position, and it
// never crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "stream/file_source.h"
#include "stream/frame_reader.h"
#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"
#include "tests/support/expected_stream.h"
#include "tests/support/faulty_source.h"
#include "tests/support/handle_watch.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;
using test::SourceFault;

// The test's own file, read through a source that breaks the call it is
// armed for.
struct FaultyFile {
  explicit FaultyFile(const std::string& path) { EXPECT_TRUE(file.Open(path.c_str())); }
  FileSource file;
  test::FaultySource faulty{file};
};

// Plays the stream to its end in the given block size; a broken read may cost
// one empty render, so it stops only at the second empty one in a row.
Bytes PlayToEnd(PcmStream& stream, std::uint32_t block) {
  Bytes played;
  Bytes out(block);
  for (int empty = 0; empty < 2;) {
    const std::uint32_t got = stream.Render(out.data(), block);
    empty = got == 0 ? empty + 1 : 0;
    played.insert(played.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return played;
}

struct Scenario {
  const char* name;
  std::uint8_t flags;
  std::uint32_t seek_ms;  // before playing; 0 for none
  std::uint32_t block;
};

// The reads, or the moves, that a clean run of the scenario makes after the
// open.
int CountCalls(const std::string& path, const Scenario& scenario, SourceFault fault) {
  FaultyFile source(path);
  PcmStream stream;
  StreamInfo info{};
  EXPECT_TRUE(stream.Open(source.faulty, &info));
  source.faulty.Arm(SourceFault::kNone, 0);
  SeekToMillisecond(stream, scenario.seek_ms);
  PlayToEnd(stream, scenario.block);
  return fault == SourceFault::kFailSeek ? source.faulty.seeks_made() : source.faulty.reads_made();
}

TEST(ReadFaults, EveryReadAndMoveOfARunInTurn) {
  const Bytes data = test::SeededBytes(150000, 21);  // more than two read-aheads
  const Scenario scenarios[] = {
      {"raw, host blocks", 0x01, 0, 2},
      {"raw, large blocks", 0x00, 0, 100000},
      {"raw, after a seek", 0x00, 3000, 4096},
      {"compressed, host blocks", 0x02, 0, 1024},
      {"compressed, after a forward seek", 0x02, 12000, 1024},
  };
  test::TempDir dir;
  for (const auto& scenario : scenarios) {
    const bool compressed = (scenario.flags & 0x02) != 0;
    const Bytes expected = compressed ? test::DecodeAll(data) : data;
    const std::string path = dir.Write("faulty.opx", test::MakeStream(scenario.flags, 0, data));
    for (const auto fault : {SourceFault::kFailRead, SourceFault::kShortenRead, SourceFault::kFailSeek}) {
      const int calls_in_a_clean_run = CountCalls(path, scenario, fault);
      for (int n = 1; n <= calls_in_a_clean_run; ++n) {
        SCOPED_TRACE(testing::Message() << scenario.name << ", fault " << int(fault) << " at call " << n);
        FaultyFile source(path);
        PcmStream stream;
        StreamInfo info{};
        ASSERT_TRUE(stream.Open(source.faulty, &info));
        source.faulty.Arm(fault, n);  // the calls after the header's
        // A raw move the source refuses leaves the stream at the first data
        // byte, which the seek reports. A compressed seek whose read breaks
        // reports its target all the same; the played tail below shows where
        // it really stopped.
        const bool move_refused = !compressed && fault == SourceFault::kFailSeek && n == 1;
        EXPECT_EQ(SeekToMillisecond(stream, scenario.seek_ms), move_refused ? 0u : scenario.seek_ms);
        const DecoderState before_play = stream.decoder();
        const Bytes played = PlayToEnd(stream, scenario.block);
        ASSERT_LE(played.size(), expected.size());
        const std::size_t start = expected.size() - played.size();
        EXPECT_TRUE(
            std::equal(played.begin(), played.end(), expected.begin() + static_cast<std::ptrdiff_t>(start)));
        if (compressed) {
          EXPECT_EQ(start % 4, 0u);
          EXPECT_EQ(before_play, test::StateAt(data, start / 4));
        }
        if (scenario.seek_ms == 0 || move_refused) {
          EXPECT_EQ(start, 0u);
        } else if (!compressed) {
          EXPECT_EQ(start, std::size_t{16} * scenario.seek_ms * (info.bits_per_sample / 8));
        }
        const int made =
            fault == SourceFault::kFailSeek ? source.faulty.seeks_made() : source.faulty.reads_made();
        EXPECT_GE(made, n);
      }
    }
  }
}

// The stream has played its whole file, so its seek table holds states up
// to the end; then a read of a seek, or of a render after it, fails or comes
// short, or the seek's move is refused. The stream never stands at a state
// it did not decode: after a failed read it stays at the recorded state it
// resumed from, after a refused move where it stood before the seek, a short
// read only costs another read, and it plays on exactly from where it stands.
TEST(ReadFaults, BrokenCallOfASeekFromARecordedState) {
  const Bytes data = test::SeededBytes(150000, 22);
  const Bytes expected = test::DecodeAll(data);
  test::TempDir dir;
  const std::string path = dir.Write("recorded.opx", test::MakeStream(0x02, 0, data));
  // Eight stored bytes a millisecond: a backward seek, a forward one that
  // jumps to a recorded state, one into the last stretch, and one to 0.
  const std::uint32_t seeks_ms[] = {9001, 17003, 18511, 0};
  for (const std::uint32_t first_ms : seeks_ms) {
    for (const auto fault : {SourceFault::kFailRead, SourceFault::kShortenRead, SourceFault::kFailSeek}) {
      for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(testing::Message()
                     << "seek to " << first_ms << " after 2000, fault " << int(fault) << " at call " << n);
        FaultyFile source(path);
        PcmStream stream(1000);
        StreamInfo info{};
        ASSERT_TRUE(stream.Open(source.faulty, &info));
        PlayToEnd(stream, 65536);
        ASSERT_EQ(SeekToMillisecond(stream, 2000), 2000u);
        const std::uint64_t stood_at = 8 * 2000;
        const std::uint64_t target = 8 * first_ms;
        const std::uint64_t resumes_at = stream.seek_table().NearestAtOrBefore(target);

        source.faulty.Arm(fault, n);
        EXPECT_EQ(SeekToMillisecond(stream, first_ms), first_ms);
        const DecoderState before_play = stream.decoder();
        const Bytes played = PlayToEnd(stream, 1024);
        ASSERT_LE(played.size(), expected.size());
        const std::size_t start = expected.size() - played.size();
        EXPECT_TRUE(
            std::equal(played.begin(), played.end(), expected.begin() + static_cast<std::ptrdiff_t>(start)));
        ASSERT_EQ(start % 4, 0u);
        EXPECT_EQ(before_play, test::StateAt(data, start / 4));
        const bool seek_read_failed = fault == SourceFault::kFailRead && n == 1 && target != resumes_at;
        const bool move_refused = fault == SourceFault::kFailSeek && n == 1;
        EXPECT_EQ(start / 4, seek_read_failed ? resumes_at : move_refused ? stood_at : target);
      }
    }
  }
}

// A header read that fails leaves the header as zeros: the open fails like a
// bad magic, the host's record is untouched, and the stream lets go of the
// source, so it may open again; so does a source that cannot move to its
// first byte. A file opened by name whose header is all zeros is closed
// again.
TEST(ReadFaults, FailedHeaderReadRefusesTheSource) {
  test::TempDir dir;
  const std::string path = dir.Write("header.opx", test::MakeStream(0x02, 0, test::SeededBytes(100, 2)));
  FaultyFile source(path);
  PcmStream stream;
  StreamInfo info = {7, 7, 7, 7, 7, 7, 7, 7};
  source.faulty.Arm(SourceFault::kFailRead, 1);
  EXPECT_FALSE(stream.Open(source.faulty, &info));
  EXPECT_EQ(info, (StreamInfo{7, 7, 7, 7, 7, 7, 7, 7}));
  EXPECT_FALSE(stream.is_open());
  source.faulty.Arm(SourceFault::kFailSeek, 1);
  EXPECT_FALSE(stream.Open(source.faulty, &info));
  EXPECT_EQ(info, (StreamInfo{7, 7, 7, 7, 7, 7, 7, 7}));
  source.faulty.Arm(SourceFault::kNone, 0);
  EXPECT_TRUE(stream.Open(source.faulty, &info));

  const std::string zeros = dir.Write("zeros.opx", Bytes(28, 0));
  const test::HandleWatch watch(zeros);
  PcmStream by_name;
  EXPECT_FALSE(by_name.Open(zeros.c_str(), &info));
  EXPECT_TRUE(watch.Released());
  EXPECT_TRUE(by_name.Open(path.c_str(), &info));
}

// Read through frames, a failing read is told from the end of the data: the
// frames before it are the stream's, nothing follows until a seek, and a
// seek to the start plays the stream again.
TEST(ReadFaults, FrameReaderStopsAtAFailedReadUntilASeek) {
  test::TempDir dir;
  for (const std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    const Bytes file = test::MakeStream(flags, 0, test::SeededBytes(3 * PcmStream::kReadAheadSize + 7, 4));
    const std::string path = dir.Write("faults.opx", file);
    FaultyFile source(path);
    PcmStream stream;
    StreamInfo info{};
    ASSERT_TRUE(stream.Open(source.faulty, &info));
    FrameReader reader(stream);
    std::vector<std::int16_t> expected(8 * PcmStream::kReadAheadSize);
    expected.resize(reader.ReadS16(expected.data(), expected.size()));
    EXPECT_FALSE(reader.read_failed()) << "the end of the data is no failure";

    ASSERT_EQ(reader.Seek(0), 0u);
    source.faulty.Arm(SourceFault::kFailRead, 2);
    std::vector<std::int16_t> frames;
    std::int16_t block[1000];
    while (const std::size_t got = reader.ReadS16(block, std::size(block)))
      frames.insert(frames.end(), block, block + got);
    EXPECT_TRUE(reader.read_failed());
    ASSERT_LT(frames.size(), expected.size());
    EXPECT_TRUE(std::equal(frames.begin(), frames.end(), expected.begin()));
    EXPECT_EQ(reader.ReadS16(block, std::size(block)), 0u);
    EXPECT_EQ(reader.Tell(), frames.size());

    EXPECT_EQ(reader.Seek(0), 0u);
    EXPECT_FALSE(reader.read_failed());
    frames.assign(expected.size(), 0);
    EXPECT_EQ(reader.ReadS16(frames.data(), frames.size()), expected.size());
    EXPECT_EQ(frames, expected);
  }
}

}  // namespace
}  // namespace opx
