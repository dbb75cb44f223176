// The benchmark binary where Google Benchmark is not available (the 32-bit
// Windows build): the same cases, timed by a small harness, and the same
// summary. Repetitions are interleaved, every case once per round, so that a
// drift of the machine's speed touches every case alike; each case's figure
// is the median of its rounds.
//
//   opx_bench [--filter=REGEX] [--repetitions=N] [--min_time=SECONDS] [--floor_rounds=N]
//
// --filter keeps the cases that Google Benchmark's --benchmark_filter would
// (bench/case_filter.h); --min_time is the
// length of one repetition of one case; --floor_rounds, the rounds of the
// side-by-side measurement against the floor (0 leaves it out).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/case_filter.h"
#include "bench/cases.h"
#include "bench/clock.h"
#include "bench/paired.h"
#include "bench/summary.h"

namespace {

using opx::bench::Case;
using opx::bench::NowSeconds;

struct Options {
  std::string filter;
  int repetitions = 7;
  double min_time = 0.2;
  int floor_rounds = 101;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* prefix) -> const char* {
      const std::size_t length = std::strlen(prefix);
      return arg.compare(0, length, prefix) == 0 ? argv[i] + length : nullptr;
    };
    if (const char* text = value("--filter=")) {
      options.filter = text;
    } else if (const char* count = value("--repetitions=")) {
      options.repetitions = std::max(1, std::atoi(count));
    } else if (const char* seconds = value("--min_time=")) {
      options.min_time = std::atof(seconds);
    } else if (const char* rounds = value("--floor_rounds=")) {
      options.floor_rounds = std::max(0, std::atoi(rounds));
    } else {
      std::fprintf(stderr,
                   "unknown option %s\nusage: %s [--filter=REGEX] [--repetitions=N] [--min_time=SECONDS]\n",
                   argv[i], argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 1;

  const auto filter = opx::bench::CaseFilter::Parse(options.filter);
  if (!filter) {
    std::fprintf(stderr, "--filter=%s: not a regular expression\n", options.filter.c_str());
    return 1;
  }

  opx::bench::Fixture fixture;
  std::vector<Case> cases;
  for (Case& c : fixture.MakeCases()) {
    if (filter->Keeps(c.name)) cases.push_back(std::move(c));
  }

  std::vector<long> counts;
  for (const Case& c : cases) counts.push_back(opx::bench::OpsFor(c, options.min_time));

  std::vector<std::vector<double>> samples(cases.size());
  for (int round = 0; round < options.repetitions; ++round) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const double start = NowSeconds();
      for (long i = 0; i < counts[k]; ++i) cases[k].op();
      const double elapsed = NowSeconds() - start;
      samples[k].push_back(elapsed * 1e9 / static_cast<double>(counts[k]) / cases[k].units_per_op);
    }
  }

  std::map<std::string, double> ns_per_unit;
  std::printf("%-36s %14s %14s  unit (%d repetitions)\n", "case", "median ns", "min ns", options.repetitions);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::vector<double>& times = samples[k];
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    ns_per_unit[cases[k].name] = median;
    std::printf("%-36s %14.3f %14.3f  per %s\n", cases[k].name.c_str(), median, times.front(),
                cases[k].unit.c_str());
  }
  const auto floor_ratios = opx::bench::MeasureFloorRatios(cases, options.floor_rounds, 0.004);
  opx::bench::PrintSummary(stdout, ns_per_unit, floor_ratios, fixture.MeasureSeekMemory());
  return 0;
}
