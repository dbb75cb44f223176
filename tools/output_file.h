// A file written under a temporary name in its target folder and renamed to
// its final name only when it is complete, so that a failed or interrupted
// write never leaves a partial file under that name. Or standard output.
#pragma once

#include <cstddef>
#include <string>

namespace opx::tool {

class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless Commit succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates a new temporary file beside `final_path`. False, with the reason
  // in `error`, when the folder cannot take it; also when `final_path`
  // already exists and `replace` is false. An existing device or pipe is
  // opened and written in place instead, since a rename would replace it.
  bool Create(const std::string& final_path, bool replace, std::string& error);
  // Writes to standard output (binary on every system) instead of a file.
  void UseStandardOutput();

  bool Write(const void* data, std::size_t size, std::string& error);
  // Overwrites the first `size` bytes. Not possible on standard output.
  bool RewriteStart(const void* data, std::size_t size, std::string& error);
  // Closes the file and gives it its final name; an
  // existing file of that name is replaced only if Create was told so.
  bool Commit(std::string& error);

  bool is_standard_output() const { return descriptor_ == kStandardOutput; }

 private:
  static constexpr int kStandardOutput = 1;
  void Discard();

  int descriptor_ = -1;
  bool replace_ = false;
  bool in_place_ = false;  // a device or pipe, written where it is
  std::string final_path_;
  std::string temporary_path_;
};

}  // namespace opx::tool
