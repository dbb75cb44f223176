/*
 * Keeps each file as a shared byte string, so a holder sees a Truncate but keeps its bytes after
 * the name is removed.
 */
#include "tests/reference/file_system_model.h"

#include <utility>

namespace opx::reference {

void FileSystemModel::Write(const std::string& name, FileBytes contents) {
  files_[name] = std::make_shared<FileBytes>(std::move(contents));
}

void FileSystemModel::Truncate(const std::string& name, std::size_t size) {
  const auto file = Find(name);
  // Only shortens: a size at or above the present length changes nothing.
  if (file != nullptr && file->size() > size) file->resize(size);
}

void FileSystemModel::Remove(const std::string& name) { files_.erase(name); }

std::shared_ptr<FileBytes> FileSystemModel::Find(const std::string& name) const {
  const auto found = files_.find(name);
  return found == files_.end() ? nullptr : found->second;
}

}  // namespace opx::reference
