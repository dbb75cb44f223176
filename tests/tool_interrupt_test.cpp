// A second request to stop, which ends the process at once: the temporary
// files of the outputs under way go first. Each case runs in a child
// process, which the request ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/files/output_file.h"
#include "tools/process/interrupt.h"

namespace opx::tool {
namespace {

// In the child: outputs under way, then two requests. Returns only if the
// second did not end the process.
void WriteThenRequestTwice(const std::filesystem::path& folder, int first, int second) {
  CatchInterrupts();
  OutputFile outputs[3];
  std::string error;
  for (int i = 0; i < 3; ++i) {
    if (!outputs[i].Create((folder / ("out-" + std::to_string(i) + ".wav")).string(), false, error) ||
        !outputs[i].Write("RIFF", 4, error))
      std::_Exit(90);
  }
  std::raise(first);
  if (!Interrupted()) std::_Exit(91);
  std::raise(second);
  std::_Exit(92);
}

TEST(SecondRequest, RemovesTheTemporaryFilesAndEndsWithItsStatus) {
  struct Case {
    int first;
    int second;
    int status;
  };
  for (const Case& c : {Case{SIGINT, SIGINT, 130}, Case{SIGTERM, SIGTERM, 143}, Case{SIGTERM, SIGINT, 130}}) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    std::string pattern = (std::filesystem::temp_directory_path() / "opx-interrupt-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) WriteThenRequestTwice(folder, c.first, c.second);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.status);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    std::filesystem::remove_all(folder);
  }
}

}  // namespace
}  // namespace opx::tool
