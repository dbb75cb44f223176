// The tool's messages on standard error: one line each, naming the file.
#pragma once

#include <string>

namespace opx::tool {

// "opxdec: PATH: REASON"
void ReportFileError(const std::string& path, const std::string& reason);

// Flushes standard output. When that fails, or an earlier write to it failed
// (a full disk, /dev/full), says so in one line ("opxdec: standard output:
// cannot write: REASON"), clears the error so that it is said once, and
// returns false.
bool FlushStandardOutput();

// "opxdec: MESSAGE" and a hint at --help; returns kExitUsage.
int ReportUsageError(const std::string& message);

}  // namespace opx::tool
