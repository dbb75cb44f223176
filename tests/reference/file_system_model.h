// The files a stream model can open: named byte strings that a test may
// shorten or remove while a model stream holds them open.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace opx::reference {

using FileBytes = std::vector<std::uint8_t>;

class FileSystemModel {
 public:
  void Write(const std::string& name, FileBytes contents);
  // Cuts the file to `size` bytes, as another writer truncating it would;
  // streams that hold it open see the shorter file from their next read.
  void Truncate(const std::string& name, std::size_t size);
  // Removes the name. Streams that hold the file open keep reading its bytes,
  // as they do on POSIX systems.
  void Remove(const std::string& name);
  // The file's bytes, or null when no file has that name.
  std::shared_ptr<FileBytes> Find(const std::string& name) const;

 private:
  std::map<std::string, std::shared_ptr<FileBytes>> files_;
};

}  // namespace opx::reference
