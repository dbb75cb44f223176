// The one output of a conversion, as decode, encode and host --dump write
// it: a file by name (under a temporary name until complete, or in place for
// a device or pipe), or standard output for "-". It refuses an output that
// is its own input, names itself in messages, and says what a stop request
// left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tools/files/output_file.h"

namespace opx::tool {

// What --force adds to its help: what a replaced file keeps.
#if defined(_WIN32)
inline constexpr const char* kReplacedFileKeeps = "";
#else
inline constexpr const char* kReplacedFileKeeps =
    " (each keeps the mode, owner and group of the file it replaces)";
#endif

class OutputTarget {
 public:
  // `name` is a file name, or "-" for standard output.
  explicit OutputTarget(std::string name) : name_(std::move(name)) {}

  bool is_standard_output() const { return name_ == "-"; }
  // What messages call it: "standard output" or the name as given.
  std::string display_name() const { return is_standard_output() ? "standard output" : name_; }

  // Why this output may not be written while `input` is read, if so: it is
  // the same file under any name, through any link, or as the file that
  // standard output was opened on (`>> input`), which would grow the input
  // for as long as it is read. Asked before anything is opened or written.
  std::optional<std::string> RefusalFor(const std::string& input) const;

  // Creates the file (an existing one is replaced only with `replace`), or
  // takes standard output. False, with the reason in `error`, when it cannot.
  bool Open(bool replace, std::string& error);

  bool Write(const void* data, std::size_t size, std::string& error) {
    return file_.Write(data, size, error);
  }
  // Whether the output can go back: false for pipes, terminals and anything
  // opened for appending.
  bool can_rewrite_start() const { return file_.can_rewrite_start(); }
  bool RewriteStart(const void* data, std::size_t size, std::string& error) {
    return file_.RewriteStart(data, size, error);
  }
  bool SeekTo(std::uint64_t offset) { return file_.SeekTo(offset); }
  std::uint64_t position() const { return file_.position(); }
  std::uint64_t bytes_written() const { return file_.bytes_written(); }
  // Gives a file its final name; see OutputFile::Commit.
  bool Commit(std::string& error) { return file_.Commit(error); }

  // After a stop request: nothing when the output was a temporary file
  // (removed with this object), otherwise what went where ("interrupted
  // after writing N bytes to NAME"), since bytes in standard output or a
  // device stay there.
  std::optional<std::string> WhatAStopLeft() const;

 private:
  std::string name_;
  OutputFile file_;
};

}  // namespace opx::tool
