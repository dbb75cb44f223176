// The benchmark binary, timed by Google Benchmark. Takes Google Benchmark's
// own flags, and --floor_rounds=N for the side-by-side measurement against
// the floor (0 leaves it out); after the runs it prints the summary. With
// --benchmark_repetitions the summary uses each case's median.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/case_filter.h"
#include "bench/cases.h"
#include "bench/paired.h"
#include "bench/summary.h"

namespace {

using opx::bench::Case;

// Collects each case's time per unit while printing the runs as usual.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(const std::vector<Case>& cases) {
    for (const Case& c : cases) units_per_op_[c.name] = c.units_per_op;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.error_occurred || (run.run_type == Run::RT_Aggregate && !median)) continue;
      const std::string& name = run.run_name.function_name;
      const auto units = units_per_op_.find(name);
      if (units == units_per_op_.end()) continue;
      // A median, once there is one, stands for every repetition.
      if (!median && has_median_.count(name) != 0) continue;
      if (median) has_median_[name] = true;
      const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      ns_per_unit_[name] = ns / units->second;
    }
  }

  const std::map<std::string, double>& ns_per_unit() const { return ns_per_unit_; }

 private:
  std::map<std::string, double> units_per_op_;
  std::map<std::string, bool> has_median_;
  std::map<std::string, double> ns_per_unit_;
};

// Takes --floor_rounds=N out of the arguments, which Google Benchmark would refuse.
int TakeFloorRounds(int& argc, char** argv) {
  int rounds = 101;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    constexpr const char* kFlag = "--floor_rounds=";
    if (std::strncmp(argv[i], kFlag, std::strlen(kFlag)) == 0) {
      rounds = std::atoi(argv[i] + std::strlen(kFlag));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return rounds < 0 ? 0 : rounds;
}

}  // namespace

int main(int argc, char** argv) {
  const int floor_rounds = TakeFloorRounds(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // Google Benchmark filters what it runs; the same filter keeps the other
  // cases out of the side-by-side rounds, as the Windows harness does.
  const auto filter = opx::bench::CaseFilter::Parse(benchmark::GetBenchmarkFilter());
  if (!filter) {
    std::fprintf(stderr, "--benchmark_filter=%s: not a regular expression\n",
                 benchmark::GetBenchmarkFilter().c_str());
    return 1;
  }
  opx::bench::Fixture fixture;
  std::vector<Case> cases;
  for (Case& c : fixture.MakeCases()) {
    if (filter->Keeps(c.name)) cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    auto* registered = benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State& state) {
      for (auto _ : state) c.op();
      const double units = static_cast<double>(state.iterations()) * c.units_per_op;
      if (c.unit == "stored byte") {
        state.SetBytesProcessed(static_cast<std::int64_t>(units));
      } else if (c.unit == "second of audio") {
        state.counters["x_realtime"] = benchmark::Counter(units, benchmark::Counter::kIsRate);
      }
    });
    registered->Unit(c.slow ? benchmark::kMillisecond : benchmark::kMicrosecond);
  }

  SummaryReporter reporter(cases);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto floor_ratios = opx::bench::MeasureFloorRatios(cases, floor_rounds, 0.004);
  opx::bench::PrintSummary(stdout, reporter.ns_per_unit(), floor_ratios, fixture.MeasureSeekMemory());
  benchmark::Shutdown();
  return 0;
}
