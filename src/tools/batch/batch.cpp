/*
 * Settles clashing outputs before anything is converted, then runs the remaining items here in
 * order or hands them to ConvertInParallel. The exit status builds up across both steps. A refusal
 * or failure leaves kExitFailure standing while later items still run, and an interruption
 * replaces it.
 */
#include "tools/batch/batch.h"

#include "tools/batch/diagnostics.h"
#include "tools/batch/parallel_batch.h"
#include "tools/files/output_collisions.h"
#include "tools/process/exit_status.h"
#include "tools/process/interrupt.h"

namespace opx::tool {

int ConvertEach(const std::vector<BatchItem>& items, std::uint32_t jobs, const ConvertFunction& convert) {
  int status = 0;
  std::vector<std::string> outputs;
  outputs.reserve(items.size());
  for (const BatchItem& item : items) outputs.push_back(item.output);
  const auto collisions = FindOutputCollisions(outputs);
  std::vector<BatchItem> accepted;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (const auto first = collisions[i]) {
      ReportFileError(items[i].input, items[i].output + " is also the output of " + items[*first].input);
      status = kExitFailure;
    } else {
      // Only accepted items are numbered: with one of three refused, convert sees index 1 and 2 of
      // count 2.
      accepted.push_back(items[i]);
    }
  }

  if (jobs > 1 && accepted.size() > 1) {
    const int converted = ConvertInParallel(accepted, jobs, convert);
    // A nonzero result wins, so an interruption is not masked by an earlier refusal; a zero one
    // gives way to the refusal's kExitFailure.
    return converted != 0 ? converted : status;
  }
  Progress progress;
  const auto count = static_cast<std::uint32_t>(accepted.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    const FileOutcome outcome = convert(accepted[i], progress, i + 1, count);
    // An input's lines on standard output come before the next input's on
    // standard error; a refusal is said at once, with its reason.
    if (!FlushStandardOutput()) status = kExitFailure;
    if (outcome == FileOutcome::kInterrupted || outcome == FileOutcome::kInterruptedReported) {
      progress.Finish();
      if (outcome == FileOutcome::kInterrupted)
        ReportFileError(accepted[i].input, "interrupted; no output written");
      return InterruptedExitStatus();
    }
    if (outcome == FileOutcome::kFailed) status = kExitFailure;
  }
  return status;
}

}  // namespace opx::tool
