// A file written under a temporary name in its target folder and renamed to
// its final name only when it is complete, so that a failed or interrupted
// write never leaves a partial file under that name. Or standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/process/temporary_files.h"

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
  // already exists (a symbolic link counts, even one that leads nowhere) and
  // `replace` is false. A symbolic link to a regular file gets the new file
  // beside its final target, so the link stays and leads to the new file. A
  // device, pipe or terminal, named directly or through links, and anything
  // reached through /dev or /proc, is opened and written in place instead.
  bool Create(const std::string& final_path, bool replace, std::string& error);
  // Writes to standard output (binary on every system) instead of a file.
  void UseStandardOutput();

  bool Write(const void* data, std::size_t size, std::string& error);
  // Whether RewriteStart can go back: false for pipes, terminals and
  // anything opened for appending.
  bool can_rewrite_start() const { return start_offset_ >= 0; }
  // Overwrites the first `size` bytes of what this object wrote.
  bool RewriteStart(const void* data, std::size_t size, std::string& error);
  // Moves to `offset` bytes from where this object's output began, when
  // can_rewrite_start; the next Write goes there.
  bool SeekTo(std::uint64_t offset);
  // Where the next Write goes, from where the output began.
  std::uint64_t position() const { return position_; }
  // Closes the file and gives it its final name; an existing file of that
  // name is replaced only if Create was told so, and the new file takes its
  // mode (and, where the process may, its owner and group) first.
  bool Commit(std::string& error);
  // The descriptor written to, -1 when none is open.
  int descriptor() const { return descriptor_; }

  bool is_standard_output() const { return descriptor_ == kStandardOutput; }
  // True for a device or pipe opened where it is, which no rename replaces.
  bool in_place() const { return in_place_; }
  // Bytes written since Create or UseStandardOutput: the furthest any write
  // reached, so that going back to overwrite counts nothing twice.
  std::uint64_t bytes_written() const { return bytes_written_; }

 private:
  static constexpr int kStandardOutput = 1;
  void Discard();
  bool OpenInPlace(const std::string& path, bool create, bool replace, std::string& error);
  void NoteStartOffset();

  int descriptor_ = -1;
  bool replace_ = false;
  bool in_place_ = false;  // a device or pipe, written where it is
  std::int64_t start_offset_ = -1;
  std::uint64_t position_ = 0;
  std::uint64_t bytes_written_ = 0;
  std::string final_path_;
  std::string temporary_path_;
  ListedTemporaryFile listing_;  // temporary_path_, for a second Ctrl-C to remove
};

}  // namespace opx::tool
