/*
 * Finds outputs that name the same file by reducing each path to a key and remembering the first
 * index that had it.
 */
#include "tools/files/output_collisions.h"

#include <filesystem>
#include <map>
#include <system_error>

namespace opx::tool {
namespace {

std::string FileKey(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  // Resolves links in the part that exists, so an output not yet created gets a key too.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  std::string key = resolved.generic_string();
#if defined(_WIN32)
  // Windows file names ignore the case of letters.
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
#endif
  return key;
}

}  // namespace

std::vector<std::optional<std::size_t>> FindOutputCollisions(const std::vector<std::string>& outputs) {
  std::vector<std::optional<std::size_t>> collisions(outputs.size());
  std::map<std::string, std::size_t> first_of;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i] == "-") continue;
    const auto [entry, inserted] = first_of.emplace(FileKey(outputs[i]), i);
    // For a, ./a, a the result is none, 0, 0: each repeat points at the first.
    if (!inserted) collisions[i] = entry->second;
  }
  return collisions;
}

}  // namespace opx::tool
