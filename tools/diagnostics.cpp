/*
 * Builds the tool's messages, handing a file's error to EmitMessage and printing a usage error
 * straight to standard error.
 */
#include "tools/diagnostics.h"

#include <cstdio>

#include "tools/commands.h"
#include "tools/ordered_messages.h"

namespace opx::tool {

void ReportFileError(const std::string& path, const std::string& reason) {
  EmitMessage(MessageStream::kError, "opxdec: " + path + ": " + reason + "\n");
}

int ReportUsageError(const std::string& message) {
  std::fprintf(stderr, "opxdec: %s\nRun with --help for more information.\n", message.c_str());
  return kExitUsage;
}

}  // namespace opx::tool
