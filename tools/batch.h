// The files of a batch, converted one after another or several at a time:
// a file that fails has said why and the rest still run; an interruption
// stops the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/progress.h"

namespace opx::tool {

enum class FileOutcome { kDone, kFailed, kInterrupted };

// Converts one input; `index` counts from 1 to `count`.
using ConvertFunction = std::function<FileOutcome(const std::string& input, Progress& progress,
                                                  std::uint32_t index, std::uint32_t count)>;

// Calls `convert` for each file, on up to `jobs` threads at once (see
// ConvertInParallel) when there are several files. Returns 0 when every file
// was done, kExitFailure when any failed, and InterruptedExitStatus(), with
// a line on stderr, after an interruption.
int ConvertEach(const std::vector<std::string>& files, std::uint32_t jobs, const ConvertFunction& convert);

}  // namespace opx::tool
