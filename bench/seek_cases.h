// Seeks in an hour of 44.1 kHz compressed audio, with the stream's table of
// decoder states and without one, timed side by side in one run.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/cases.h"

namespace opx::bench {

// Adds the seek cases over the hour's stream file at `hour_path`: through
// the record of the built module file (the table), and on a stream that
// keeps no table (the way every backward seek went before it).
void AddSeekTableCases(std::vector<Case>& cases, const std::string& hour_path);

// The seek cases' figures as a table (one "seek-row" line per target), from
// each case's time per unit; rows whose cases did not run are left out.
void PrintSeekFigures(std::FILE* out, const std::map<std::string, double>& ns_per_unit);

}  // namespace opx::bench
