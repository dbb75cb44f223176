/*
 * Builds the tool's error lines: those about a file go through EmitMessage, so a capturing thread
 * holds them back, while usage errors go straight to standard error.
 */
#include "tools/batch/diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/batch/ordered_messages.h"
#include "tools/process/exit_status.h"

namespace opx::tool {

void ReportFileError(const std::string& path, const std::string& reason) {
  EmitMessage(MessageStream::kError, "opxdec: " + path + ": " + reason + "\n");
}

bool FlushStandardOutput() {
  errno = 0;
  const bool flush_failed = std::fflush(stdout) != 0;
  // Saved before later calls can change it. It explains only a failed flush; an earlier failed
  // write is known just by the stream's error flag, so its line gives no reason.
  const int error = errno;
  if (!flush_failed && !std::ferror(stdout)) return true;
  std::clearerr(stdout);
  ReportFileError("standard output",
                  std::string("cannot write") +
                      (flush_failed && error != 0 ? ": " + std::string(std::strerror(error)) : ""));
  return false;
}

int ReportUsageError(const std::string& message) {
  std::fprintf(stderr, "opxdec: %s\nRun with --help for more information.\n", message.c_str());
  return kExitUsage;
}

}  // namespace opx::tool
