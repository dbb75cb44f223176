#include "tools/commands/jobs_option.h"

#include <CLI/CLI.hpp>

#include "tools/batch/parallel_batch.h"

namespace opx::tool {
namespace {

// Far more threads than any machine here has processors; a number beyond
// the inputs starts no more threads than there are inputs.
constexpr std::uint32_t kMaxJobs = 4096;

}  // namespace

void AddJobsOption(CLI::App& command, std::uint32_t& jobs, const std::string& note) {
  jobs = DefaultJobs();
  command
      .add_option("-j,--jobs", jobs,
                  "Inputs converted at once (default: the number of processors). Any number prints the same "
                  "lines, in the order of the inputs, and ends with the same exit status as -j 1" +
                      note)
      ->check(CLI::Range(std::uint32_t{1}, kMaxJobs));
}

}  // namespace opx::tool
