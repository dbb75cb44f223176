// The files of a batch, converted one after another: a file that fails has
// said why and the rest still run; an interruption stops the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/progress.h"

namespace opx::tool {

enum class FileOutcome { kDone, kFailed, kInterrupted };

// Calls `convert(input, progress, index, count)` for each file, `index` from
// 1. Returns 0 when every file was done, kExitFailure when any failed, and
// kInterruptedExitStatus, with a line on stderr, after an interruption.
int ConvertEach(const std::vector<std::string>& files,
                const std::function<FileOutcome(const std::string& input, Progress& progress,
                                                std::uint32_t index, std::uint32_t count)>& convert);

}  // namespace opx::tool
