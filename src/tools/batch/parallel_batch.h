// A batch converted on several threads, which prints and ends as the same
// batch converted one file after another would: each input's lines appear
// once every earlier input's have, in the order of the inputs, and the exit
// status is the same. One progress bar shows the whole batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/batch/batch.h"

namespace opx::tool {

// The number of processors, at least 1.
std::uint32_t DefaultJobs();

// Converts the items on up to `jobs` threads, the calling one among them;
// each thread takes the next input not yet started. `convert` must be safe
// to call from several threads at once. After an interruption no further
// input starts; each input it stopped is named with "interrupted; no output
// written" in its place among the lines, and the result is
// InterruptedExitStatus(). Otherwise as ConvertEach.
int ConvertInParallel(const std::vector<BatchItem>& items, std::uint32_t jobs,
                      const ConvertFunction& convert);

}  // namespace opx::tool
