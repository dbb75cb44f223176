// The tool's messages on standard error: one line each, naming the file.
#pragma once

#include <string>

namespace opx::tool {

// "opxdec: PATH: REASON"
void ReportFileError(const std::string& path, const std::string& reason);

// "opxdec: MESSAGE" and a hint at --help; returns kExitUsage.
int ReportUsageError(const std::string& message);

}  // namespace opx::tool
