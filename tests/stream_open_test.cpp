/*
 * Opens small hand-built files and checks what the stream accepts, what it reports in the caller's
 * record and when it gives the file up. A table of headers covers formats and refusals; after a
 * refusal the record must still hold its fill pattern. The other tests take the header writer
 * through a round trip, refuse bad arguments, and lead one stream through open, second open, close
 * and reopen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include "stream/pcm_stream.h"
#include "stream/stream_header_writer.h"
#include "tests/support/handle_watch.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

// What the host's record holds before open: any change shows.
constexpr StreamInfo kUntouched = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE,
                                   0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};

Bytes Truncated(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Changes only the bytes that must not matter, 8 and 12 to 27. Magic, size, flags (byte 9) and
// rate (bytes 10 and 11) stay, so the case expects the same record as the plain 16-bit one.
Bytes WithJunk(Bytes header) {
  header[8] = 0x5A;
  for (std::size_t i = 12; i < 28; ++i) header[i] = static_cast<std::uint8_t>(0xA0 + i);
  return header;
}

struct OpenCase {
  const char* name;
  Bytes file;
  bool opens;
  StreamInfo info;  // when it opens
};

TEST(StreamOpen, HeaderCases) {
  const Bytes magic = {'M', 'C', 'P', 'O'};
  // Lengths divide by whole samples a millisecond. At 16000 Hz, 32000 8-bit bytes are 32000 / 16 =
  // 2000 ms; 16-bit samples halve that. A compressed byte holds two samples: 8000 bytes give 16000
  // / 16 = 1000 ms, and 0x80000010 doubles to 32 in 32 bits, so 2 ms. At 44100 Hz, 88200 / (44 *
  // 2) gives 1002. Header bytes cut off count as zeros: a cut before the flags means 8-bit, and a
  // cut before a flagged rate means rate 0, which is refused.
  const OpenCase cases[] = {
      {"empty file", {}, false, {}},
      {"three bytes of the magic", {'M', 'C', 'P'}, false, {}},
      {"wrong magic", Bytes{'M', 'C', 'P', 'X'}, false, {}},
      {"magic alone", magic, true, {16000, 1, 8, 0, 1, 1, 0, 0}},
      {"header cut before the flags",
       Truncated(test::MakeHeader(32000, 0x02), 9),
       true,
       {16000, 1, 8, 2000, 1, 1, 0, 0}},
      {"header cut after the flags",
       Truncated(test::MakeHeader(8000, 0x02), 10),
       true,
       {16000, 1, 16, 1000, 1, 1024, 0, 0}},
      {"8-bit", test::MakeHeader(32000, 0x00), true, {16000, 1, 8, 2000, 1, 1, 0, 0}},
      {"16-bit", test::MakeHeader(32000, 0x01), true, {16000, 1, 16, 1000, 1, 2, 0, 0}},
      {"16-bit, odd byte not counted", test::MakeHeader(32001, 0x01), true, {16000, 1, 16, 1000, 1, 2, 0, 0}},
      {"compressed", test::MakeHeader(8000, 0x02), true, {16000, 1, 16, 1000, 1, 1024, 0, 0}},
      {"compressed wins over 16-bit",
       test::MakeHeader(8000, 0x03),
       true,
       {16000, 1, 16, 1000, 1, 1024, 0, 0}},
      {"compressed length doubles modulo 2^32",
       test::MakeHeader(0x80000010u, 0x02),
       true,
       {16000, 1, 16, 2, 1, 1024, 0, 0}},
      {"44100 Hz counts 44 samples a millisecond",
       test::MakeHeader(88200, 0x41, 44100),
       true,
       {44100, 1, 16, 1002, 1, 2, 0, 0}},
      {"1000 Hz", test::MakeHeader(1234, 0x40, 1000), true, {1000, 1, 8, 1234, 1, 1, 0, 0}},
      {"rate field ignored without its flag",
       test::MakeHeader(32000, 0x00, 8000),
       true,
       {16000, 1, 8, 2000, 1, 1, 0, 0}},
      {"ignored flag bits", test::MakeHeader(32000, 0xBC), true, {16000, 1, 8, 2000, 1, 1, 0, 0}},
      {"uninterpreted bytes",
       WithJunk(test::MakeHeader(32000, 0x01)),
       true,
       {16000, 1, 16, 1000, 1, 2, 0, 0}},
      {"rate below 1000", test::MakeHeader(32000, 0x40, 999), false, {}},
      {"rate 0", test::MakeHeader(32000, 0x42, 0), false, {}},
      {"rate flag in a file cut before the rate",
       Truncated(test::MakeHeader(32000, 0x40, 22050), 10),
       false,
       {}},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("case.opd", c.file);
    test::HandleWatch watch(path);
    StreamInfo info = kUntouched;
    {
      // The inner scope ends the stream before the last check on the watch, so a file that opened
      // must be released by the destructor alone.
      PcmStream stream;
      EXPECT_EQ(stream.Open(path.c_str(), &info), c.opens);
      if (c.opens) {
        EXPECT_EQ(info, c.info);
        EXPECT_EQ(stream.info(), c.info);
        EXPECT_EQ(stream.decoder(), (DecoderState{16, 0}));
      } else {
        EXPECT_EQ(info, kUntouched);
        // A refused open must let go of the file at once, while the stream object still exists.
        EXPECT_TRUE(watch.Released());
      }
    }
    EXPECT_TRUE(watch.Released());
  }
}

// The product's writer against the tests' own builder, and back through Parse.
TEST(StreamOpen, HeaderWriterWritesWhatParseReads) {
  const StreamHeader headers[] = {
      {kStreamMagic, 8000, kFlagCompressed | kFlagHasRate, 44100},
      {kStreamMagic, 0xFFFFFFFF, kFlag16Bit, 0},
      {0x01020304, 1, 0xFF, 0xFFFF},
  };
  for (const StreamHeader& header : headers) {
    SCOPED_TRACE(header.data_size);
    const auto bytes = WriteStreamHeader(header);
    Bytes expected = test::MakeHeader(header.data_size, header.flags, header.sample_rate);
    // The builder takes no magic, so its first four bytes are replaced, low byte first: 0x01020304
    // becomes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
      expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(header.magic >> (8 * i));
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
    std::uint8_t raw[kHeaderSize];
    std::copy(bytes.begin(), bytes.end(), raw);
    const StreamHeader parsed = StreamHeader::Parse(raw);
    EXPECT_EQ(std::tie(parsed.magic, parsed.data_size, parsed.flags, parsed.sample_rate),
              std::tie(header.magic, header.data_size, header.flags, header.sample_rate));
  }
}

// Each kind of refusal has its own stream: one whose file open failed keeps refusing, so a shared
// stream would hide whether the argument under test was the cause.
TEST(StreamOpen, RefusesWhatItCannotOpen) {
  test::TempDir dir;
  const std::string path = dir.Write("good.opd", test::MakeStream(0x02, 0, Bytes(100, 0x88)));
  StreamInfo info = kUntouched;

  PcmStream no_name;
  EXPECT_FALSE(no_name.Open(nullptr, &info));
  PcmStream no_record;
  EXPECT_FALSE(no_record.Open(path.c_str(), nullptr));
  PcmStream missing;
  EXPECT_FALSE(missing.Open((dir.path() / "missing.opd").string().c_str(), &info));
  // Its one file open failed: the stream stays refused.
  EXPECT_FALSE(missing.Open(path.c_str(), &info));
  EXPECT_EQ(info, kUntouched);
}

TEST(StreamOpen, Lifecycle) {
  test::TempDir dir;
  const std::string raw = dir.Write("raw.opd", test::MakeStream(0x00, 0, Bytes{1, 2, 3}));
  const std::string compressed = dir.Write("packed.opx", test::MakeStream(0x02, 0, Bytes(10, 0x88)));
  test::HandleWatch watch(raw);

  PcmStream stream;
  StreamInfo info{};
  ASSERT_TRUE(stream.Open(raw.c_str(), &info));
  StreamInfo second = kUntouched;
  EXPECT_FALSE(stream.Open(compressed.c_str(), &second));  // already holds a file
  EXPECT_EQ(second, kUntouched);
  // The refused second open must leave the first file in place: 8 bits is the raw file, while the
  // compressed one would report 16.
  EXPECT_EQ(stream.info().bits_per_sample, 8u);

  stream.Close();
  stream.Close();
  EXPECT_TRUE(watch.Released());
  std::uint8_t byte = 0;
  EXPECT_EQ(stream.Render(&byte, 1), 0u);

  ASSERT_TRUE(stream.Open(compressed.c_str(), &info));  // a closed stream opens again
  EXPECT_EQ(info.render_unit, 1024u);
}

}  // namespace
}  // namespace opx
