/*
 * Settles where output goes and refuses an input that the output would overwrite. Standard output
 * carries no path, so it is compared with the input by file identity; a named output goes through
 * SameExistingFile. Open then points file_ at one or the other, and WhatAStopLeft reads its state
 * and byte count back from file_.
 */
#include "tools/files/output_target.h"

#include "tools/files/file_name.h"

#if defined(_WIN32)
#include "platform/win32.h"
#include "platform/windows_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace opx::tool {
namespace {

// Why an input is refused as the file that standard output writes into.
constexpr const char* kStandardOutputIsInput = "standard output is this input file; name another output";

#if defined(_WIN32)
// A file is the same when its volume and its index on that volume are.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

bool StandardOutputIsFile(const std::string& input) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  // Only output redirected to a disk file is compared; a console or pipe never causes a refusal.
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) != FILE_TYPE_DISK)
    return false;
  BY_HANDLE_FILE_INFORMATION output_file;
  if (!GetFileInformationByHandle(output, &output_file)) return false;
  // No access asked: only the file's identity is read, whoever holds it.
  const HANDLE opened =
      CreateFileW(WideFromUtf8(input).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // An input that cannot be opened counts as a different file and is not refused.
  if (opened == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION input_file;
  const bool known = GetFileInformationByHandle(opened, &input_file) != 0;
  CloseHandle(opened);
  return known && SameFile(output_file, input_file);
}
#else
bool StandardOutputIsFile(const std::string& input) {
  struct stat output;
  struct stat opened;
  // Device and inode together identify a file, so a link to it matches too; the S_ISREG test lets
  // a terminal be both input and output.
  return fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode) && stat(input.c_str(), &opened) == 0 &&
         output.st_dev == opened.st_dev && output.st_ino == opened.st_ino;
}
#endif

}  // namespace

std::optional<std::string> OutputTarget::RefusalFor(const std::string& input) const {
  if (is_standard_output()) {
    if (StandardOutputIsFile(input)) return kStandardOutputIsInput;
  } else if (SameExistingFile(input, name_)) {
    return kOwnOutputError;
  }
  return std::nullopt;
}

bool OutputTarget::Open(bool replace, std::string& error) {
  if (is_standard_output()) {
    file_.UseStandardOutput();
    return true;
  }
  return file_.Create(name_, replace, error);
}

std::optional<std::string> OutputTarget::WhatAStopLeft() const {
  // An output that is neither standard output nor written in place gives no message.
  if (!file_.is_standard_output() && !file_.in_place()) return std::nullopt;
  return "interrupted after writing " + std::to_string(file_.bytes_written()) + " bytes to " + display_name();
}

}  // namespace opx::tool
