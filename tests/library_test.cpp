// libopxdec through its C interface, against the module as a host drives it:
// the same facts, the same rendered bytes, the same frames after any seek,
// the same refusals, whatever the source.
#include <gtest/gtest.h>
#include <opxdec/opxdec.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "record_module/module.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

// Closes the handle when its Stream goes out of scope, also when an ASSERT leaves the test early.
struct Closer {
  void operator()(opx_stream* stream) const { opx_close(stream); }
};
using Stream = std::unique_ptr<opx_stream, Closer>;

// A refused file comes back as a null Stream. Nothing is checked here: callers test the pointer,
// or pass `result` when they want the reason.
Stream OpenMemory(const Bytes& file, opx_error* result = nullptr) {
  opx_stream* stream = nullptr;
  const opx_error got = opx_open_memory(file.data(), file.size(), &stream);
  if (result != nullptr) *result = got;
  return Stream(stream);
}

// What the module renders for the file at `path`, from the start to the end,
// in the host's block size, and what it describes.
struct ModuleView {
  // Zeroed, so that `channels` is still 0 when the module refuses the file. The tests use that to
  // tell a refusal from a stream with no data.
  StreamInfo info{};
  Bytes rendered;
};

ModuleView RenderWithModule(const std::string& path) {
  const ModuleRecord& module = *kmp_GetTestModule();
  ModuleView view;
  StreamHandle handle = module.open(path.c_str(), &view.info);
  // A refusal is an ordinary outcome for the bad-input test, so it gives back an empty view and
  // not a failure.
  if (handle == nullptr) return view;
  std::uint8_t block[4096];
  // Zero bytes from the module ends the stream. A block may be partly filled, so only `got` bytes
  // of it are kept.
  while (const std::uint32_t got = module.render(handle, block, sizeof block)) {
    view.rendered.insert(view.rendered.end(), block, block + got);
  }
  module.close(handle);
  return view;
}

// Frames as the library promises them, from the module's rendered bytes.
std::vector<std::int16_t> FramesOf(const Bytes& rendered, std::uint32_t bits) {
  std::vector<std::int16_t> frames;
  if (bits == 8) {
    // Unsigned bytes centred on 128 become signed frames over the 16-bit range: 0 gives -32768,
    // 128 gives 0 and 255 gives 32512.
    for (const std::uint8_t byte : rendered) frames.push_back(static_cast<std::int16_t>((byte - 128) * 256));
  } else {
    // The bound leaves out a lone last byte, since half a sample is no frame: 5 bytes give 2
    // frames.
    for (std::size_t i = 0; i + 1 < rendered.size(); i += 2) {
      // Low byte first: 0x34 0x12 gives 0x1234. Going through the unsigned type keeps the bit
      // pattern, so 0xFF 0xFF becomes -1.
      frames.push_back(
          static_cast<std::int16_t>(static_cast<std::uint16_t>(rendered[i] | rendered[i + 1] << 8)));
    }
  }
  return frames;
}

// Reads to the end in requests of `chunk` frames, which must be at least 1, and expects OPX_OK
// from each read, the empty last one included. It is no use for a source that reports a failure.
std::vector<std::int16_t> ReadAllFrames(opx_stream* stream, std::size_t chunk) {
  std::vector<std::int16_t> frames;
  std::vector<std::int16_t> block(chunk);
  for (;;) {
    // Starts at 99 so that the loop ends only when the read itself has written a zero.
    std::size_t got = 99;
    EXPECT_EQ(opx_read_s16(stream, block.data(), chunk, &got), OPX_OK);
    if (got == 0) break;
    EXPECT_LE(got, chunk);
    frames.insert(frames.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return frames;
}

struct Encoding {
  const char* name;
  std::uint8_t flags;
  // The rate written into the header. The entries with 0 leave flag 0x40 out: with that flag set,
  // a rate of 0 is refused as too low.
  std::uint16_t rate;
  // Bytes after the header, not samples: 1233 bytes of 4-bit data hold 2466 samples.
  std::size_t data_bytes;
};

// Each encoding, at rates whose samples per millisecond are not whole, with
// odd lengths, and 16-bit data that ends inside a sample.
constexpr Encoding kEncodings[] = {
    {"u8 at 16000", 0x00, 0, 70001},      {"u8 at 11025", 0x40, 11025, 3001},
    {"s16 at 44100", 0x41, 44100, 90001}, {"s16 at 8000", 0x41, 8000, 4000},
    {"adpcm at 16000", 0x02, 0, 70001},   {"adpcm 0x03 at 22050", 0x43, 22050, 1233},
    {"adpcm at 1000", 0x42, 1000, 1},     {"adpcm, header only", 0x02, 0, 0},
};

// Runs each test below once per encoding. The same bytes are kept in memory and written to a file;
// the module renders the file, and its output is the reference that the library's answers are
// compared with.
class LibraryEncodings : public testing::TestWithParam<Encoding> {
 protected:
  void SetUp() override {
    const Encoding& encoding = GetParam();
    file_ = test::MakeStream(encoding.flags, encoding.rate, test::SeededBytes(encoding.data_bytes, 21));
    path_ = dir_.Write("stream.opx", file_);
    module_ = RenderWithModule(path_);
    // Zero channels would mean that the module refused the file. A fatal failure in SetUp keeps
    // the test body from running against an empty reference.
    ASSERT_EQ(module_.info.channels, 1u);
  }

  test::TempDir dir_;
  Bytes file_;
  std::string path_;
  ModuleView module_;
};

TEST_P(LibraryEncodings, FactsAreTheModulesAndWhatTheFileHolds) {
  const Stream stream = OpenMemory(file_);
  ASSERT_NE(stream, nullptr);
  opx_info info;
  // Filled with a pattern so that a field the library leaves unwritten shows up, above all the
  // reserved words, which must come back as zero.
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(opx_get_info(stream.get(), &info), OPX_OK);
  EXPECT_EQ(info.sample_rate, module_.info.sample_rate);
  EXPECT_EQ(info.channels, 1u);
  EXPECT_EQ(info.bits_per_sample, module_.info.bits_per_sample);
  EXPECT_EQ(info.length_ms, module_.info.length_ms);
  // Flag 0x02 decides alone: the entry with 0x43 also has the 16-bit flag 0x01 set and is still
  // compressed.
  const bool compressed = (GetParam().flags & 0x02) != 0;
  const std::uint32_t bytes_per_sample = module_.info.bits_per_sample / 8;
  EXPECT_EQ(info.encoding, compressed                           ? OPX_ENCODING_ADPCM4
                           : module_.info.bits_per_sample == 16 ? OPX_ENCODING_PCM_S16
                                                                : OPX_ENCODING_PCM_U8);
  EXPECT_EQ(info.stored_bits, compressed ? 4u : module_.info.bits_per_sample);
  EXPECT_EQ(info.declared_bytes, GetParam().data_bytes);
  EXPECT_EQ(info.present_bytes, GetParam().data_bytes);
  // Two samples per byte when compressed. For raw data the division drops a partial sample, so
  // 90001 bytes of 16-bit data count as 45000.
  EXPECT_EQ(info.declared_samples,
            compressed ? 2 * GetParam().data_bytes : GetParam().data_bytes / bytes_per_sample);
  EXPECT_EQ(info.present_samples, info.declared_samples);
  // Ties the count computed from the header and size to the number of frames that the module
  // really renders.
  EXPECT_EQ(info.present_samples, FramesOf(module_.rendered, module_.info.bits_per_sample).size());
  for (const std::uint32_t word : info.reserved) EXPECT_EQ(word, 0u);
}

TEST_P(LibraryEncodings, BytesAndFramesAreTheModulesInAnyChunkFromEverySource) {
  const std::vector<std::int16_t> expected = FramesOf(module_.rendered, module_.info.bits_per_sample);
  // 1 << 20 is more than the longest stream here has, 140002 frames, so one read must be able to
  // serve everything and stop short.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{1} << 20}) {
    SCOPED_TRACE(testing::Message() << "frames of " << chunk);
    const Stream stream = OpenMemory(file_);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAllFrames(stream.get(), chunk), expected);
    EXPECT_EQ(opx_tell(stream.get()), expected.size());
  }
  // Chunks of 1 and 7 do not hold a whole number of 16-bit samples; with 7 the joined bytes must
  // still match the module's.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{65536}}) {
    SCOPED_TRACE(testing::Message() << "bytes of " << chunk);
    const Stream stream = OpenMemory(file_);
    ASSERT_NE(stream, nullptr);
    Bytes rendered;
    std::vector<std::uint8_t> block(chunk);
    std::size_t got = 0;
    while (opx_read_bytes(stream.get(), block.data(), chunk, &got) == OPX_OK && got > 0) {
      rendered.insert(rendered.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // A 16-bit stream asked for one byte serves no half samples.
    if (chunk == 1 && module_.info.bits_per_sample == 16) {
      EXPECT_TRUE(rendered.empty());
    } else {
      EXPECT_EQ(rendered, module_.rendered);
    }
  }
  opx_stream* from_file = nullptr;
  ASSERT_EQ(opx_open_file(path_.c_str(), &from_file), OPX_OK);
  // Takes ownership at once, so the handle is closed however the check below turns out.
  const Stream file_stream(from_file);
  EXPECT_EQ(ReadAllFrames(file_stream.get(), 4096), expected);
}

// Frames and rendered bytes taken in turns, in counts that end anywhere,
// give the module's bytes, its lone last byte of 16-bit data too.
TEST_P(LibraryEncodings, FramesAndRenderedBytesMixFreely) {
  const std::uint32_t bits = module_.info.bits_per_sample;
  const Stream stream = OpenMemory(file_);
  ASSERT_NE(stream, nullptr);
  // A frame read and the byte read after it use the same index, which gives the pairs 1 and 2, 3
  // and 7, 1000 and 4096, 2 and 6, 0 and 1.
  constexpr std::size_t kFrameCounts[] = {1, 3, 1000, 2, 0};
  constexpr std::size_t kByteCounts[] = {2, 7, 4096, 6, 1};
  Bytes mixed;
  bool frames_ended = false;
  // The bound only stops a stream that would not end; the way out is the break below.
  for (std::size_t turn = 0; turn < 1000000; ++turn) {
    const std::size_t pick = turn / 2 % std::size(kFrameCounts);
    std::size_t got = 0;
    if (turn % 2 == 0) {
      std::int16_t frames[1000];
      ASSERT_EQ(opx_read_s16(stream.get(), frames, kFrameCounts[pick], &got), OPX_OK);
      for (std::size_t i = 0; i < got; ++i) {
        const auto sample = static_cast<std::uint16_t>(frames[i]);
        if (bits == 8) {
          // Undoes the conversion of FramesOf: frame 0 gives back 0x80 and frame -32768 gives back
          // 0.
          mixed.push_back(static_cast<std::uint8_t>((sample >> 8) ^ 0x80));
        } else {
          mixed.push_back(static_cast<std::uint8_t>(sample & 0xff));
          mixed.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
      }
      // A read that asked for zero frames says nothing about the end, so it leaves the flag as it
      // was.
      if (kFrameCounts[pick] > 0) frames_ended = got == 0;
    } else {
      std::uint8_t bytes[4096];
      ASSERT_EQ(opx_read_rendered(stream.get(), bytes, kByteCounts[pick], &got), OPX_OK);
      mixed.insert(mixed.end(), bytes, bytes + got);
      if (got > 0) frames_ended = false;
      // Both kinds of read must have come back empty. A one-byte request does not count, because a
      // 16-bit stream can answer it with nothing in mid-stream.
      if (frames_ended && got == 0 && kByteCounts[pick] >= 2) break;
    }
  }
  EXPECT_EQ(mixed, module_.rendered);
  // The position counts whole samples, so a lone last byte does not move it.
  EXPECT_EQ(opx_tell(stream.get()), FramesOf(module_.rendered, bits).size());
}

TEST_P(LibraryEncodings, SeekLandsOnTheSampleAndReadsOnAsAStraightDecode) {
  const std::vector<std::int16_t> expected = FramesOf(module_.rendered, module_.info.bits_per_sample);
  const Stream stream = OpenMemory(file_);
  ASSERT_NE(stream, nullptr);
  // A fixed seed, so each run seeks to the same targets in the same order.
  std::mt19937 random(5);
  std::vector<std::uint64_t> targets = {0, 1, expected.size(), expected.size() + 1, expected.size() + 12345};
  // The guard also keeps the subtraction from wrapping round for the stream that has a header
  // only.
  if (expected.size() > 1) targets.push_back(expected.size() - 1);
  // The check for an empty stream comes before the remainder, which would otherwise divide by
  // zero.
  for (int i = 0; i < 30 && !expected.empty(); ++i) targets.push_back(random() % expected.size());
  // Forwards, backwards and onto the same sample again.
  targets.push_back(targets.back());
  // One handle serves all the targets, so each seek starts from where the read of the turn before
  // it stopped.
  for (const std::uint64_t target : targets) {
    SCOPED_TRACE(testing::Message() << "seek to " << target);
    std::uint64_t reached = 99;
    ASSERT_EQ(opx_seek(stream.get(), target, &reached), OPX_OK);
    // A target past the end is no error: it lands on the end, and the read after it serves
    // nothing.
    const std::uint64_t landing = std::min<std::uint64_t>(target, expected.size());
    EXPECT_EQ(reached, landing);
    EXPECT_EQ(opx_tell(stream.get()), landing);
    std::int16_t frames[301];
    // Between 1 and 300 frames, so it fits the buffer of 301: target 12345 asks for 1 + 45 = 46.
    const auto wanted = static_cast<std::size_t>(1 + target % 300);
    std::size_t got = 0;
    ASSERT_EQ(opx_read_s16(stream.get(), frames, wanted, &got), OPX_OK);
    const std::size_t left = expected.size() - static_cast<std::size_t>(landing);
    ASSERT_EQ(got, std::min(wanted, left));
    EXPECT_TRUE(std::equal(frames, frames + got, expected.begin() + static_cast<std::ptrdiff_t>(landing)));
    EXPECT_EQ(opx_tell(stream.get()), landing + got);
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, LibraryEncodings, testing::ValuesIn(kEncodings),
                         [](const testing::TestParamInfo<Encoding>& param) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must differ from each other. "u8 at 16000" becomes
                           // "u8_at_16000".
                           std::string name = param.param.name;
                           std::replace_if(
                               name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

// Every file the tool refuses: the library refuses it as the module does, or
// plays what is there, as the module does.
TEST(LibraryBadInput, RefusedAsTheModuleRefusesOrPlayedAsItPlays) {
  struct Case {
    const char* name;
    Bytes file;
    opx_error result;
    std::uint64_t frames;
  };
  const Bytes data = test::SeededBytes(1000, 3);
  Bytes truncated = test::MakeStream(0x02, 0, data);
  // The header still declares 1000 bytes while 100 are present. At two samples per byte that
  // leaves the 200 frames expected in the table.
  truncated.resize(28 + 100);
  Bytes claims_more = test::MakeHeader(1u << 31, 0x01);
  // The header declares 1 << 31 bytes, but 51 follow it: 25 samples of 16 bits and a lone byte.
  claims_more.resize(28 + 51);
  // Stops right after the flags byte. Unlike three bytes of the magic, this opens, as a stream
  // without frames.
  Bytes short_header = {'M', 'C', 'P', 'O', 0, 0, 0, 0, 0, 0x02};
  const Bytes wrong_magic = [&] {
    Bytes file = test::MakeStream(0x00, 0, data);
    file[3] = 'X';
    return file;
  }();
  const Case cases[] = {
      {"empty", {}, OPX_ERROR_NOT_A_STREAM, 0},
      {"three bytes of the magic", {'M', 'C', 'P'}, OPX_ERROR_NOT_A_STREAM, 0},
      {"wrong magic", wrong_magic, OPX_ERROR_NOT_A_STREAM, 0},
      {"rate 999", test::MakeStream(0x40, 999, data), OPX_ERROR_RATE_TOO_LOW, 0},
      {"rate 0", test::MakeStream(0x42, 0, data), OPX_ERROR_RATE_TOO_LOW, 0},
      {"the magic alone", {'M', 'C', 'P', 'O'}, OPX_OK, 0},
      {"a header cut inside", short_header, OPX_OK, 0},
      {"header only", test::MakeHeader(8000, 0x02), OPX_OK, 0},
      {"truncated compressed data", truncated, OPX_OK, 200},
      {"a header that claims 2 GiB", claims_more, OPX_OK, 25},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("bad.opx", c.file);
    const ModuleView module = RenderWithModule(path);
    opx_error result = OPX_OK;
    const Stream stream = OpenMemory(c.file, &result);
    EXPECT_EQ(result, c.result) << opx_strerror(result);
    // Starts as a non-null value so that the null expected below must have been stored by the
    // refused open.
    opx_stream* from_file = reinterpret_cast<opx_stream*>(1);
    EXPECT_EQ(opx_open_file(path.c_str(), &from_file), c.result);
    opx_close(from_file);
    if (c.result != OPX_OK) {
      EXPECT_EQ(stream, nullptr);
      EXPECT_EQ(from_file, nullptr);
      EXPECT_EQ(module.info.channels, 0u) << "the module opened it";
      continue;
    }
    ASSERT_NE(stream, nullptr);
    opx_info info;
    ASSERT_EQ(opx_get_info(stream.get(), &info), OPX_OK);
    EXPECT_EQ(info.length_ms, module.info.length_ms);
    // Counts what is there and not what the header declares.
    EXPECT_EQ(info.present_samples, c.frames);
    const std::vector<std::int16_t> frames = ReadAllFrames(stream.get(), 64);
    EXPECT_EQ(frames.size(), c.frames);
    EXPECT_EQ(frames, FramesOf(module.rendered, module.info.bits_per_sample));
    std::uint64_t reached = 99;
    // For the header that claims 2 GiB this target lies inside the declared 1 << 30 samples, yet
    // the seek must land on frame 25, where the data stops.
    EXPECT_EQ(opx_seek(stream.get(), 1u << 20, &reached), OPX_OK);
    EXPECT_EQ(reached, c.frames);
  }
}

TEST(LibraryBadInput, NullArgumentsAndMissingFilesAreErrorsNotCrashes) {
  const Bytes file = test::MakeStream(0x01, 0, test::SeededBytes(100, 1));
  opx_stream* stream = reinterpret_cast<opx_stream*>(1);
  EXPECT_EQ(opx_open_memory(file.data(), file.size(), nullptr), OPX_ERROR_INVALID_ARGUMENT);
  // A null pointer is an invalid argument only with a size. With size 0, as below, it is an empty
  // input and is refused as no stream.
  EXPECT_EQ(opx_open_memory(nullptr, 5, &stream), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(opx_open_memory(nullptr, 0, &stream), OPX_ERROR_NOT_A_STREAM);
  EXPECT_EQ(opx_open_file(nullptr, &stream), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_open_file("/no/such/folder/stream.opx", &stream), OPX_ERROR_CANNOT_OPEN);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(opx_open_callbacks(nullptr, nullptr, &stream), OPX_ERROR_INVALID_ARGUMENT);
  // The read call is the one a source must have; the tests further down open streams without the
  // seek and size calls.
  const opx_callbacks no_read = {nullptr, nullptr, nullptr};
  EXPECT_EQ(opx_open_callbacks(&no_read, nullptr, &stream), OPX_ERROR_INVALID_ARGUMENT);
  opx_close(nullptr);

  opx_info info;
  // Starts at 7 so that the zero expected after the refused read shows that the count is written
  // on failure too.
  std::size_t count = 7;
  std::int16_t frames[4];
  std::uint64_t reached = 7;
  EXPECT_EQ(opx_get_info(nullptr, &info), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_read_s16(nullptr, frames, 4, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(opx_read_bytes(nullptr, frames, 4, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_seek(nullptr, 0, &reached), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_tell(nullptr), 0u);

  const Stream open = OpenMemory(file);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(opx_get_info(open.get(), nullptr), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_read_s16(open.get(), nullptr, 4, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_read_s16(open.get(), frames, 4, nullptr), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_read_bytes(open.get(), nullptr, 4, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_tell(open.get()), 0u) << "a refused read moves nothing";
  // Asking for nothing is valid even without a buffer, in contrast to the null buffer with a count
  // of 4 above.
  EXPECT_EQ(opx_read_s16(open.get(), nullptr, 0, &count), OPX_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(opx_seek(open.get(), 10, nullptr), OPX_OK);
  EXPECT_EQ(opx_tell(open.get()), 10u);

  // Starts at -1 because a caller may pass any int; each one must give a string and not a null
  // pointer.
  for (int code = -1; code <= 7; ++code) EXPECT_NE(opx_strerror(code), nullptr);
  EXPECT_STREQ(opx_strerror(42), "unknown error");
  EXPECT_STRNE(opx_strerror(OPX_ERROR_NOT_A_STREAM), opx_strerror(OPX_ERROR_RATE_TOO_LOW));
}

// A caller's source: the file's bytes served in pieces no larger than
// `piece`, answering `failure` from the `fail_from`th read on (0, the end of
// the data, unless told otherwise).
struct Served {
  // Not owned: the bytes must outlive the stream that reads through this struct.
  const Bytes* file;
  std::uint64_t offset;
  std::size_t piece;
  // Counts the calls to ServeRead, failed ones included. A seek does not reset it.
  int reads;
  int fail_from;
  std::size_t failure = 0;
};

size_t ServeRead(void* user, void* buffer, size_t count) {
  auto& served = *static_cast<Served*>(user);
  // Counted before the comparison, so a `fail_from` of 1 fails the first read. The count only
  // grows, so the source goes on failing until a test raises `fail_from`.
  if (++served.reads >= served.fail_from) return served.failure;
  // ServeSeek accepts any offset, so one past the end is caught here before the subtraction below
  // could wrap round.
  if (served.offset >= served.file->size()) return 0;
  // The smallest of what was asked for, what a piece may hold and what is left. A short answer
  // here is not the end of the data.
  const std::size_t got =
      std::min({count, served.piece, static_cast<std::size_t>(served.file->size() - served.offset)});
  std::memcpy(buffer, served.file->data() + served.offset, got);
  served.offset += got;
  return got;
}
// Zero reports success. The offset is stored unchecked, and it is ServeRead that deals with one
// past the end.
int ServeSeek(void* user, uint64_t offset) {
  static_cast<Served*>(user)->offset = offset;
  return 0;
}
// The size of the whole file, its header included.
uint64_t ServeSize(void* user) { return static_cast<Served*>(user)->file->size(); }

TEST(LibraryCallbacks, PiecemealReadsGiveTheSameFramesAndAShortReadEndsTheData) {
  const Bytes file = test::MakeStream(0x02, 0, test::SeededBytes(300000, 8));
  const Stream reference = OpenMemory(file);
  const std::vector<std::int16_t> expected = ReadAllFrames(reference.get(), 8192);
  ASSERT_EQ(expected.size(), 600000u);

  const opx_callbacks calls = {ServeRead, ServeSeek, ServeSize};
  // Pieces of 7 bytes are no divisor of the 28-byte header plus its data, and need 42862 reads for
  // the file. The limit of 1 << 30 is out of reach, so this source does not fail.
  Served served = {&file, 0, 7, 0, 1 << 30};
  opx_stream* stream = nullptr;
  ASSERT_EQ(opx_open_callbacks(&calls, &served, &stream), OPX_OK);
  const Stream owned(stream);
  EXPECT_EQ(ReadAllFrames(stream, 5000), expected);
  std::uint64_t reached = 0;
  ASSERT_EQ(opx_seek(stream, 12345, &reached), OPX_OK);
  EXPECT_EQ(reached, 12345u);
  std::int16_t frames[10];
  std::size_t got = 0;
  ASSERT_EQ(opx_read_s16(stream, frames, 10, &got), OPX_OK);
  EXPECT_TRUE(std::equal(frames, frames + got, expected.begin() + 12345));

  // A source that ends at any point ends the data there; nothing breaks.
  for (int fail_from = 1; fail_from < 40000; fail_from = fail_from * 3 + 1) {
    SCOPED_TRACE(testing::Message() << "reads end from the " << fail_from << "th");
    // `failure` keeps its default of 0, so the source ends early and does not report an error.
    // That is why ReadAllFrames may expect OPX_OK.
    Served failing = {&file, 0, 7, 0, fail_from};
    opx_stream* faulty = nullptr;
    const opx_error result = opx_open_callbacks(&calls, &failing, &faulty);
    const Stream owned_faulty(faulty);
    if (result != OPX_OK) {
      // With `fail_from` at 1 not a single byte arrives, and the answer is the one an empty file
      // gets.
      EXPECT_EQ(result, OPX_ERROR_NOT_A_STREAM);
      continue;
    }
    const std::vector<std::int16_t> frames_read = ReadAllFrames(faulty, 777);
    // A shorter stream is required, and what there is must match the start of the full decode,
    // with no made-up frames after the cut.
    EXPECT_LT(frames_read.size(), expected.size());
    EXPECT_TRUE(std::equal(frames_read.begin(), frames_read.end(), expected.begin()));
    // The source fails for good: a seek needing its bytes says so, or lands
    // where a straight decode would have been.
    const opx_error seek_result = opx_seek(faulty, expected.size() / 2, &reached);
    EXPECT_TRUE(seek_result == OPX_OK || seek_result == OPX_ERROR_SEEK_FAILED) << opx_strerror(seek_result);
    if (seek_result == OPX_OK) {
      EXPECT_EQ(reached, expected.size() / 2);
      std::size_t read_after = 0;
      std::int16_t after[16];
      EXPECT_EQ(opx_read_s16(faulty, after, 16, &read_after), OPX_OK);
      // The read may serve nothing at this point, and then the comparison of an empty range holds.
      EXPECT_TRUE(std::equal(after, after + read_after,
                             expected.begin() + static_cast<std::ptrdiff_t>(expected.size() / 2)));
    }
  }
}

TEST(LibraryCallbacks, WithoutSeekOrSizeAStreamPlaysForwardAndRefusesToGoBack) {
  const Bytes file = test::MakeStream(0x41, 22050, test::SeededBytes(20001, 9));
  const Stream reference = OpenMemory(file);
  const std::vector<std::int16_t> expected = ReadAllFrames(reference.get(), 8192);

  // Without the size call the amount of data present cannot be told in advance, hence the two
  // unknown counts below.
  const opx_callbacks read_only = {ServeRead, nullptr, nullptr};
  Served served = {&file, 0, 1000, 0, 1 << 30};
  opx_stream* stream = nullptr;
  ASSERT_EQ(opx_open_callbacks(&read_only, &served, &stream), OPX_OK);
  const Stream owned(stream);
  opx_info info;
  ASSERT_EQ(opx_get_info(stream, &info), OPX_OK);
  EXPECT_EQ(info.present_bytes, OPX_UNKNOWN);
  EXPECT_EQ(info.present_samples, OPX_UNKNOWN);
  std::uint64_t reached = 0;
  // Moves forward from frame 0, which needs no seek call: the library can read on until it gets
  // there.
  ASSERT_EQ(opx_seek(stream, 4000, &reached), OPX_OK);
  EXPECT_EQ(reached, 4000u);
  std::int16_t frames[100];
  std::size_t got = 0;
  ASSERT_EQ(opx_read_s16(stream, frames, 100, &got), OPX_OK);
  ASSERT_EQ(got, 100u);
  EXPECT_TRUE(std::equal(frames, frames + 100, expected.begin() + 4000));
  // The position is 4100 by now, so frame 10 lies behind it, and this source has no way to go
  // back.
  EXPECT_EQ(opx_seek(stream, 10, &reached), OPX_ERROR_SEEK_FAILED);
}

// A source that fails is not one that ends: the reads say so, serve the
// frames before the failure, and stay failed until a seek succeeds; without
// a seek call the failure is for good. A failure while the header is read
// is a file that cannot be read.
TEST(LibraryCallbacks, AFailingSourceIsAReadErrorUntilASeekSucceeds) {
  EXPECT_STRNE(opx_strerror(OPX_ERROR_READ_FAILED), opx_strerror(999));
  for (const std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x02}}) {
    for (const bool with_seek : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << "flags " << int{flags} << (with_seek ? ", with seek" : ", without seek"));
      const Bytes file = test::MakeStream(flags, 0, test::SeededBytes(200001, 13));
      const Stream reference = OpenMemory(file);
      const std::vector<std::int16_t> expected = ReadAllFrames(reference.get(), 8192);

      const opx_callbacks calls = {ServeRead, with_seek ? ServeSeek : nullptr, ServeSize};
      // Fails on the very first read. The result differs from that of a source that merely ends
      // there, which is refused as no stream.
      Served opening = {&file, 0, 4096, 0, 1, OPX_READ_FAILED};
      opx_stream* stream = nullptr;
      EXPECT_EQ(opx_open_callbacks(&calls, &opening, &stream), OPX_ERROR_CANNOT_OPEN);

      // The first two reads serve at most 8192 bytes, enough to open the stream and decode a part
      // of it before the third one fails.
      Served served = {&file, 0, 4096, 0, 3, OPX_READ_FAILED};
      ASSERT_EQ(opx_open_callbacks(&calls, &served, &stream), OPX_OK);
      const Stream owned(stream);
      std::vector<std::int16_t> frames(expected.size());
      std::size_t got = 0;
      // One call reports both: the error as its result, and in `got` the frames that came before
      // the failure.
      EXPECT_EQ(opx_read_s16(stream, frames.data(), frames.size(), &got), OPX_ERROR_READ_FAILED);
      ASSERT_GT(got, 0u);
      ASSERT_LT(got, expected.size());
      EXPECT_TRUE(
          std::equal(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(got), expected.begin()));
      EXPECT_EQ(opx_tell(stream), got);
      std::size_t again = 9;
      // Asks again without a seek: the error stays, and no frame is served twice.
      EXPECT_EQ(opx_read_s16(stream, frames.data(), 10, &again), OPX_ERROR_READ_FAILED);
      EXPECT_EQ(again, 0u);
      EXPECT_EQ(opx_read_rendered(stream, frames.data(), 10, &again), OPX_ERROR_READ_FAILED);
      EXPECT_EQ(again, 0u);

      // The open stream still points at `served`, and ServeRead compares with this field on each
      // call, so the change takes effect at once.
      served.fail_from = 1 << 30;  // the source works again
      std::uint64_t reached = 9;
      if (!with_seek) {
        // The source would answer again, but without a seek call nothing can clear the failure,
        // and the read below still reports it.
        EXPECT_EQ(opx_seek(stream, 0, &reached), OPX_ERROR_SEEK_FAILED);
        EXPECT_EQ(opx_read_s16(stream, frames.data(), 10, &again), OPX_ERROR_READ_FAILED);
        continue;
      }
      ASSERT_EQ(opx_seek(stream, 0, &reached), OPX_OK);
      EXPECT_EQ(reached, 0u);
      // A successful seek clears the error completely: the whole stream decodes as if nothing had
      // failed.
      EXPECT_EQ(ReadAllFrames(stream, 5000), expected);
    }
  }
}

// Without a seek call a stream still moves forward: a raw one within the
// bytes it read ahead, then by reading on.
TEST(LibraryCallbacks, WithoutSeekARawStreamSeeksForwardAfterARead) {
  for (const std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    const Bytes file = test::MakeStream(flags, 0, test::SeededBytes(200000, 17));
    const Stream reference = OpenMemory(file);
    const std::vector<std::int16_t> expected = ReadAllFrames(reference.get(), 8192);
    const opx_callbacks read_only = {ServeRead, nullptr, nullptr};
    Served served = {&file, 0, 1000, 0, 1 << 30};
    opx_stream* stream = nullptr;
    ASSERT_EQ(opx_open_callbacks(&read_only, &served, &stream), OPX_OK);
    const Stream owned(stream);
    std::int16_t frames[5];
    std::size_t got = 0;
    ASSERT_EQ(opx_read_s16(stream, frames, 2, &got), OPX_OK);
    // The targets must rise, since this source cannot go back. After the read at 1000 the position
    // is 1005, so 1010 is a step of five frames, while 45000 is a long way on. The last target
    // leaves three frames.
    for (const std::uint64_t target : {std::uint64_t{1000}, std::uint64_t{1010}, std::uint64_t{45000},
                                       std::uint64_t{expected.size() - 3}}) {
      SCOPED_TRACE(testing::Message() << "seek to " << target);
      std::uint64_t reached = 0;
      ASSERT_EQ(opx_seek(stream, target, &reached), OPX_OK);
      EXPECT_EQ(reached, target);
      ASSERT_EQ(opx_read_s16(stream, frames, 5, &got), OPX_OK);
      // Five frames are asked for, but at the last target only three are left.
      ASSERT_EQ(got, std::min<std::uint64_t>(5, expected.size() - target));
      EXPECT_TRUE(std::equal(frames, frames + got, expected.begin() + static_cast<std::ptrdiff_t>(target)));
    }
  }
}

// A source that cannot go back is refused for what its header says.
TEST(LibraryCallbacks, WithoutSeekARefusalGivesTheHeadersReason) {
  const Bytes data = test::SeededBytes(100, 3);
  Bytes wrong_magic = test::MakeStream(0x00, 0, data);
  wrong_magic[0] = 'X';
  const struct {
    const char* name;
    Bytes file;
    opx_error result;
  } cases[] = {
      {"empty", {}, OPX_ERROR_NOT_A_STREAM},
      {"wrong magic", wrong_magic, OPX_ERROR_NOT_A_STREAM},
      {"rate 999", test::MakeStream(0x40, 999, data), OPX_ERROR_RATE_TOO_LOW},
      {"a stream", test::MakeStream(0x40, 8000, data), OPX_OK},
  };
  const opx_callbacks read_only = {ServeRead, nullptr, nullptr};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh source for each case, because one that has been read cannot be rewound here.
    Served served = {&c.file, 0, 1000, 0, 1 << 30};
    opx_stream* stream = nullptr;
    EXPECT_EQ(opx_open_callbacks(&read_only, &served, &stream), c.result);
    // The refused cases leave a null handle, which opx_close accepts.
    opx_close(stream);
  }
}

// A frame read that serves nothing moves nothing: the lone last byte of
// 16-bit data is still there for the rendered read.
TEST(LibraryMixedReads, AnEmptyFrameReadLeavesTheLoneLastByte) {
  // Two samples, from the bytes 1 2 and 3 4, and then a lone 5.
  const Bytes file = test::MakeStream(0x01, 0, {1, 2, 3, 4, 5});
  const Stream stream = OpenMemory(file);
  ASSERT_NE(stream, nullptr);
  std::int16_t frames[10];
  std::size_t got = 0;
  ASSERT_EQ(opx_read_s16(stream.get(), frames, 10, &got), OPX_OK);
  EXPECT_EQ(got, 2u);
  // This read finds only half a sample. It must leave that byte where it is, or the rendered read
  // below would come back empty.
  ASSERT_EQ(opx_read_s16(stream.get(), frames, 10, &got), OPX_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(opx_tell(stream.get()), 2u);
  std::uint8_t bytes[16];
  // Rendered bytes are not bound to whole samples at the end of the data, so the 5 is served here,
  // once.
  ASSERT_EQ(opx_read_rendered(stream.get(), bytes, sizeof bytes, &got), OPX_OK);
  ASSERT_EQ(got, 1u);
  EXPECT_EQ(bytes[0], 5);
  ASSERT_EQ(opx_read_bytes(stream.get(), bytes, sizeof bytes, &got), OPX_OK);
  EXPECT_EQ(got, 0u);
}

// Data that arrives after the open is there for a seek: a file opened with
// its header alone, then written to. (On Windows the library shares an open
// file for reading only, so no one can write to it.)
#if !defined(_WIN32)
TEST(LibraryFiles, ASeekReachesDataAppendedAfterTheOpen) {
  for (const std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    // Sizes chosen so that each encoding holds 100 samples: 50 bytes at two per byte, 200 at two
    // bytes each, 100 at one byte each.
    const std::size_t data_bytes = flags == 0x02 ? 50 : flags == 0x01 ? 200 : 100;
    const Bytes data = test::SeededBytes(data_bytes, 6);
    const Bytes whole = test::MakeStream(flags, 0, data);
    const Stream reference = OpenMemory(whole);
    const std::vector<std::int16_t> expected = ReadAllFrames(reference.get(), 64);
    ASSERT_EQ(expected.size(), 100u);

    test::TempDir dir;
    // The header declares zero bytes of data and none follow it, so the frames read below can only
    // come from what is appended after the open.
    const std::string path = dir.Write("growing.opx", test::MakeHeader(0, flags));
    opx_stream* stream = nullptr;
    ASSERT_EQ(opx_open_file(path.c_str(), &stream), OPX_OK);
    const Stream owned(stream);
    {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      // The bytes must have left the writer's buffer before the library reads. The scope then
      // closes the file.
      ASSERT_TRUE(out.flush());
    }
    std::int16_t frames[10];
    std::size_t got = 0;
    ASSERT_EQ(opx_read_s16(stream, frames, 10, &got), OPX_OK);
    ASSERT_EQ(got, 10u);
    EXPECT_TRUE(std::equal(frames, frames + 10, expected.begin()));
    std::uint64_t reached = 99;
    // Goes back to the start and then, below, on to frame 40, so seeks in both directions are
    // tried over the appended data.
    ASSERT_EQ(opx_seek(stream, 0, &reached), OPX_OK);
    EXPECT_EQ(reached, 0u);
    EXPECT_EQ(opx_tell(stream), 0u);
    ASSERT_EQ(opx_read_s16(stream, frames, 1, &got), OPX_OK);
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(frames[0], expected[0]);
    ASSERT_EQ(opx_seek(stream, 40, &reached), OPX_OK);
    EXPECT_EQ(reached, 40u);
    ASSERT_EQ(opx_read_s16(stream, frames, 1, &got), OPX_OK);
    EXPECT_EQ(frames[0], expected[40]);
  }
}

// Only regular files open: a folder is no stream, and a pipe with no writer
// is refused at once rather than waited on.
TEST(LibraryFiles, AFolderOrAPipeCannotBeOpened) {
  test::TempDir dir;
  const std::string fifo = (dir.path() / "pipe.opx").string();
  // Opening a pipe for reading normally waits for a writer. There is none here, so a library that
  // waited would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  opx_stream* stream = reinterpret_cast<opx_stream*>(1);
  EXPECT_EQ(opx_open_file(fifo.c_str(), &stream), OPX_ERROR_CANNOT_OPEN);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(opx_open_file(dir.path().string().c_str(), &stream), OPX_ERROR_CANNOT_OPEN);
  EXPECT_EQ(stream, nullptr);
}
#endif

TEST(LibraryFiles, OpensANonAsciiNameInUtf8AndOnWindowsInUtf16) {
  const Bytes file = test::MakeStream(0x00, 0, test::SeededBytes(500, 2));
  test::TempDir dir;
  // The escapes spell the name out in UTF-8 whatever character set the source is compiled with; it
  // mixes accented letters, a space and a Japanese character.
  const std::filesystem::path path = dir.path() / std::filesystem::path(u8"\u00e9t\u00e9 \u65e5.opd");
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  const std::u8string utf8 = path.u8string();
  // In C++20 u8string() gives char8_t characters, so they are copied into a plain string for the C
  // interface.
  const std::string utf8_path(utf8.begin(), utf8.end());
  opx_stream* stream = nullptr;
  ASSERT_EQ(opx_open_file(utf8_path.c_str(), &stream), OPX_OK);
  const Stream owned(stream);
  EXPECT_EQ(ReadAllFrames(stream, 64).size(), 500u);
#if defined(_WIN32)
  opx_stream* wide = nullptr;
  // On Windows path::c_str() is already a wide string, so it can be passed as it is.
  ASSERT_EQ(opx_open_file_w(path.c_str(), &wide), OPX_OK);
  const Stream owned_wide(wide);
  EXPECT_EQ(ReadAllFrames(wide, 64).size(), 500u);
#endif
  // 0xC3 begins a two-byte UTF-8 sequence and "(" cannot continue it, so the name is not valid
  // UTF-8 and must be refused as a file that cannot be opened.
  EXPECT_EQ(opx_open_file("\xC3(", &stream), OPX_ERROR_CANNOT_OPEN);
}

TEST(LibraryThreads, HandlesOnDifferentThreadsShareNothing) {
  const Bytes file = test::MakeStream(0x02, 0, test::SeededBytes(100000, 12));
  const Stream reference = OpenMemory(file);
  const std::vector<std::int16_t> expected = ReadAllFrames(reference.get(), 8192);
  std::vector<std::thread> threads;
  // One slot per thread. Separate elements of a vector of int can be written at the same time
  // without a lock.
  std::vector<int> matches(4, 0);
  for (std::size_t i = 0; i < matches.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before those variables go away.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        opx_stream* stream = nullptr;
        if (opx_open_memory(file.data(), file.size(), &stream) != OPX_OK) return;
        std::vector<std::int16_t> frames(expected.size());
        std::size_t got = 0;
        // Each thread first goes to a different sample, 0 to 3000, and then back to the start.
        // State shared between the handles would show up as wrong frames.
        opx_seek(stream, 1000 * i, nullptr);
        opx_seek(stream, 0, nullptr);
        opx_read_s16(stream, frames.data(), frames.size(), &got);
        // Adds 1 for a round whose frames match, so a thread that got through its three rounds
        // ends at 3. One that could not open its stream returns early and stays below that.
        matches[i] += got == expected.size() && frames == expected;
        opx_close(stream);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const int match : matches) EXPECT_EQ(match, 3);
}

TEST(LibraryVersion, TheRunTimeVersionIsTheHeaders) {
  // OPX_VERSION is compiled in from the header, while opx_version() answers from the library in
  // use, so a header and library that do not belong together fail here.
  EXPECT_EQ(opx_version(), OPX_VERSION);
  EXPECT_EQ(std::string(opx_version_string()), std::to_string(OPX_VERSION_MAJOR) + "." +
                                                   std::to_string(OPX_VERSION_MINOR) + "." +
                                                   std::to_string(OPX_VERSION_PATCH));
}

}  // namespace
}  // namespace opx
