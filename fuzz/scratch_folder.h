// A folder of the fuzzing process's own for the files a target writes; it
// goes away when the process exits.
#pragma once

#include <filesystem>

namespace opx::fuzz {

const std::filesystem::path& ScratchFolder();

}  // namespace opx::fuzz
