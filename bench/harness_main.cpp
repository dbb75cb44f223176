// The benchmark binary where Google Benchmark is not available (the 32-bit
// Windows build): the same cases, timed by a small harness, and the same
// summary. Repetitions are interleaved, every case once per round, so that a
// drift of the machine's speed touches every case alike; each case's figure
// is the median of its rounds.
//
//   opx_bench [--filter=TEXT] [--repetitions=N] [--min_time=SECONDS]
//
// --filter keeps the cases whose name contains TEXT; --min_time is the
// length of one repetition of one case.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/cases.h"
#include "bench/summary.h"

#if defined(_WIN32)
#include "platform/file_api.h"
#else
#include <chrono>
#endif

namespace {

using opx::bench::Case;

double NowSeconds() {
#if defined(_WIN32)
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
#else
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

struct Options {
  std::string filter;
  int repetitions = 7;
  double min_time = 0.2;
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
    } else {
      std::fprintf(stderr,
                   "unknown option %s\nusage: %s [--filter=TEXT] [--repetitions=N] [--min_time=SECONDS]\n",
                   argv[i], argv[0]);
      return false;
    }
  }
  return true;
}

// Operations per repetition, so that one lasts about `min_time`.
long Calibrate(const Case& c, double min_time) {
  long count = 1;
  for (;;) {
    const double start = NowSeconds();
    for (long i = 0; i < count; ++i) c.op();
    const double elapsed = NowSeconds() - start;
    if (elapsed >= min_time / 4 || count >= (1L << 30)) {
      const double per_op = elapsed / static_cast<double>(count);
      return std::max(1L, static_cast<long>(min_time / std::max(per_op, 1e-12)));
    }
    count *= 4;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 1;

  opx::bench::Fixture fixture;
  std::vector<Case> cases;
  for (Case& c : fixture.MakeCases()) {
    if (c.name.find(options.filter) != std::string::npos) cases.push_back(std::move(c));
  }

  std::vector<long> counts;
  for (const Case& c : cases)
    counts.push_back(Calibrate(c, c.slow ? options.min_time * 2 : options.min_time));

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
  opx::bench::PrintSummary(stdout, ns_per_unit, fixture.MeasureSeekMemory());
  return 0;
}
