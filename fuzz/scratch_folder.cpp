#include "fuzz/scratch_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace opx::fuzz {

const std::filesystem::path& ScratchFolder() {
  // Named by the process, so that the workers of a parallel run never meet.
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("opxdec-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  // Registered once the path stands, so that it runs before the path is
  // destroyed.
  static const bool removed_at_exit = std::atexit([] {
                                        std::error_code ignored;
                                        std::filesystem::remove_all(folder, ignored);
                                      }) == 0;
  (void)removed_at_exit;
  return folder;
}

}  // namespace opx::fuzz
