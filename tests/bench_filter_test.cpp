/*
 * Runs patterns through CaseFilter::Parse and compares the benchmark names each filter keeps with
 * a hand-written list, then checks that malformed expressions give no filter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/case_filter.h"

namespace opx::bench {
namespace {

// Names as the benchmark binary gives its cases.
const std::vector<std::string> kNames = {"Floor/random/256",       "Decode/random/256", "Decode/signal/65536",
                                         "PlainDecode/random/256", "Skip/random/65536", "Play/raw8",
                                         "SeekNoTable/0:01"};

std::vector<std::string> Kept(const std::string& pattern) {
  const auto filter = CaseFilter::Parse(pattern);
  EXPECT_TRUE(filter.has_value()) << pattern;
  std::vector<std::string> kept;
  // EXPECT_TRUE records a failure without leaving the function, so this return keeps the loop from
  // dereferencing an empty filter.
  if (!filter) return kept;
  // Kept names stay in kNames order, and the vector comparison depends on it: each row must list
  // its names in that order.
  for (const std::string& name : kNames) {
    if (filter->Keeps(name)) kept.push_back(name);
  }
  return kept;
}

// The patterns a run is narrowed with, each kept as Google Benchmark's
// --benchmark_filter keeps it: a search for a regular expression.
TEST(CaseFilterTest, KeepsWhatGoogleBenchmarksFilterKeeps) {
  struct Row {
    const char* pattern;
    std::vector<std::string> kept;
  };
  // No name contains "all", yet it keeps every one; a leading minus inverts the whole alternation,
  // so "-Decode|Seek" drops four of the seven names.
  const std::vector<Row> rows = {
      {"", kNames},
      {"all", kNames},
      {"Play", {"Play/raw8"}},
      {"^Decode/", {"Decode/random/256", "Decode/signal/65536"}},
      {"Decode/", {"Decode/random/256", "Decode/signal/65536", "PlainDecode/random/256"}},
      {"/256$", {"Floor/random/256", "Decode/random/256", "PlainDecode/random/256"}},
      {"^(Floor|Skip)/random", {"Floor/random/256", "Skip/random/65536"}},
      {"-Decode|Seek", {"Floor/random/256", "Skip/random/65536", "Play/raw8"}},
      {"Decode/.*/65536", {"Decode/signal/65536"}},
  };
  for (const Row& row : rows) EXPECT_EQ(Kept(row.pattern), row.kept) << row.pattern;
}

TEST(CaseFilterTest, RefusesWhatIsNoRegularExpression) {
  // The last pattern shows that the expression after a minus must be well formed too.
  for (const char* pattern : {"Decode(", "[random", "-Seek("})
    EXPECT_FALSE(CaseFilter::Parse(pattern)) << pattern;
}

}  // namespace
}  // namespace opx::bench
