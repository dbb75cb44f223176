// The product against the slow reference model: the decoder from any state,
// and whole streams on many generated files under long random call sequences
// from fixed seeds, compared after every call.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "codec/decoder.h"
#include "tests/reference/decoder_model.h"
#include "tests/reference/lockstep.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using reference::FileBytes;

// Repeatable draws: the standard fixes the output of mt19937 but not that of its distributions, so
// a plain remainder keeps the cases the same with every library. A bound must not be 0. Adding,
// removing or reordering a draw changes all later cases of that seed.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t Next() { return static_cast<std::uint32_t>(engine_()); }
  std::uint32_t Below(std::uint32_t bound) { return Next() % bound; }
  template <typename T, std::size_t N>
  T Pick(const T (&values)[N]) {
    return values[Below(N)];
  }

 private:
  std::mt19937 engine_;
};

TEST(Differential, DecoderAgreesWithTheModelFromAnyStateAndAnyCuts) {
  // Includes steps that stay put (0, and -1 under code 8) and steps whose scaled product overflows
  // 32 bits, such as 4000000 * 549.
  const std::int32_t odd_steps[] = {0, 1, -1, 2, -257, 16, 4000000, 6687411, INT_MAX, INT_MIN, -2435855};
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Random random(seed);
    const std::int32_t step =
        seed % 3 == 0 ? static_cast<std::int32_t>(random.Next()) : random.Pick(odd_steps);
    // Odd seeds start near zero, from -100 to 99. The subtraction is unsigned and wraps, and the
    // cast brings the sign back: 30 - 100 becomes -70.
    const auto accumulator =
        static_cast<std::int32_t>(seed % 2 == 0 ? random.Next() : random.Below(200) - 100);
    const test::Bytes stored = test::SeededBytes(random.Below(3000), seed);
    const auto count = static_cast<std::uint32_t>(stored.size());

    reference::DecoderModel model{step, accumulator};
    FileBytes expected(4 * stored.size());
    model.Bytes(stored.data(), stored.size(), expected.data());

    // Cut into runs, each decoded or skipped; every decoded run must give the
    // model's samples at its place and write nothing past its end.
    DecoderState state{step, accumulator};
    for (std::uint32_t at = 0; at < count;) {
      // A draw of 0 makes an empty run, which must return 0 and leave the state alone; the loop
      // then simply draws again.
      const std::uint32_t run = std::min(count - at, random.Below(600));
      if (random.Below(3) == 0) {
        ASSERT_EQ(state.Skip(stored.data() + at, run), 4 * run);
      } else {
        test::Bytes out(4 * run + 4, 0xA5);
        ASSERT_EQ(state.Decode(out.data(), stored.data() + at, run), 4 * run);
        ASSERT_TRUE(
            std::equal(out.begin(), out.end() - 4, expected.begin() + static_cast<std::ptrdiff_t>(4 * at)))
            << "run at " << at;
        ASSERT_EQ(out[4 * run], 0xA5);
      }
      at += run;
    }
    // A skipped run yields no samples, so when the last run is skipped only this comparison can
    // show an error in it.
    EXPECT_EQ(state.step, model.step);
    EXPECT_EQ(state.accumulator, model.accumulator);
  }
}

struct GeneratedFile {
  std::string name;
  FileBytes bytes;
};

// Meant for sizes up to the current one; a larger size would append zeros.
FileBytes Cut(FileBytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// Overwrites bytes 4 to 7, low byte first, so 90000 is stored as 90 5F 01 00 in hex. The data
// itself stays as it was, which is how the declared and the held size come to disagree. The file
// must have at least 8 bytes.
FileBytes WithDeclaredSize(FileBytes file, std::uint32_t data_size) {
  for (std::size_t i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(data_size >> (8 * i));
  return file;
}

FileBytes WithMagicByte(FileBytes file, std::uint8_t last) {
  file[3] = last;
  return file;
}

// Files of every kind from fixed seeds, and the odd headers by name.
std::vector<GeneratedFile> GeneratedFiles() {
  const FileBytes some_data = test::SeededBytes(3000, 99);
  std::vector<GeneratedFile> files = {
      {"bad magic", WithMagicByte(test::MakeStream(0x02, 0, some_data), 'X')},
      {"magic alone", {'M', 'C', 'P', 'O'}},
      {"header cut before the flags", Cut(test::MakeStream(0x02, 0, some_data), 9)},
      {"compressed, cut inside the header", Cut(test::MakeStream(0x02, 0, some_data), 10)},
      {"rate flag, cut before the rate", Cut(test::MakeStream(0x42, 44100, some_data), 11)},
      {"rate 999", test::MakeStream(0x42, 999, some_data)},
      {"rate 0 with the rate flag", test::MakeStream(0x40, 0, some_data)},
      {"rate 1000", test::MakeStream(0x42, 1000, some_data)},
      {"rate 65535", test::MakeStream(0x41, 65535, some_data)},
      {"declares more than it holds", WithDeclaredSize(test::MakeStream(0x02, 0, some_data), 90000)},
      {"declares less than it holds", WithDeclaredSize(test::MakeStream(0x01, 0, some_data), 10)},
      {"declared size wraps when doubled",
       WithDeclaredSize(test::MakeStream(0x02, 0, some_data), 0xFFFFFFFF)},
      {"every ignored flag bit", test::MakeStream(0xBC | 0x02, 0, some_data)},
  };
  const std::uint8_t flag_choices[] = {0x00, 0x01, 0x02, 0x03, 0x41, 0x42, 0x40};
  const std::uint16_t rates[] = {1000, 8000, 11025, 16000, 22050, 44100, 65535};
  const std::uint32_t sizes[] = {0, 1, 3, 777, 4095, 65536, 70001, 150000};
  // The seed fixes both the header choices and the data, so each call of this function builds the
  // same list in the same order. The tests rely on that, as they know a file only by its index.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    Random random(seed);
    const std::uint8_t flags = random.Pick(flag_choices);
    const std::uint16_t rate = random.Pick(rates);
    const std::uint32_t size = random.Pick(sizes);
    files.push_back({"generated " + std::to_string(seed) + ": flags " + std::to_string(flags) + ", rate " +
                         std::to_string(rate) + ", " + std::to_string(size) + " bytes",
                     test::MakeStream(flags, rate, test::SeededBytes(size, seed))});
  }
  return files;
}

// One call on one of two streams over the same file.
std::string RandomCall(Random& random, std::array<reference::LockstepStream, 2>& streams,
                       const std::string& file_name, std::uint32_t& last_ms) {
  auto& stream = streams[random.Below(2)];
  // A closed stream has no length to aim at, so 1000 stands in to keep the seek targets below in a
  // useful range.
  const std::uint32_t length_ms = stream.model().is_open() ? stream.model().info()[3] : 1000;
  // Out of 100 calls about 55 render, 33 seek, 5 open again, 3 render into a null buffer, 2 close
  // and 2 try a refused open.
  const std::uint32_t choice = random.Below(100);
  if (choice < 55) {
    const std::uint32_t sizes[] = {0, 1, 2, 3, 4, 5, 1023, 1024, 1025, 4096, 65535, 65536, 65537, 70001};
    // Mostly sizes around the 4 bytes of one stored byte and on both sides of 1024 and 65536; one
    // draw in four is arbitrary.
    const std::uint32_t size = random.Below(4) == 0 ? random.Below(200000) : random.Pick(sizes);
    return stream.Render(size);
  }
  if (choice < 88) {
    const std::uint32_t far_targets[] = {UINT32_MAX, 0x80000000u,   0x7FFFFFFFu,
                                         length_ms,  length_ms + 1, last_ms};
    // The table is filled before this assignment, so its last entry repeats the previous target,
    // possibly on the other stream. Ordinary targets run up to 99 ms past the end.
    last_ms = random.Below(5) == 0 ? random.Pick(far_targets) : random.Below(length_ms + 100);
    return stream.SetPosition(last_ms);
  }
  if (choice < 93) {
    // On an open stream this must fail and change nothing.
    return stream.Open(file_name);
  }
  if (choice < 96) return stream.Render(1024, /*null_buffer=*/true);
  if (choice < 98) return stream.Close();
  const reference::OpenWith refused[] = {reference::OpenWith::kNoName, reference::OpenWith::kNoRecord,
                                         reference::OpenWith::kMissingFile};
  // A missing file leaves a stream that no open revives: rarely.
  const auto with = random.Below(4) == 0 ? refused[2] : refused[random.Below(2)];
  // Closing first makes the open fail for the reason chosen above and not because the stream is
  // already open.
  if (stream.model().is_open()) stream.Close();
  return stream.Open(file_name, with);
}

// One test per file, so that the files run in parallel.
class DifferentialStream : public testing::TestWithParam<std::size_t> {};

TEST_P(DifferentialStream, AgreesWithTheModelAfterEveryCall) {
  const GeneratedFile file = GeneratedFiles().at(GetParam());
  test::TempDir dir;
  reference::LockstepFiles files(dir.path().string());
  ASSERT_TRUE(files.Write("stream.opx", file.bytes));
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(testing::Message() << file.name << ", call seed " << seed);
    Random random(seed);
    // The second stream's seek table fills and halves its distance many
    // times over on these files.
    std::array<reference::LockstepStream, 2> streams = {reference::LockstepStream(files),
                                                        reference::LockstepStream(files, 2 * seed - 1)};
    // An empty string means product and model agree, not that the open succeeded: for a bad header
    // both must refuse, and the calls below then run on a closed stream.
    for (auto& stream : streams) ASSERT_EQ(stream.Open("stream.opx"), "");
    std::uint32_t last_ms = 0;
    for (int call = 0; call < 150; ++call) {
      // Stops at the first difference, since once the two have parted later comparisons say
      // nothing new.
      const std::string differs = RandomCall(random, streams, "stream.opx", last_ms);
      ASSERT_EQ(differs, "") << "call " << call;
    }
    for (auto& stream : streams) {
      if (!stream.model().is_open()) continue;
      // Renders at least once before looking at last_render, which may still be 0 from an earlier
      // call such as a render of size 0.
      do {
        ASSERT_EQ(stream.Render(4096), "") << "playing to the end";
      } while (stream.last_render() != 0);
    }
  }
}

// The range excludes its end, so the indexes are exactly those of the list, and a file added there
// gets its own test without a change here.
INSTANTIATE_TEST_SUITE_P(Files, DifferentialStream, testing::Range<std::size_t>(0, GeneratedFiles().size()));

}  // namespace
}  // namespace opx
