/*
 * Finds by trial how many operations fill a time slice, then compares cases with their floors
 * using those counts. MeasureFloorRatios pairs the cases by name and asks OpsFor for both counts
 * once, before the rounds. TimeOps then times each batch, and the rounds reduce to one median per
 * case.
 */
#include "bench/paired.h"

#include <algorithm>

#include "bench/clock.h"

namespace opx::bench {
namespace {

double TimeOps(const Case& c, long count) {
  const double start = NowSeconds();
  for (long i = 0; i < count; ++i) c.op();
  return NowSeconds() - start;
}

}  // namespace

long OpsFor(const Case& c, double seconds) {
  // For 0.02 s and an operation of 1 µs, the trials grow to 16384 operations, the first past 5 ms,
  // and the result is 20000.
  for (long count = 1;; count *= 4) {
    const double elapsed = TimeOps(c, count);
    if (elapsed >= seconds / 4 || count >= (1L << 30)) {
      // The lower bound keeps a trial the clock saw as zero from dividing by zero.
      const double per_op = std::max(elapsed / static_cast<double>(count), 1e-12);
      return std::max(1L, static_cast<long>(seconds / per_op));
    }
  }
}

std::map<std::string, double> MeasureFloorRatios(const std::vector<Case>& cases, int rounds, double slice) {
  std::map<std::string, const Case*> by_name;
  for (const Case& c : cases) by_name[c.name] = &c;
  std::map<std::string, double> ratios;
  if (rounds <= 0) return ratios;  // no median of no rounds
  for (const Case& c : cases) {
    const bool decoder = c.name.rfind("Decode/", 0) == 0 || c.name.rfind("Skip/", 0) == 0;
    // "Decode/x" and "Skip/x" both look up "Floor/x".
    const auto floor = by_name.find("Floor" + c.name.substr(c.name.find('/')));
    if (!decoder || floor == by_name.end()) continue;
    const long ops = OpsFor(c, slice);
    const long floor_ops = OpsFor(*floor->second, slice);
    std::vector<double> round_ratios;
    for (int round = 0; round < rounds; ++round) {
      const double before = TimeOps(*floor->second, floor_ops) / static_cast<double>(floor_ops);
      const double time = TimeOps(c, ops) / static_cast<double>(ops);
      const double after = TimeOps(*floor->second, floor_ops) / static_cast<double>(floor_ops);
      // Floors of 1.0 and 1.2 around a case of 2.2 give 2.0, so steady drift cancels.
      round_ratios.push_back(2 * time / (before + after));
    }
    std::nth_element(round_ratios.begin(), round_ratios.begin() + rounds / 2, round_ratios.end());
    ratios[c.name] = round_ratios[static_cast<std::size_t>(rounds / 2)];
  }
  return ratios;
}

}  // namespace opx::bench
