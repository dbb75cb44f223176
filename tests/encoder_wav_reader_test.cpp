// The WAV reader of the Windows build, on hand-made files: what it makes of
// each encoding, layout and defect, and, natively, that libsndfile makes the
// same samples of every file that both read.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio/audio_input.h"
#include "audio/wav_reader.h"
#include "stream/memory_source.h"
#include "tests/support/stream_file.h"
#if !defined(_WIN32)
#include "audio/sndfile_reader.h"
#endif

namespace opx::tool {
namespace {

using test::Bytes;
using Samples = std::vector<std::int16_t>;

// Writes the low `size` bytes of the value, lowest first. A negative number cast to 64 bits keeps
// its two's complement form at any smaller width: -5 in two bytes becomes FB FF.
void Put(Bytes& bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The declared size is written as given, whatever the body holds, so that a case can lie about it.
// The pad byte after an odd body is not part of the size: an honest 3-byte body declares 3 and
// takes 4.
void PutChunk(Bytes& file, const char* id, const Bytes& body, std::uint32_t declared_size) {
  file.insert(file.end(), id, id + 4);
  Put(file, declared_size, 4);
  file.insert(file.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) file.push_back(0);
}

// The defaults describe 16-bit mono PCM, and a case overrides just what it is about. The decoding
// test expects a rate of 8000 from every file, so a case with another rate would fail there.
struct Format {
  std::uint16_t tag = 1;  // PCM
  std::uint16_t channels = 1;
  std::uint16_t bits = 16;
  bool extensible = false;
  std::uint32_t rate = 8000;
};

Bytes FormatChunk(const Format& format) {
  // Bits round up to whole bytes for each channel: 24-bit mono gives 3, 16-bit stereo 4, and 4-bit
  // mono 1.
  const std::uint32_t block = format.channels * ((format.bits + 7u) / 8u);
  Bytes body;
  Put(body, format.extensible ? 0xFFFE : format.tag, 2);
  Put(body, format.channels, 2);
  Put(body, format.rate, 4);
  Put(body, format.rate * block, 4);
  Put(body, block, 2);
  Put(body, format.bits, 2);
  if (format.extensible) {
    // Counts the extension bytes that follow: 2 of valid bits, 4 of channel mask and 16 of
    // subformat GUID. The GUID opens with the real format tag, since the tag field at the front
    // holds 0xFFFE, and the 14 bytes of the loop complete it.
    Put(body, 22, 2);
    Put(body, format.bits, 2);  // valid bits
    Put(body, 0, 4);            // channel mask
    Put(body, format.tag, 2);
    for (const int byte :
         {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
      body.push_back(static_cast<std::uint8_t>(byte));
  }
  return body;
}

// The honest form, for chunks whose declared size is that of their body.
void PutChunk(Bytes& file, const char* id, const Bytes& body) {
  PutChunk(file, id, body, static_cast<std::uint32_t>(body.size()));
}

Bytes Riff(const Bytes& chunks) {
  Bytes file = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out the 8 bytes of the id and the size itself, hence 4 for "WAVE" plus
  // the chunks.
  Put(file, 4 + chunks.size(), 4);
  file.insert(file.end(), {'W', 'A', 'V', 'E'});
  file.insert(file.end(), chunks.begin(), chunks.end());
  return file;
}

// As opxdec decode writes past 4 GiB: the sizes that do not fit 32 bits are
// 0xFFFFFFFF, and the ds64 chunk in front gives them.
Bytes Rf64(const Format& format, const Bytes& data) {
  Bytes ds64;
  // After the first 8 bytes come 4 of "WAVE", 36 of ds64 chunk (8 of header, 28 of body), 24 of
  // format chunk and 8 of data header. The 24 holds for a plain format; an extensible one takes
  // 48.
  Put(ds64, 4 + 36 + 24 + 8 + data.size(), 8);  // the RIFF size
  Put(ds64, data.size(), 8);
  // The frame count: 8 bytes of 16-bit stereo make 2.
  Put(ds64, data.size() / (format.channels * ((format.bits + 7u) / 8u)), 8);
  Put(ds64, 0, 4);  // no table of other sizes
  Bytes file = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
  PutChunk(file, "ds64", ds64);
  PutChunk(file, "fmt ", FormatChunk(format));
  PutChunk(file, "data", data, 0xFFFFFFFF);
  return file;
}

Bytes Wav(const Format& format, const Bytes& data) {
  Bytes chunks;
  PutChunk(chunks, "fmt ", FormatChunk(format));
  PutChunk(chunks, "data", data);
  return Riff(chunks);
}

Bytes Values(const std::vector<std::int64_t>& values, int size) {
  Bytes data;
  for (const std::int64_t value : values) Put(data, static_cast<std::uint64_t>(value), size);
  return data;
}

// Stores the bit pattern rather than a converted number, so a NaN reaches the reader as a NaN.
Bytes Floats(const std::vector<float>& values) {
  Bytes data;
  for (const float value : values) Put(data, std::bit_cast<std::uint32_t>(value), 4);
  return data;
}

// A read of 0 frames ends the loop, at the end of the data and on a failure alike, so the caller
// has to look at `error` to tell them apart. The buffers hold exactly the 3 frames asked for.
Samples ReadMono(AudioReader& reader, std::string& error) {
  const std::uint32_t channels = reader.properties().channels;
  Samples mono;
  std::vector<double> frames(3 * channels);  // small reads, so that reads are cut often
  std::vector<std::int16_t> block(3);
  while (const std::size_t read = reader.Read(frames.data(), 3, error)) {
    MixToMono(frames.data(), read, channels, block.data());
    mono.insert(mono.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(read));
  }
  return mono;
}

// `mono` holds one sample per frame whatever the channel count, so its size is also the frame
// count the reader must report.
struct Case {
  const char* name;
  Bytes file;
  Samples mono;
  std::uint32_t channels = 1;
};

std::vector<Case> Cases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Bytes odd_chunk_first;
  PutChunk(odd_chunk_first, "LIST", Bytes(3, 'x'));  // odd, so padded
  PutChunk(odd_chunk_first, "fmt ", FormatChunk({}));
  PutChunk(odd_chunk_first, "data", Values({5, -5}, 2));
  Bytes long_claim = Wav({}, Values({7, 8, 9}, 2));
  long_claim.push_back(0x12);  // half a frame
  // Byte 40 is the lowest of the data size: 12 bytes of RIFF header, 24 of format chunk and 4 of
  // id stand before it. The size goes from 6 to 255 while 7 bytes are there, which make 3 whole
  // frames.
  long_claim[40] = 0xFF;       // the data chunk claims far more than the file holds
  // Expected samples are on the 16-bit scale. Unsigned 8-bit is centred on 128, so 255 gives 127 *
  // 256 = 32512; floats scale by 32768, so 0.5 gives 16384, 1.0 clamps to 32767 and a NaN becomes
  // 0. Channels are averaged: 1, 2 and 2 make 5/3, which rounds to 2.
  return {
      {"unsigned 8-bit", Wav({.bits = 8}, {128, 255, 0, 129}), {0, 32512, -32768, 256}},
      {"16-bit", Wav({}, Values({0, 1, -1, 32767, -32768, 12345}, 2)), {0, 1, -1, 32767, -32768, 12345}},
      // A half rounds away from zero; the top of the range rounds up past 32767 and clamps.
      {"24-bit",
       Wav({.bits = 24}, Values({0x7FFFFF, 0x80, -0x80, -0x800000, 0x123456}, 3)),
       {32767, 1, -1, -32768, 4660}},
      {"32-bit",
       Wav({.bits = 32}, Values({0x7FFFFFFF, 0x8000, -0x8000, 0x12345678}, 4)),
       {32767, 1, -1, 4660}},
      {"float",
       Wav({.tag = 3, .bits = 32}, Floats({0.5f, -1.0f, 1.0f, 2.0f, -0.25f, nan})),
       {16384, -32768, 32767, 32767, -8192, 0}},
      {"double",
       Wav({.tag = 3, .bits = 64},
           Values({0x3FE0000000000000, static_cast<std::int64_t>(0xBFD0000000000000)}, 8)),
       {16384, -8192}},
      {"extensible 24-bit", Wav({.bits = 24, .extensible = true}, Values({0x000100, -0x000200}, 3)), {1, -2}},
      {"extensible float", Wav({.tag = 3, .bits = 32, .extensible = true}, Floats({0.125f})), {4096}},
      {"three channels mixed",
       Wav({.channels = 3}, Values({300, 600, 900, 1, 2, 2, -1, -2, -2}, 2)),
       {600, 2, -2},
       3},
      {"stereo halves round away from zero", Wav({.channels = 2}, Values({1, 2, -1, -2}, 2)), {2, -2}, 2},
      {"an odd-sized chunk first", Riff(odd_chunk_first), {5, -5}},
      {"data cut short", long_claim, {7, 8, 9}},
      {"RF64", Rf64({.channels = 2}, Values({100, 300, -7, -9}, 2)), {200, -8}, 2},
  };
}

TEST(WavReader, DecodesEachEncodingAndLayout) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.file);
    std::string error;
    const auto reader = WavReader::Open(source, error);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_EQ(reader->properties().sample_rate, 8000u);
    EXPECT_EQ(reader->properties().channels, c.channels);
    // For the file cut short this must be the 3 frames present, not what the data chunk claims.
    EXPECT_EQ(reader->properties().frames, c.mono.size());
    EXPECT_EQ(ReadMono(*reader, error), c.mono);
    // Without this check, a failure after the last expected sample would pass as an ordinary end.
    EXPECT_EQ(error, "");
  }
}

#if !defined(_WIN32)
// Both readers' frames go through the same mixing in ReadMono, so a difference comes from the
// reading. Each reader has its own source over the same bytes, which keeps one's reads from
// disturbing the other's.
TEST(WavReader, AgreesWithLibsndfile) {
  for (const Case& c : Cases()) {
    if (std::string(c.name) == "data cut short") continue;  // libsndfile's own choice at a cut frame
    SCOPED_TRACE(c.name);
    MemorySource our_source(c.file), their_source(c.file);
    std::string error;
    const auto ours = WavReader::Open(our_source, error);
    const auto theirs = OpenWithSndfile(their_source, error);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr) << error;
    EXPECT_EQ(theirs->properties().channels, ours->properties().channels);
    EXPECT_EQ(theirs->properties().sample_rate, ours->properties().sample_rate);
    EXPECT_EQ(ReadMono(*theirs, error), ReadMono(*ours, error));
  }
}
#endif

// Each file has one defect, and the text looked for in the error shows that it was refused for
// that defect and not for another.
TEST(WavReader, RefusesWhatItCannotRead) {
  Bytes rf64 = Wav({}, Values({1}, 2));  // no ds64 chunk to give the sizes
  // Changes the id alone; the sizes stay true, so the absent ds64 chunk is all that is wrong.
  std::copy_n("RF64", 4, rf64.begin());
  Bytes not_wave = Wav({}, Values({1}, 2));
  // Bytes 8 to 11 hold "WAVE", after the RIFF id and size.
  not_wave[8] = 'A';
  Bytes no_data;
  PutChunk(no_data, "fmt ", FormatChunk({}));
  Bytes no_format;
  PutChunk(no_format, "data", Values({1}, 2));
  // The declared size is a true 14, so the chunk is whole but ends before the bits field.
  Bytes short_format;
  PutChunk(short_format, "fmt ", Bytes(14, 1));
  Bytes bad_block = Wav({.channels = 2}, Values({1, 2}, 2));
  // The format body starts at byte 20 and the block align lies 12 bytes into it, after the tag,
  // channels and two rates. The right value would be 4.
  bad_block[32] = 3;  // block align 3 for two 16-bit channels
  Bytes foreign_guid = Wav({.extensible = true}, Values({1}, 2));
  // The body starts at byte 20 and the GUID 24 bytes into it: 16 of plain format, 2 of extension
  // size, 2 of valid bits and 4 of mask. The tag in its first two bytes stays PCM, so a reader
  // that looked no further would accept the file.
  foreign_guid[20 + 24 + 15] ^= 1;  // the last byte of the subformat GUID

  const struct {
    const char* name;
    Bytes file;
    const char* reason;
  } cases[] = {
      {"empty", {}, "not a WAV file"},
      {"a stream file", test::MakeStream(0x02, 0, Bytes(10, 0x88)), "not a WAV file"},
      {"RIFF but not WAVE", not_wave, "not a WAV file"},
      {"RF64 without ds64", rf64, "without its ds64 chunk"},
      {"no data chunk", Riff(no_data), "without a data chunk"},
      {"no format chunk", Riff(no_format), "without a format chunk"},
      {"format chunk too short", Riff(short_format), "shorter than 16 bytes"},
      {"4-bit ADPCM", Wav({.tag = 2, .bits = 4}, Bytes(4, 0)), "format 0x0002, 4 bits"},
      {"float of 16 bits", Wav({.tag = 3, .bits = 16}, Bytes(4, 0)), "format 0x0003, 16 bits"},
      {"block size that does not fit", bad_block, "block size (3)"},
      {"extensible with a foreign subformat", foreign_guid, "subformat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.file);
    std::string error;
    EXPECT_EQ(WavReader::Open(source, error), nullptr);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace opx::tool
