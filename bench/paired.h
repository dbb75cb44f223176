// Ratios of two cases' times measured side by side. On a shared machine the
// speed drifts by several percent within seconds, more than a kernel's
// distance from its floor; timed in alternation, both cases see the same
// drift and their ratio keeps to a percent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench/cases.h"

namespace opx::bench {

// How many operations of `c` take about `seconds`.
long OpsFor(const Case& c, double seconds);

// For every decoder case (Decode, Skip) that has a floor over the same data
// and block size, its time over the floor's, keyed by the case's name. Each
// of `rounds` rounds times the floor, the case and the floor again, for about
// `slice` seconds each; the ratio is the median over the rounds of the case
// against the mean of its two floors.
std::map<std::string, double> MeasureFloorRatios(const std::vector<Case>& cases, int rounds, double slice);

}  // namespace opx::bench
