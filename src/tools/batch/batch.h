// The files of a batch, converted one after another or several at a time:
// a file that fails has said why and the rest still run; an interruption
// stops the batch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/batch/progress.h"

namespace opx::tool {

// One input and the output it becomes ("-" for standard output).
struct BatchItem {
  std::string input;
  std::string output;
};

// kInterruptedReported: interrupted, and the conversion has said what it left.
enum class FileOutcome { kDone, kFailed, kInterrupted, kInterruptedReported };

// Converts one item; `index` counts from 1 to `count`.
using ConvertFunction = std::function<FileOutcome(const BatchItem& item, Progress& progress,
                                                  std::uint32_t index, std::uint32_t count)>;

// First refuses, with one line each, every item whose output an earlier item
// of the batch already writes; then converts each other item, on up to `jobs`
// threads at once (see ConvertInParallel) when there are several. Returns 0
// when every item was done, kExitFailure when any failed or was refused, and
// InterruptedExitStatus(), with a line on stderr, after an interruption.
int ConvertEach(const std::vector<BatchItem>& items, std::uint32_t jobs, const ConvertFunction& convert);

}  // namespace opx::tool
