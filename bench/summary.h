// The figures the benchmarks exist for, worked out from the cases' times and
// printed as one table, whichever driver timed them.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/cases.h"

namespace opx::bench {

// `ns_per_unit` maps each case's name to its time per unit (the median of
// its repetitions), `floor_ratios` each decoder case to its time over the
// floor's measured side by side (MeasureFloorRatios). Rows whose cases did
// not run are left out.
void PrintSummary(std::FILE* out, const std::map<std::string, double>& ns_per_unit,
                  const std::map<std::string, double>& floor_ratios, const std::vector<SeekMemory>& memory);

}  // namespace opx::bench
