/*
 * Writes output bytes to a temporary file beside the target, or straight to a device, pipe or
 * standard output. Create or UseStandardOutput picks the descriptor, Write and RewriteStart fill
 * it, and Commit closes it and moves a temporary file to its final name. Until that move succeeds
 * temporary_path_ stays set, and Discard, run by the destructor and before a new output is chosen,
 * deletes what it names. The platform block at the top gives both systems the same small set of
 * descriptor calls.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if defined(_WIN32)
#include <io.h>
#include <process.h>

#include "platform/win32.h"
#else
#include <unistd.h>
#endif

namespace opx::tool {
namespace {

#if defined(_WIN32)
// Exclusive creation fails on a name in use instead of opening that file. Binary mode keeps the C
// runtime from turning each 0x0A byte into 0x0D 0x0A.
constexpr int kCreateFlags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY;
constexpr int kCreateMode = _S_IREAD | _S_IWRITE;
int ProcessId() { return _getpid(); }
int WriteSome(int fd, const void* data, std::size_t size) {
  // _write takes an unsigned int count; a chunk of 1 GiB keeps it far from the limit.
  const std::size_t chunk = size < (1u << 30) ? size : (1u << 30);
  return _write(fd, data, static_cast<unsigned>(chunk));
}
bool SeekToStart(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }
int CloseDescriptor(int fd) { return _close(fd); }
int OpenExclusive(const char* path) { return _open(path, kCreateFlags, kCreateMode); }
int OpenInPlace(const char* path) { return _open(path, _O_WRONLY | _O_BINARY); }

std::string LastWindowsError() {
  char text[256] = {};
  const DWORD code = GetLastError();
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  // System messages usually end in a full stop and a line break; trimmed, "Access is denied."
  // reads "Access is denied" and fits inside a longer error line.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? std::string("system error ").append(std::to_string(code)) : message;
}

bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace, std::string& error) {
  if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
  const DWORD code = GetLastError();
  error = (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
              ? "already exists (--force replaces it)"
              : std::string("cannot rename into place: ").append(LastWindowsError());
  return false;
}
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
constexpr mode_t kCreateMode = 0666;
int ProcessId() { return static_cast<int>(getpid()); }
ssize_t WriteSome(int fd, const void* data, std::size_t size) { return write(fd, data, size); }
bool SeekToStart(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }
int CloseDescriptor(int fd) { return close(fd); }
int OpenExclusive(const char* path) { return open(path, kCreateFlags, kCreateMode); }
int OpenInPlace(const char* path) { return open(path, O_WRONLY | O_CLOEXEC); }

bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace, std::string& error) {
  if (replace) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::string("cannot rename into place: ") + std::strerror(errno);
    return false;
  }
  // A hard link fails if the name exists, where a rename would replace it.
  if (link(from.c_str(), to.c_str()) == 0) {
    // Both names now refer to the same file, so dropping the temporary one leaves the data under
    // the final name.
    unlink(from.c_str());
    return true;
  }
  error = errno == EEXIST ? "already exists (--force replaces it)"
                          : std::string("cannot rename into place: ") + std::strerror(errno);
  return false;
}
#endif

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  // Standard output belongs to the process: it is not closed here, and no temporary file goes with
  // it.
  if (is_standard_output()) return;
  if (descriptor_ >= 0) CloseDescriptor(descriptor_);
  descriptor_ = -1;
  if (!temporary_path_.empty()) std::remove(temporary_path_.c_str());
  temporary_path_.clear();
  in_place_ = false;
}

bool OutputFile::Create(const std::string& final_path, bool replace, std::string& error) {
  Discard();
  std::error_code ignored;
  const auto status = std::filesystem::status(final_path, ignored);
  // An early refusal only: the file may still appear before Commit, where MoveIntoPlace without
  // replace fails on an existing name.
  if (!replace && std::filesystem::exists(status)) {
    error = "already exists (--force replaces it)";
    return false;
  }
  // A device or a pipe (/dev/null, a FIFO) would itself be replaced by the
  // rename; it holds no file to protect, so it is written in place.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
      !std::filesystem::is_directory(status)) {
    const int fd = OpenInPlace(final_path.c_str());
    if (fd < 0) {
      error = std::string("cannot open for writing: ") + std::strerror(errno);
      return false;
    }
    descriptor_ = fd;
    in_place_ = true;
    final_path_ = final_path;
    return true;
  }
  // Staying in the same folder keeps the rename within one file system. For music/out.wav and
  // process 4242 the first candidate is music/.out.wav.opxdec-4242-0.tmp.
  const std::filesystem::path target(final_path);
  const std::string prefix =
      (target.parent_path() / std::string(".").append(target.filename().string())).string();
  // The process id keeps two runs apart; the counter, names left by a run that was killed.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate =
        prefix + ".opxdec-" + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".tmp";
    const int fd = OpenExclusive(candidate.c_str());
    if (fd >= 0) {
      descriptor_ = fd;
      replace_ = replace;
      final_path_ = final_path;
      temporary_path_ = std::move(candidate);
      return true;
    }
    // Only a taken name is worth another attempt; a missing folder or denied permission would fail
    // alike for the next number.
    if (errno != EEXIST) break;
  }
  error = std::string("cannot create: ") + std::strerror(errno);
  return false;
}

void OutputFile::UseStandardOutput() {
  Discard();
#if defined(_WIN32)
  _setmode(kStandardOutput, _O_BINARY);
#endif
  descriptor_ = kStandardOutput;
}

bool OutputFile::Write(const void* data, std::size_t size, std::string& error) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The system may take fewer bytes than asked: if 4096 of 10000 go out, the next round offers the
  // remaining 5904.
  while (size > 0) {
    const auto written = WriteSome(descriptor_, bytes, size);
    if (written < 0) {
      // A signal arrived before any byte was written, so the same range is offered again.
      if (errno == EINTR) continue;
      error = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool OutputFile::RewriteStart(const void* data, std::size_t size, std::string& error) {
  if (is_standard_output() || !SeekToStart(descriptor_)) {
    error = "cannot go back to the start of the output";
    return false;
  }
  // Leaves the position just after the rewritten bytes, so a later Write would overwrite what
  // follows them.
  return Write(data, size, error);
}

bool OutputFile::Commit(std::string& error) {
  if (is_standard_output()) return true;
  if (in_place_) {
    const int closed = CloseDescriptor(descriptor_);
    descriptor_ = -1;
    in_place_ = false;
    if (closed != 0) error = std::string("cannot write: ") + std::strerror(errno);
    return closed == 0;
  }
  const int closed = CloseDescriptor(descriptor_);
  descriptor_ = -1;
  // A delayed write error can surface at close. Returning here keeps an incomplete file from
  // getting the final name, and temporary_path_, still set, lets Discard remove it.
  if (closed != 0) {
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  if (!MoveIntoPlace(temporary_path_, final_path_, replace_, error)) return false;
  temporary_path_.clear();
  return true;
}

}  // namespace opx::tool
