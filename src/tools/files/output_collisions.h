// The outputs of a batch that more than one input would write: two inputs
// whose names differ only in the extension, the same name in two folders
// converted into one, or one input named twice. Found before anything is
// converted, so that no conversion replaces another of the same run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace opx::tool {

// For each output path, the index of the first earlier path that names the
// same file, or nothing. Paths are compared after resolving "." and "..",
// symbolic links of the parts that exist, and (on Windows) letter case; "-",
// standard output, collides with nothing.
std::vector<std::optional<std::size_t>> FindOutputCollisions(const std::vector<std::string>& outputs);

}  // namespace opx::tool
