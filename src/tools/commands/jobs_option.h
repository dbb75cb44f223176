// -j, --jobs N of the converting commands: how many inputs convert at once.
#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace opx::tool {

// Adds the option to `command`, with `jobs` set to the number of processors
// until it is given. `note` ends its help text.
void AddJobsOption(CLI::App& command, std::uint32_t& jobs, const std::string& note);

}  // namespace opx::tool
