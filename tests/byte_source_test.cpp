// A stream over memory the caller owns behaves as one over the file holding
// the same bytes, and seeks by sample land on every sample exactly, the
// second of a compressed byte too.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "stream/memory_source.h"
#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"
#include "tests/support/expected_stream.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

Bytes Render(PcmStream& stream, std::uint32_t size) {
  Bytes out(size);
  out.resize(stream.Render(out.data(), size));
  return out;
}

// The same calls on a stream over the file and one over its bytes in memory
// give the same results and bytes, for every encoding.
TEST(ByteSources, MemoryPlaysAsTheFileDoes) {
  test::TempDir dir;
  const Bytes data = test::SeededBytes(200000, 41);
  for (const std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    const Bytes file_bytes = test::MakeStream(flags, 0, data);
    const std::string path = dir.Write("same.opx", file_bytes);
    MemorySource memory(file_bytes);
    PcmStream from_file(1000);
    PcmStream from_memory(1000);
    StreamInfo file_info{};
    StreamInfo memory_info{};
    ASSERT_TRUE(from_file.Open(path.c_str(), &file_info));
    ASSERT_TRUE(from_memory.Open(memory, &memory_info));
    EXPECT_EQ(memory_info, file_info);
    EXPECT_EQ(from_memory.data_bytes_present(), data.size());
    EXPECT_EQ(from_file.data_bytes_present(), data.size());

    std::mt19937 random(7);
    for (int call = 0; call < 300; ++call) {
      if (random() % 3 == 0) {
        const auto ms = static_cast<std::uint32_t>(random() % (file_info.length_ms + 200));
        ASSERT_EQ(SeekToMillisecond(from_memory, ms), SeekToMillisecond(from_file, ms)) << "seek " << ms;
      } else {
        const std::uint32_t size = random() % 2 == 0 ? 1024 : static_cast<std::uint32_t>(random() % 70000);
        ASSERT_EQ(Render(from_memory, size), Render(from_file, size)) << "render " << size;
      }
      ASSERT_EQ(from_memory.sample_position(), from_file.sample_position());
      ASSERT_EQ(from_memory.decoder(), from_file.decoder());
    }
  }
}

// Compressed: every target, odd or even, before and after the states the
// stream records, backward and forward, stands at that very sample; past the
// end the stream stands at the end.
TEST(ByteSources, CompressedSeeksLandOnEverySample) {
  const Bytes data = test::SeededBytes(50000, 42);
  const Bytes decoded = test::DecodeAll(data);  // two bytes a sample
  const Bytes file_bytes = test::MakeStream(0x02, 0, data);
  MemorySource memory(file_bytes);
  PcmStream stream(1000);
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(memory, &info));
  EXPECT_EQ(stream.declared_samples(), 2 * data.size());

  const std::uint64_t samples = 2 * data.size();
  const std::uint64_t targets[] = {
      1,           0,           3,           2,     1999,  2000,  2001,  70001,   30000, 29999,
      samples - 1, samples - 2, samples + 1, 12345, 12345, 12344, 12345, samples, 0};
  for (const std::uint64_t target : targets) {
    SCOPED_TRACE(testing::Message() << "sample " << target);
    const std::uint64_t expected = std::min(target, samples);
    ASSERT_EQ(stream.SeekToSample(target), expected);
    EXPECT_EQ(stream.sample_position(), expected);
    // A held second sample comes first, then whole bytes: 10 bytes from an
    // odd sample, 8 from an even one.
    const std::uint32_t size = target % 2 != 0 ? 10 : 8;
    const auto from = static_cast<std::size_t>(2 * expected);
    const std::size_t until = std::min(from + size, decoded.size());
    const Bytes rendered = Render(stream, size);
    EXPECT_EQ(rendered, Bytes(decoded.begin() + static_cast<std::ptrdiff_t>(from),
                              decoded.begin() + static_cast<std::ptrdiff_t>(until)));
  }

  // A render too small for the held sample brings nothing and keeps it.
  ASSERT_EQ(stream.SeekToSample(9), 9u);
  std::uint8_t byte = 0;
  EXPECT_EQ(stream.Render(&byte, 1), 0u);
  EXPECT_EQ(stream.sample_position(), 9u);
  EXPECT_EQ(Render(stream, 5), Bytes(decoded.begin() + 18, decoded.begin() + 20));
  EXPECT_EQ(stream.sample_position(), 10u);
}

// Raw: a sample is its bytes' offset; past the end the stream stands at the
// target and renders nothing until it moves back.
TEST(ByteSources, RawSeeksStandAtTheirSample) {
  const Bytes data = test::SeededBytes(9001, 43);
  const Bytes file_bytes = test::MakeStream(0x01, 0, data);
  MemorySource memory(file_bytes);
  PcmStream stream;
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(memory, &info));
  EXPECT_EQ(stream.declared_samples(), data.size() / 2);
  EXPECT_EQ(stream.SeekToSample(4000), 4000u);
  EXPECT_EQ(Render(stream, 3), Bytes(data.begin() + 8000, data.begin() + 8003));
  EXPECT_EQ(stream.sample_position(), 4001u);  // inside its second sample, counted by the first
  EXPECT_EQ(stream.SeekToSample(1u << 31), 1u << 31);
  EXPECT_EQ(Render(stream, 16).size(), 0u);
  EXPECT_EQ(stream.SeekToSample(4500), 4500u);
  EXPECT_EQ(Render(stream, 100), Bytes(data.begin() + 9000, data.end()));
}

TEST(ByteSources, ACallersSourceIsHeldUntilClose) {
  const Bytes file_bytes = test::MakeStream(0x00, 0, Bytes(100, 0x80));
  MemorySource memory(file_bytes);
  MemorySource other(file_bytes);
  PcmStream stream;
  StreamInfo info{};
  EXPECT_FALSE(stream.Open(memory, nullptr));
  ASSERT_TRUE(stream.Open(memory, &info));
  EXPECT_FALSE(stream.Open(other, &info));  // already holds a source
  EXPECT_EQ(Render(stream, 10), Bytes(10, 0x80));
  stream.Close();
  EXPECT_FALSE(stream.is_open());
  EXPECT_EQ(Render(stream, 10).size(), 0u);
  EXPECT_EQ(stream.SeekToSample(5), 0u);
  ASSERT_TRUE(stream.Open(other, &info));  // from the first byte, wherever the source stood
  EXPECT_EQ(Render(stream, 200).size(), 100u);
}

}  // namespace
}  // namespace opx
