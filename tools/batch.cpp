/*
 * Runs one conversion per file, in parallel when both the job count and the list exceed one,
 * otherwise in order on the calling thread with one shared Progress. A failure only marks the
 * final status, while an interruption ends the loop at once.
 */
#include "tools/batch.h"

#include "tools/commands.h"
#include "tools/diagnostics.h"
#include "tools/interrupt.h"
#include "tools/parallel_batch.h"

namespace opx::tool {

int ConvertEach(const std::vector<std::string>& files, std::uint32_t jobs, const ConvertFunction& convert) {
  if (jobs > 1 && files.size() > 1) return ConvertInParallel(files, jobs, convert);
  Progress progress;
  int status = 0;
  const auto count = static_cast<std::uint32_t>(files.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const FileOutcome outcome = convert(files[i], progress, i + 1, count);
    if (outcome == FileOutcome::kInterrupted) {
      progress.Finish();
      ReportFileError(files[i], "interrupted; no output written");
      return InterruptedExitStatus();
    }
    if (outcome == FileOutcome::kFailed) status = kExitFailure;
  }
  return status;
}

}  // namespace opx::tool
