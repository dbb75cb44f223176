// Another party changes the file under an open stream: it cuts the file
// shorter, or removes it. The stream must never crash, hang, or deliver a byte
// that was not at its place in the file; once it seeks, it plays what the file
// holds now. On Windows the stream's sharing mode (read only) refuses both
// changes while it is open, and the stream plays on undisturbed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"
#include "tests/reference/lockstep.h"
#include "tests/support/expected_stream.h"
#include "tests/support/stream_file.h"

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <unistd.h>
#endif

namespace opx {
namespace {

using test::Bytes;

// Cuts the file to `size` bytes through a handle of its own, as another
// program would; false when the system refuses.
bool CutByAnotherWriter(const std::string& path, std::uint32_t size) {
#if defined(_WIN32)
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writer == INVALID_HANDLE_VALUE) return false;
  const bool cut = SetFilePointer(writer, static_cast<LONG>(size), nullptr, FILE_BEGIN) == size &&
                   SetEndOfFile(writer) != FALSE;
  CloseHandle(writer);
  return cut;
#else
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
#endif
}

// Renders in `block`s until a render returns 0; fails the test rather than
// loop for ever.
Bytes PlayToEnd(PcmStream& stream, std::uint32_t block, std::size_t most) {
  Bytes played;
  Bytes out(block);
  for (std::size_t calls = 0; calls <= most / std::max(block / 4, 1u) + 2; ++calls) {
    const std::uint32_t got = stream.Render(out.data(), block);
    if (got == 0) return played;
    played.insert(played.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
  }
  ADD_FAILURE() << "the stream never reached its end";
  return played;
}

struct CutCase {
  const char* name;
  std::uint8_t flags;
  std::uint32_t block;
  std::uint32_t play_before;  // output bytes rendered before the cut
  std::uint32_t cut_to;       // the file's new size
};

TEST(FileChanges, FileCutShorterWhileOpen) {
  const Bytes data = test::SeededBytes(150000, 8);
  const CutCase cases[] = {
      {"raw 16-bit, inside what was read ahead", 0x01, 2, 10000, 28 + 40000},
      {"raw 8-bit, past what was read ahead", 0x00, 4096, 100000, 28 + 120000},
      {"raw 8-bit, behind the position", 0x00, 4096, 100000, 28 + 5000},
      {"raw 8-bit, into the header", 0x00, 1, 3, 10},
      {"compressed, ahead of the position", 0x02, 1024, 4 * 7680, 28 + 100000},
      {"compressed, behind the position", 0x02, 1024, 4 * 20000, 28 + 5000},
      {"compressed, to nothing", 0x02, 1024, 4096, 0},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool compressed = (c.flags & 0x02) != 0;
    const std::string path = dir.Write("cut.opx", test::MakeStream(c.flags, 0, data));
    const Bytes expected = compressed ? test::DecodeAll(data) : data;
    PcmStream stream;
    StreamInfo info{};
    ASSERT_TRUE(stream.Open(path.c_str(), &info));
    Bytes played(c.play_before);
    ASSERT_EQ(stream.Render(played.data(), c.play_before), c.play_before);

    const bool cut = CutByAnotherWriter(path, c.cut_to);
#if defined(_WIN32)
    EXPECT_FALSE(cut) << "the stream shares its file for reading only";
#else
    EXPECT_TRUE(cut);
#endif
    const Bytes rest = PlayToEnd(stream, c.block, expected.size());
    played.insert(played.end(), rest.begin(), rest.end());
    // Every byte delivered is the one that stood at its place, and nothing
    // still in the file is left out.
    ASSERT_LE(played.size(), expected.size());
    EXPECT_TRUE(std::equal(played.begin(), played.end(), expected.begin()));
    const std::size_t data_left = cut ? std::max<std::size_t>(c.cut_to, 28) - 28 : data.size();
    const std::size_t output_left = compressed ? 4 * data_left : data_left;
    EXPECT_GE(played.size(), output_left) << "stopped before the file's end";

    // From the beginning again it plays exactly what the file holds now.
    EXPECT_EQ(SeekToMillisecond(stream, 0), 0u);
    const Bytes again = PlayToEnd(stream, c.block, expected.size());
    const Bytes now(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data_left));
    EXPECT_EQ(again, compressed ? test::DecodeAll(now) : now);
    if (compressed) {
      EXPECT_EQ(stream.decoder(), test::StateAt(now, now.size()));
    }
    // A seek past the new end stands there and delivers nothing.
    EXPECT_EQ(SeekToMillisecond(stream, 60000), 60000u);
    std::uint8_t out[1024];
    EXPECT_EQ(stream.Render(out, sizeof out), 0u);
  }
}

// A stream that has played its whole file, so that its seek table holds
// states up to the end, then another program cuts the file: every seek and
// render after it is exactly the model's, which keeps no table and decodes
// again from the first data byte. Seeks land before the cut, on it, past it
// onto positions whose states were recorded, and back again.
TEST(FileChanges, SeeksAfterACutUseNoStatePastTheEnd) {
  const reference::FileBytes file = test::MakeStream(0x02, 0, test::SeededBytes(100000, 12));
  // 16000 Hz: eight stored bytes a millisecond.
  const std::uint32_t seeks_ms[] = {5000, 3000, 3749, 3750, 3751, 12000, 0, 625, 11000, 626, 4000};
  for (const std::size_t cut_to : {std::size_t{28 + 30000}, std::size_t{28 + 5000}, std::size_t{10}}) {
    SCOPED_TRACE(testing::Message() << "cut to " << cut_to);
    test::TempDir dir;
    reference::LockstepFiles files(dir.path().string());
    ASSERT_TRUE(files.Write("cut.opx", file));
    // A distance of 1000 bytes records a state every 125 ms, on the seeks'
    // targets as well as between them.
    reference::LockstepStream stream(files, 1000);
    ASSERT_EQ(stream.Open("cut.opx"), "");
    do {
      ASSERT_EQ(stream.Render(65536), "");
    } while (stream.last_render() != 0);
    ASSERT_EQ(stream.product().seek_table().count(), 101u);

    const bool cut = files.Cut("cut.opx", cut_to);
#if defined(_WIN32)
    EXPECT_FALSE(cut) << "the stream shares its file for reading only";
#else
    EXPECT_TRUE(cut);
#endif
    for (const std::uint32_t ms : seeks_ms) {
      ASSERT_EQ(stream.SetPosition(ms), "") << "seek to " << ms;
      ASSERT_EQ(stream.Render(4096), "") << "render after the seek to " << ms;
    }
    ASSERT_EQ(stream.Close(), "");
  }
}

// After the name is gone the stream plays on from its open file, seeks
// included, exactly as the model says; a new open of the name fails. Windows
// refuses the removal while the stream holds the file.
TEST(FileChanges, FileRemovedWhileOpen) {
  for (const std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    test::TempDir dir;
    reference::LockstepFiles files(dir.path().string());
    ASSERT_TRUE(files.Write("removed.opx", test::MakeStream(flags, 0, test::SeededBytes(100000, 9))));
    reference::LockstepStream stream(files);
    ASSERT_EQ(stream.Open("removed.opx"), "");
    ASSERT_EQ(stream.Render(5000), "");

    const bool removed = files.Remove("removed.opx");
#if defined(_WIN32)
    EXPECT_FALSE(removed);
#else
    EXPECT_TRUE(removed);
#endif
    reference::LockstepStream late(files);
    EXPECT_EQ(late.Open("removed.opx"), "");
    EXPECT_EQ(late.model().is_open(), !removed);

    for (const std::uint32_t ms : {2000u, 100u, 3000u, 0u}) {
      ASSERT_EQ(stream.SetPosition(ms), "");
      ASSERT_EQ(stream.Render(4096), "");
    }
    do {
      ASSERT_EQ(stream.Render(70000), "");
    } while (stream.last_render() != 0);
    ASSERT_EQ(stream.Close(), "");
  }
}

}  // namespace
}  // namespace opx
