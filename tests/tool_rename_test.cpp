// The commit of a finished output onto filesystems that cannot refuse to
// replace in one call (FAT, exFAT, many network and FUSE mounts), with stand-ins
// for the call that fail as those filesystems do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/files/rename_into_place.h"

namespace opx::tool {
namespace {

// The fixture has the same name as the function under test, so the tests must call the function by
// its qualified name; the bare name would find the class.
class RenameIntoPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "opx-rename-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer, and folder_ is set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& name, const std::string& contents) const {
    const std::string path = (folder_ / name).string();
    // The stream is a temporary that closes at the end of this statement, so the contents are in
    // the file before a caller renames it.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }
  static std::string Read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(file), {}};
  }

  std::filesystem::path folder_;
};

// Gives each errno value a function of its own that fails as a system call does, with -1 and errno
// set, and touches neither path.
template <int kError>
int FailsWith(const char*, const char*) {
  errno = kError;
  return -1;
}

TEST_F(RenameIntoPlace, FallsBackToACheckedRenameWhereTheFilesystemCannotRefuseToReplace) {
  for (const RenameNoReplaceCall call :
       {&FailsWith<EPERM>, &FailsWith<ENOTSUP>, &FailsWith<EINVAL>, &FailsWith<ENOSYS>}) {
    const std::string from = Write("temporary", "new");
    const std::string to = (folder_ / "final.wav").string();
    // The round before left its final.wav here, which would make the first rename of this one be
    // refused.
    std::filesystem::remove(to);
    std::string error;
    EXPECT_TRUE(opx::tool::RenameIntoPlace(from, to, false, error, call)) << error;
    EXPECT_EQ(Read(to), "new");
    EXPECT_FALSE(std::filesystem::exists(from));

    // The fallback still refuses an existing file and leaves both as they were.
    const std::string again = Write("temporary", "newer");
    // The first rename moved the temporary file away, so it was written anew with other contents
    // to show which file ends up where.
    EXPECT_FALSE(opx::tool::RenameIntoPlace(again, to, false, error, call));
    EXPECT_EQ(error, "already exists (--force replaces it)");
    EXPECT_EQ(Read(to), "new");
    EXPECT_EQ(Read(again), "newer");
  }
}

TEST_F(RenameIntoPlace, OtherFailuresAreReportedAndLeaveTheTemporaryFile) {
  const std::string from = Write("temporary", "new");
  const std::string to = (folder_ / "final.wav").string();
  std::string error;
  // EXDEV does not say that the no-replace call is unsupported, so no fallback is expected, only
  // the system's reason in the error.
  EXPECT_FALSE(opx::tool::RenameIntoPlace(from, to, false, error, &FailsWith<EXDEV>));
  EXPECT_EQ(error, std::string("cannot rename into place: ") + std::strerror(EXDEV));
  EXPECT_EQ(Read(from), "new");
  EXPECT_FALSE(std::filesystem::exists(to));
}

TEST_F(RenameIntoPlace, TheSystemCallRefusesAnExistingFileAndForceReplacesIt) {
  const std::string to = Write("final.wav", "old");
  const std::string from = Write("temporary", "new");
  std::string error;
  EXPECT_FALSE(opx::tool::RenameIntoPlace(from, to, false, error));
  EXPECT_EQ(error, "already exists (--force replaces it)");
  EXPECT_EQ(Read(to), "old");
  // The refused attempt left the source in place, so the same path can be renamed again.
  EXPECT_TRUE(opx::tool::RenameIntoPlace(from, to, true, error)) << error;
  EXPECT_EQ(Read(to), "new");
  // A link as the target counts as existing, even one that leads nowhere.
  const std::string link = (folder_ / "link.wav").string();
  std::filesystem::create_symlink(folder_ / "nowhere", link);
  const std::string next = Write("temporary", "next");
  // The failing call forces the fallback, whose check must look at the link itself: a check that
  // follows links would find nothing at the target.
  EXPECT_FALSE(opx::tool::RenameIntoPlace(next, link, false, error, &FailsWith<EPERM>));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

}  // namespace
}  // namespace opx::tool
