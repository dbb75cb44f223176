// Which cases a run times, read from --filter (the Windows harness) or
// --benchmark_filter (Google Benchmark) the way Google Benchmark reads its
// own: a POSIX extended regular expression that a case's name contains
// somewhere (a search, not a whole match), the rest of the cases when it
// starts with '-', and every case when it is empty or "all". So one pattern
// picks the same cases under either driver.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <utility>

namespace opx::bench {

class CaseFilter {
 public:
  // Null when `pattern` is not a regular expression.
  static std::optional<CaseFilter> Parse(const std::string& pattern) {
    const bool negative = !pattern.empty() && pattern[0] == '-';
    const std::string body(pattern, negative ? 1 : 0);
    const bool everything = body.empty() || body == "all";
    try {
      return CaseFilter(std::regex(everything ? std::string(".") : body, std::regex::extended), negative);
    } catch (const std::regex_error&) {
      return std::nullopt;
    }
  }

  bool Keeps(const std::string& name) const { return std::regex_search(name, pattern_) != negative_; }

 private:
  CaseFilter(std::regex pattern, bool negative) : pattern_(std::move(pattern)), negative_(negative) {}

  std::regex pattern_;
  bool negative_;
};

}  // namespace opx::bench
