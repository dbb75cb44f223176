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

#include "platform/file_api.h"
#include "platform/windows_error.h"
#include "platform/windows_text.h"
#else
#include <unistd.h>
#endif

#include "tools/file_name.h"

namespace opx::tool {
namespace {

#if defined(_WIN32)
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
// Paths are UTF-8; the wide calls reach every name the system can hold.
int OpenExclusive(const char* path) { return _wopen(WideFromUtf8(path).c_str(), kCreateFlags, kCreateMode); }
int OpenInPlace(const char* path) { return _wopen(WideFromUtf8(path).c_str(), _O_WRONLY | _O_BINARY); }

// NUL, CON, COM1 or a named pipe: the file system does not list them, so
// std::filesystem sees nothing there, and a rename onto them fails. A name in
// the device space (\\.\pipe\x) is one without asking: opening a pipe to
// look would take one of its server's connections.
bool IsDeviceOrPipe(const std::string& path, const std::filesystem::file_status&) {
  if (path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
      path[2] == '.' && (path[3] == '\\' || path[3] == '/'))
    return true;
  const HANDLE handle =
      CreateFileW(WideFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace, std::string& error) {
  if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(),
                  replace ? MOVEFILE_REPLACE_EXISTING : 0))
    return true;
  const DWORD code = GetLastError();
  error = (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
              ? "already exists (--force replaces it)"
              : std::string("cannot rename into place: ").append(WindowsErrorMessage(code));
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

bool IsDeviceOrPipe(const std::string&, const std::filesystem::file_status& status) {
  return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace, std::string& error) {
  if (replace) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::string("cannot rename into place: ") + std::strerror(errno);
    return false;
  }
  // A hard link fails if the name exists, where a rename would replace it.
  if (link(from.c_str(), to.c_str()) == 0) {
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
  if (is_standard_output()) return;
  if (descriptor_ >= 0) CloseDescriptor(descriptor_);
  descriptor_ = -1;
  std::error_code ignored;
  if (!temporary_path_.empty()) std::filesystem::remove(PathOfName(temporary_path_), ignored);
  temporary_path_.clear();
  in_place_ = false;
}

bool OutputFile::Create(const std::string& final_path, bool replace, std::string& error) {
  Discard();
  std::error_code ignored;
  const auto status = std::filesystem::status(PathOfName(final_path), ignored);
  const bool device = IsDeviceOrPipe(final_path, status);
  if (!replace && (std::filesystem::exists(status) || device)) {
    error = "already exists (--force replaces it)";
    return false;
  }
  // A device or a pipe (/dev/null, a FIFO, NUL) would itself be replaced by
  // the rename; it holds no file to protect, so it is written in place.
  if (device) {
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
  const std::filesystem::path target = PathOfName(final_path);
  const std::string prefix =
      NameOfPath(target.parent_path() / PathOfName("." + NameOfPath(target.filename())));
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
  while (size > 0) {
    const auto written = WriteSome(descriptor_, bytes, size);
    if (written < 0) {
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
  if (closed != 0) {
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  if (!MoveIntoPlace(temporary_path_, final_path_, replace_, error)) return false;
  temporary_path_.clear();
  return true;
}

}  // namespace opx::tool
