#include "tools/diagnostics.h"

#include <cstdio>

#include "tools/commands.h"

namespace opx::tool {

void ReportFileError(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "opxdec: %s: %s\n", path.c_str(), reason.c_str());
}

int ReportUsageError(const std::string& message) {
  std::fprintf(stderr, "opxdec: %s\nRun with --help for more information.\n", message.c_str());
  return kExitUsage;
}

}  // namespace opx::tool
