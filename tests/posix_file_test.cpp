// The POSIX stand-in for the Windows file calls, held to the contract that
// the stream relies on and that Windows itself keeps: moves from each origin
// that report the new position and refuse what Windows refuses without
// moving, reads that gather short reads into one, and the 4 GiB edge of a
// file pointer without its high word.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/file_api.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

class PosixFile : public testing::Test {
 protected:
  HANDLE Open(const std::string& path) {
    file_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file_, INVALID_HANDLE_VALUE) << path;
    return file_;
  }
  void TearDown() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  DWORD Position() { return SetFilePointer(file_, 0, nullptr, FILE_CURRENT); }

  test::TempDir dir_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

TEST_F(PosixFile, MovesFromEachOriginAndRefusesAMoveBeforeTheStart) {
  Open(dir_.Write("f", test::SeededBytes(1000, 1)));
  struct Move {
    LONG distance;
    DWORD method;
    DWORD expected;  // INVALID_SET_FILE_POINTER: refused, the position stays
  };
  const Move moves[] = {
      {100, FILE_BEGIN, 100},
      {50, FILE_CURRENT, 150},
      {-150, FILE_CURRENT, 0},
      {-1, FILE_CURRENT, INVALID_SET_FILE_POINTER},
      {-10, FILE_END, 990},
      {5000, FILE_END, 6000},
      {-1, FILE_BEGIN, INVALID_SET_FILE_POINTER},
      {-7000, FILE_END, INVALID_SET_FILE_POINTER},
      {0, FILE_END, 1000},
  };
  DWORD position = 0;
  for (const Move& move : moves) {
    SCOPED_TRACE(testing::Message() << move.distance << " from " << move.method);
    EXPECT_EQ(SetFilePointer(file_, move.distance, nullptr, move.method), move.expected);
    if (move.expected != INVALID_SET_FILE_POINTER) position = move.expected;
    EXPECT_EQ(Position(), position);
  }
  EXPECT_EQ(SetFilePointer(file_, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(INVALID_HANDLE_VALUE, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
}

TEST_F(PosixFile, ReadsRunToTheCountOrTheEndAndAfterTheEndBringNothing) {
  const Bytes contents = test::SeededBytes(1000, 2);
  Open(dir_.Write("f", contents));
  Bytes buffer(600);
  DWORD read = 12345;
  ASSERT_TRUE(ReadFile(file_, buffer.data(), 600, &read, nullptr));
  EXPECT_EQ(read, 600u);
  ASSERT_TRUE(ReadFile(file_, buffer.data(), 600, &read, nullptr));
  ASSERT_EQ(read, 400u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 400), Bytes(contents.begin() + 600, contents.end()));
  ASSERT_TRUE(ReadFile(file_, buffer.data(), 600, &read, nullptr));
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer.data(), 600, &read, nullptr));
  EXPECT_EQ(read, 0u);
}

// A pipe hands over what its writer has written so far: each read of the
// system comes short, and the stand-in must go on until the count is met.
TEST_F(PosixFile, ShortReadsOfTheSystemMakeOneWholeRead) {
  const std::string pipe = (dir_.path() / "pipe").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const Bytes contents = test::SeededBytes(3000, 3);
  std::thread writer([&pipe, &contents] {
    FILE* out = std::fopen(pipe.c_str(), "wb");
    if (out == nullptr) return;
    for (std::size_t at = 0; at < contents.size(); at += 1000) {
      std::fwrite(contents.data() + at, 1, 1000, out);
      std::fflush(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fclose(out);
  });
  Open(pipe);
  Bytes buffer(3000);
  DWORD read = 0;
  const BOOL ok = ReadFile(file_, buffer.data(), 3000, &read, nullptr);
  writer.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(read, 3000u);
  EXPECT_EQ(buffer, contents);
}

// Windows refuses a move to 4 GiB or beyond when the caller takes no high
// word, since the result could not hold the position.
TEST_F(PosixFile, WithoutAHighWordAMoveToFourGiBOrBeyondIsRefused) {
  const std::string path = dir_.Write("large", test::SeededBytes(16, 4));
  std::filesystem::resize_file(path, k4GiB + 100);  // a hole; nothing is written
  Open(path);
  ASSERT_EQ(SetFilePointer(file_, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  ASSERT_EQ(SetFilePointer(file_, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  EXPECT_EQ(SetFilePointer(file_, 2, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Position(), 0xFFFFFFFEu);
  EXPECT_EQ(SetFilePointer(file_, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Position(), 0xFFFFFFFEu);

  LONG high = -1;  // with the low half: -50
  EXPECT_EQ(SetFilePointer(file_, -50, &high, FILE_END), 50u);
  EXPECT_EQ(high, 1);
  // Past 4 GiB, even the question where the pointer is cannot be answered without the high word.
  EXPECT_EQ(Position(), INVALID_SET_FILE_POINTER);
  high = 0;
  EXPECT_EQ(SetFilePointer(file_, 0, &high, FILE_CURRENT), 50u);
  EXPECT_EQ(high, 1);
}

}  // namespace
}  // namespace opx
