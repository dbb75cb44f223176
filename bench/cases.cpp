/*
 * Gathers the cases by letting each group append its own to one list. Some keep pointers into the
 * fixture's buffers, so they must not run after it is gone.
 */
#include "bench/cases.h"

#include "bench/case_groups.h"
#include "bench/seek_cases.h"

namespace opx::bench {

std::vector<Case> Fixture::MakeCases() {
  std::vector<Case> cases;
  AddDecodeCases(cases, *files_);
  AddPlayCases(cases, *files_);
  AddSeekCases(cases, *files_);
  AddSeekTableCases(cases, files_->hour);
  return cases;
}

std::vector<SeekMemory> Fixture::MeasureSeekMemory() { return MeasureHourSeekMemory(*files_); }

}  // namespace opx::bench
