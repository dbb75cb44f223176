#include "tools/files/output_target.h"

#include "platform/file_name.h"

#if defined(_WIN32)
#include <cstring>

#include "platform/win32.h"
#include "platform/windows_text.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace opx::tool {
namespace {

// Why an input that is also its own output is refused: the output would
// replace the file while it is read (on Windows the open input even blocks
// the rename), on every system alike.
constexpr const char* kOwnOutputError = "the output would replace this input; name another output";
// Why an input is refused as the file that standard output writes into.
constexpr const char* kStandardOutputIsInput = "standard output is this input file; name another output";

#if defined(_WIN32)
// The identity a file handle reports through the call that Wine also answers
// for a handle inherited from a Unix descriptor (it refuses
// GetFileInformationByHandle there, and gives such a handle a volume serial
// of 0).
struct FileIdentity {
  FILE_ID_INFO id;
  FILE_BASIC_INFO times;
  FILE_STANDARD_INFO sizes;
};

bool IdentityOf(HANDLE handle, FileIdentity& identity) {
  return GetFileInformationByHandleEx(handle, FileIdInfo, &identity.id, sizeof identity.id) &&
         GetFileInformationByHandleEx(handle, FileBasicInfo, &identity.times, sizeof identity.times) &&
         GetFileInformationByHandleEx(handle, FileStandardInfo, &identity.sizes, sizeof identity.sizes);
}

// One file: the same volume serial and index on that volume. Where the
// volume is not told, the same identifier, size and times: nothing has been
// written yet, so a file that is the other one agrees in all of them.
bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION a_file;
  BY_HANDLE_FILE_INFORMATION b_file;
  if (GetFileInformationByHandle(a, &a_file) && GetFileInformationByHandle(b, &b_file)) {
    return a_file.dwVolumeSerialNumber == b_file.dwVolumeSerialNumber &&
           a_file.nFileIndexHigh == b_file.nFileIndexHigh && a_file.nFileIndexLow == b_file.nFileIndexLow;
  }
  FileIdentity a_identity;
  FileIdentity b_identity;
  if (!IdentityOf(a, a_identity) || !IdentityOf(b, b_identity)) return false;
  if (std::memcmp(&a_identity.id.FileId, &b_identity.id.FileId, sizeof a_identity.id.FileId) != 0)
    return false;
  if (a_identity.id.VolumeSerialNumber != 0 && b_identity.id.VolumeSerialNumber != 0)
    return a_identity.id.VolumeSerialNumber == b_identity.id.VolumeSerialNumber;
  return a_identity.sizes.EndOfFile.QuadPart == b_identity.sizes.EndOfFile.QuadPart &&
         a_identity.times.CreationTime.QuadPart == b_identity.times.CreationTime.QuadPart &&
         a_identity.times.LastWriteTime.QuadPart == b_identity.times.LastWriteTime.QuadPart;
}

bool StandardOutputIsFile(const std::string& input) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) != FILE_TYPE_DISK)
    return false;
  // Only the file's attributes are read, whoever else holds it.
  const HANDLE opened = CreateFileW(WideFromUtf8(input).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return false;
  const bool same = SameFile(output, opened);
  CloseHandle(opened);
  return same;
}
#else
bool StandardOutputIsFile(const std::string& input) {
  struct stat output;
  struct stat opened;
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
  if (!file_.is_standard_output() && !file_.in_place()) return std::nullopt;
  return "interrupted after writing " + std::to_string(file_.bytes_written()) + " bytes to " + display_name();
}

}  // namespace opx::tool
