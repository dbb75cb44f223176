/*
 * Refuses a path that exists but is no regular file, such as a folder; a missing one passes with
 * `error` untouched.
 */
#include "tools/files/input_check.h"

#include <filesystem>
#include <system_error>

namespace opx::tool {

bool IsReadableAsFile(const std::string& path, std::string& error) {
  std::error_code ignored;
  const auto status = std::filesystem::status(path, ignored);
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return true;
  error = "not a regular file";
  return false;
}

}  // namespace opx::tool
