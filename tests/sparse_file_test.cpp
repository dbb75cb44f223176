// Streams on sparse files past the 2 GiB line, where the file pointer needs
// its high word: seeks on both sides of 2^31 bytes land exactly, reads run on
// across that line, a raw seek near 3 GiB lands where a plain read of the
// file does, and a compressed seek skips the whole 2 GiB in bounded memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"
#include "tests/reference/decoder_model.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

constexpr std::uint64_t kEdge = std::uint64_t{1} << 31;
// The data run 8 KiB past the 2 GiB line; only the last 16 KiB of the file
// are written, the rest is a hole that reads as zeros.
constexpr std::uint64_t kDataSize = kEdge + 8192;
constexpr std::uint64_t kFileSize = 28 + kDataSize;
constexpr std::uint64_t kTailSize = 16384;

class SparseFile : public testing::Test {
 protected:
  void SetUp() override { tail_ = test::SeededBytes(kTailSize, 31); }

  std::string Make(std::uint8_t flags, std::uint16_t rate, std::uint64_t file_size = kFileSize) {
    written_from_ = file_size - kTailSize;
    const std::string path = dir_.Write("large.opx", test::MakeHeader(0xFFFFFFFF, flags | 0x40, rate));
    std::filesystem::resize_file(path, file_size);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(written_from_));
    file.write(reinterpret_cast<const char*>(tail_.data()), static_cast<std::streamsize>(tail_.size()));
    EXPECT_TRUE(file.good()) << "cannot write the sparse file";
    return path;
  }

  // The file's bytes from `offset` on, `count` of them, all in the written tail.
  Bytes At(std::uint64_t offset, std::size_t count) const {
    const auto from = tail_.begin() + static_cast<std::ptrdiff_t>(offset - written_from_);
    return Bytes(from, from + static_cast<std::ptrdiff_t>(count));
  }

  static Bytes Render(PcmStream& stream, std::uint32_t size) {
    Bytes out(size);
    out.resize(stream.Render(out.data(), size));
    return out;
  }

  test::TempDir dir_;
  Bytes tail_;
  std::uint64_t written_from_ = 0;
};

TEST_F(SparseFile, Raw8BitSeeksToTheEdgeAndReadsAcrossIt) {
  PcmStream stream;
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(Make(0x00, 1000).c_str(), &info));  // one sample a millisecond
  EXPECT_EQ(info.length_ms, 0xFFFFFFFFu);

  // The data offset is the time; the file offset is 28 more.
  const auto just_before = static_cast<std::uint32_t>(kEdge - 28 - 4096);
  EXPECT_EQ(SeekToMillisecond(stream, just_before), just_before);
  EXPECT_EQ(Render(stream, 8192), At(kEdge - 4096, 8192));

  const auto last_settable = static_cast<std::uint32_t>(kEdge - 28 - 1);
  EXPECT_EQ(SeekToMillisecond(stream, last_settable), last_settable);
  EXPECT_EQ(Render(stream, 2), At(kEdge - 1, 2));

  // File offset 2^31 does not fit the pointer's signed distance: the move
  // takes its high word.
  const auto past_the_edge = static_cast<std::uint32_t>(kEdge - 28 + 100);
  EXPECT_EQ(SeekToMillisecond(stream, past_the_edge), past_the_edge);
  EXPECT_EQ(Render(stream, 100), At(kEdge + 100, 100));
  // An offset whose 32-bit sum with the header's 28 bytes would wrap round
  // into the header lies past the end: nothing follows it.
  const std::uint32_t wraps_into_header = 0xFFFFFFFFu - 19;
  EXPECT_EQ(SeekToMillisecond(stream, wraps_into_header), wraps_into_header);
  EXPECT_EQ(Render(stream, 100).size(), 0u);

  const auto at_the_edge = static_cast<std::uint32_t>(kEdge - 28);
  EXPECT_EQ(SeekToMillisecond(stream, at_the_edge), at_the_edge);
  EXPECT_EQ(Render(stream, 70000).size(), kFileSize - kEdge);
  EXPECT_EQ(Render(stream, 1).size(), 0u);
  EXPECT_EQ(SeekToMillisecond(stream, 10), 10u);
  EXPECT_EQ(Render(stream, 4), Bytes(4, 0));
}

TEST_F(SparseFile, Raw16BitAtTheHighestRate) {
  PcmStream stream;
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(Make(0x01, 65535).c_str(), &info));  // 65 samples, 130 bytes a millisecond
  const auto ms = static_cast<std::uint32_t>((kEdge - 28 - 3000) / 130);
  const std::uint64_t offset = 28 + std::uint64_t{130} * ms;
  EXPECT_EQ(SeekToMillisecond(stream, ms), ms);
  EXPECT_EQ(Render(stream, 5001), At(offset, 5001));
}

// A 16-bit stream at 44.1 kHz (88 bytes a millisecond) in a 3 GiB file: a
// time near its end stands beyond the pointer's signed 32-bit distance, and
// the bytes rendered from there are those a plain read of the file finds.
TEST_F(SparseFile, RawSeekNearThreeGigabytesLandsWhereAPlainReadLands) {
  constexpr std::uint64_t kThreeGigabytes = std::uint64_t{3} << 30;
  const std::string path = Make(0x01, 44100, kThreeGigabytes);
  PcmStream stream;
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(path.c_str(), &info));
  const auto ms = static_cast<std::uint32_t>((kThreeGigabytes - 28 - 12000) / 88);
  const std::uint64_t offset = 28 + std::uint64_t{88} * ms;
  ASSERT_GE(offset, written_from_);

  EXPECT_EQ(SeekToMillisecond(stream, ms), ms);
  EXPECT_EQ(stream.sample_position(), std::uint64_t{44} * ms);
  Bytes plain(static_cast<std::size_t>(kThreeGigabytes - offset));
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  ASSERT_TRUE(file.good());
  EXPECT_EQ(Render(stream, 4096), Bytes(plain.begin(), plain.begin() + 4096));
  EXPECT_EQ(Render(stream, 70000), Bytes(plain.begin() + 4096, plain.end()));

  const std::uint32_t past_end = ms + 1000;
  EXPECT_EQ(SeekToMillisecond(stream, past_end), past_end);
  EXPECT_EQ(Render(stream, 100).size(), 0u);
  // Back below 2 GiB, into the hole's zeros.
  EXPECT_EQ(SeekToMillisecond(stream, 1000), 1000u);
  EXPECT_EQ(Render(stream, 8), Bytes(8, 0));
}

TEST_F(SparseFile, CompressedSeekSkipsTwoGigabytes) {
  PcmStream stream;
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(Make(0x02, 1000).c_str(), &info));  // two milliseconds a stored byte

  const std::uint64_t target = kEdge - 2048;
  const auto ms = static_cast<std::uint32_t>(2 * target);
  EXPECT_EQ(SeekToMillisecond(stream, ms), ms);

  // The zeros of the hole take the step to 0 long before its end, after
  // which nothing moves the decoder: the state is that of a short run of
  // zeros, and every later sample repeats its accumulator.
  reference::DecoderModel model;
  model.Reset();
  const Bytes zeros(64, 0);
  model.Bytes(zeros.data(), zeros.size(), nullptr);
  EXPECT_EQ(stream.decoder(), (DecoderState{model.step, model.accumulator}));

  const Bytes rest = Render(stream, 200000);
  ASSERT_EQ(rest.size(), 4 * (kDataSize - target));
  Bytes expected(rest.size());
  const Bytes stored = At(28 + target, static_cast<std::size_t>(kDataSize - target));
  model.Bytes(stored.data(), stored.size(), expected.data());
  EXPECT_EQ(rest, expected);
  EXPECT_EQ(Render(stream, 1024).size(), 0u);

  // A sample number past 2^32, the second of its byte: the stream decodes
  // forward from where it stands and serves that sample first.
  const std::uint64_t byte_past_the_edge = kEdge + 1000;
  ASSERT_EQ(stream.SeekToSample(2 * byte_past_the_edge + 1), 2 * byte_past_the_edge + 1);
  const Bytes from_second = Render(stream, 6);
  ASSERT_EQ(from_second.size(), 6u);
  const std::size_t in_expected = static_cast<std::size_t>(4 * (byte_past_the_edge - target));
  EXPECT_EQ(from_second, Bytes(expected.begin() + static_cast<std::ptrdiff_t>(in_expected + 2),
                               expected.begin() + static_cast<std::ptrdiff_t>(in_expected + 8)));

  // Back from beyond 2 GiB: the position query still works, and the stream
  // decodes again from the first data byte.
  EXPECT_EQ(SeekToMillisecond(stream, 1000), 1000u);
  reference::DecoderModel from_start;
  from_start.Reset();
  const Bytes hole(501, 0);
  Bytes decoded(4 * hole.size());
  from_start.Bytes(hole.data(), hole.size(), decoded.data());
  EXPECT_EQ(Render(stream, 4), Bytes(decoded.end() - 4, decoded.end()));
}

}  // namespace
}  // namespace opx
