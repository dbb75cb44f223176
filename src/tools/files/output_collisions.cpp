/*
 * Finds the outputs of a batch that name the same file by reducing each path to a comparable key
 * and remembering the first index that gave it.
 */
#include "tools/files/output_collisions.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "platform/file_name.h"

namespace opx::tool {
namespace {

std::string FileKey(const std::string& name) {
  const std::filesystem::path path = PathOfName(name);
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  return ComparableName(resolved.make_preferred());
}

}  // namespace

std::vector<std::optional<std::size_t>> FindOutputCollisions(const std::vector<std::string>& outputs) {
  std::vector<std::optional<std::size_t>> collisions(outputs.size());
  std::map<std::string, std::size_t> first_of;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i] == "-") continue;
    // emplace keeps an existing entry, so later duplicates all point to the first: a.wav, b.wav,
    // ./a.wav, a.wav gives 0 for indexes 2 and 3.
    const auto [entry, inserted] = first_of.emplace(FileKey(outputs[i]), i);
    if (!inserted) collisions[i] = entry->second;
  }
  return collisions;
}

}  // namespace opx::tool
