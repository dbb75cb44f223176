#include "tools/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/file_name.h"
#include "tools/process/interrupt.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>

#include "platform/win32.h"
#include "platform/windows_error.h"
#include "platform/windows_text.h"
#else
#include <unistd.h>

#include "tools/files/rename_into_place.h"
#endif

namespace opx::tool {
namespace {

#if defined(_WIN32)
constexpr int kCreateMode = _S_IREAD | _S_IWRITE;
int ProcessId() { return _getpid(); }
int WriteSome(int fd, const void* data, std::size_t size) {
  // _write takes an unsigned int count; a chunk of 1 GiB keeps it far from the limit.
  const std::size_t chunk = size < (1u << 30) ? size : (1u << 30);
  return _write(fd, data, static_cast<unsigned>(chunk));
}
int CloseDescriptor(int fd) { return _close(fd); }
// Paths are UTF-8; the wide calls reach every name the system can hold.
// A temporary file shares deletion, so that a second Ctrl-C can remove it
// while a thread still writes it (temporary_files.h).
int OpenExclusive(const char* path) {
  const HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        errno = EEXIST;
        break;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
      case ERROR_DISK_FULL:
        errno = ENOSPC;
        break;
      default:
        errno = EACCES;
    }
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}
int OpenForWriting(const char* path, int flags) {
  return _wopen(WideFromUtf8(path).c_str(), _O_WRONLY | _O_BINARY | flags, kCreateMode);
}
constexpr int kTruncate = _O_TRUNC;
constexpr int kCreate = _O_CREAT;
constexpr int kExclusive = _O_EXCL;

// Only a disk file can go back; the C library would seek a pipe's handle too.
std::int64_t RewritableOffset(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return -1;
  return _lseeki64(fd, 0, SEEK_CUR);
}
bool SeekDescriptor(int fd, std::int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) == offset; }

std::size_t NameLimit(const std::filesystem::path&) { return 255; }

// A Windows file has no mode bits to carry over.
void TakeModeOf(const std::string&, int) {}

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
int CloseDescriptor(int fd) { return close(fd); }
int OpenExclusive(const char* path) { return open(path, kCreateFlags, kCreateMode); }
int OpenForWriting(const char* path, int flags) {
  return open(path, O_WRONLY | O_CLOEXEC | flags, kCreateMode);
}
constexpr int kTruncate = O_TRUNC;
constexpr int kCreate = O_CREAT;
constexpr int kExclusive = O_EXCL;

// Where writing can start over: the offset at which the output began, or -1
// for a pipe, a terminal or a descriptor that appends whatever the offset.
std::int64_t RewritableOffset(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_APPEND) != 0) return -1;
  return lseek(fd, 0, SEEK_CUR);
}
bool SeekDescriptor(int fd, std::int64_t offset) { return lseek(fd, offset, SEEK_SET) == offset; }

std::size_t NameLimit(const std::filesystem::path& folder) {
  const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// A replaced file's permissions stay with its name, as `cp` and `sed -i`
// keep them: the owner and group first, since a change of owner clears the
// set-id bits that the mode then restores. Another user's file keeps at
// least its group where the process belongs to it; what the process may not
// change stays as the new file was made.
void TakeModeOf(const std::string& replaced, int fd) {
  struct stat status;
  if (stat(replaced.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  if (fchown(fd, status.st_uid, status.st_gid) != 0 &&
      fchown(fd, static_cast<uid_t>(-1), status.st_gid) != 0) {
    // Neither could be kept: the new file stays the process's own.
  }
  if (fchmod(fd, status.st_mode & 07777) != 0) {
    // The mode the new file was made with stays.
  }
}

// A device or a pipe (/dev/null, a FIFO) would itself be replaced by the
// rename; it holds no file to protect.
bool IsDeviceOrPipe(const std::string&, const std::filesystem::file_status& status) {
  return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

bool MoveIntoPlace(const std::string& from, const std::string& to, bool replace, std::string& error) {
  return RenameIntoPlace(from, to, replace, error);
}
#endif

// How many links a chain may have before it counts as a loop, as the system
// counts them.
constexpr int kMaxLinkHops = 40;

// Devices, pipes and the links of /proc/self/fd: what is found there is
// written where it is, and no temporary file is ever made there.
bool InSystemFolder(const std::filesystem::path& path) {
#if defined(_WIN32)
  static_cast<void>(path);
  return false;
#else
  std::error_code ignored;
  const std::string text = std::filesystem::absolute(path, ignored).lexically_normal().generic_string();
  return text.rfind("/dev/", 0) == 0 || text.rfind("/proc/", 0) == 0;
#endif
}

// The file that `path` finally names, following each symbolic link along
// the way, even to a name that does not exist yet. `system_hop` is set when
// a link leads into /dev or /proc.
bool FollowLinks(const std::string& path, std::filesystem::path& target, bool& system_hop,
                 std::string& error) {
  target = PathOfName(path);
  system_hop = false;
#if !defined(_WIN32)
  for (int hops = 0;; ++hops) {
    std::error_code failure;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, failure))) break;
    if (hops == kMaxLinkHops) {
      error = "cannot create: too many levels of symbolic links";
      return false;
    }
    const std::filesystem::path next = std::filesystem::read_symlink(target, failure);
    if (failure) {
      error = "cannot create: " + failure.message();
      return false;
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
    if (InSystemFolder(target)) system_hop = true;
  }
#else
  (void)error;
#endif
  return true;
}

// The temporary name for `target`: hidden, beside it, with the process id
// and `attempt`; the part taken from the final name is shortened, on a
// character boundary, so the whole stays within the folder's name limit.
std::string TemporaryName(const std::filesystem::path& target, int attempt) {
  const std::string suffix =
      ".opxdec-" + std::to_string(ProcessId()) + "-" + std::to_string(attempt) + ".tmp";
  std::string stem = NameOfPath(target.filename());
  const std::size_t limit = NameLimit(target.parent_path());
  const std::size_t room = limit > suffix.size() + 2 ? limit - suffix.size() - 1 : 1;
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return NameOfPath(target.parent_path() / PathOfName("." + stem + suffix));
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (is_standard_output()) return;
  if (descriptor_ >= 0) CloseDescriptor(descriptor_);
  descriptor_ = -1;
  std::error_code ignored;
  if (!temporary_path_.empty()) std::filesystem::remove(PathOfName(temporary_path_), ignored);
  temporary_path_.clear();
  listing_.Unlist();
  in_place_ = false;
  start_offset_ = -1;
  position_ = 0;
  bytes_written_ = 0;
}

void OutputFile::NoteStartOffset() { start_offset_ = RewritableOffset(descriptor_); }

bool OutputFile::OpenInPlace(const std::string& path, bool create, bool replace, std::string& error) {
  std::error_code ignored;
  const bool regular = std::filesystem::is_regular_file(std::filesystem::status(PathOfName(path), ignored));
  const int flags = create ? kCreate | (replace ? 0 : kExclusive) : regular ? kTruncate : 0;
  const int fd = OpenForWriting(path.c_str(), flags);
  if (fd < 0) {
    error = std::string("cannot open for writing: ") + std::strerror(errno);
    return false;
  }
  descriptor_ = fd;
  in_place_ = true;
  final_path_ = path;
  NoteStartOffset();
  return true;
}

bool OutputFile::Create(const std::string& final_path, bool replace, std::string& error) {
  Discard();
  std::error_code ignored;
  std::filesystem::path target;
  bool system_hop = false;
  if (!FollowLinks(final_path, target, system_hop, error)) return false;
  const auto status = std::filesystem::status(target, ignored);
  const bool device = IsDeviceOrPipe(NameOfPath(target), status);
  if (!replace &&
      (device || std::filesystem::exists(std::filesystem::symlink_status(PathOfName(final_path), ignored)))) {
    error = "already exists (--force replaces it)";
    return false;
  }
  // A device or a pipe (/dev/null, a FIFO, NUL) would itself be replaced by
  // the rename; it is written in place.
  if (device || system_hop || InSystemFolder(target)) {
    return OpenInPlace(final_path, !device && !std::filesystem::exists(status), replace, error);
  }
  // The process id keeps two runs apart; the counter, names left by a run that was killed.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryName(target, attempt);
    const int fd = listing_.Create(candidate, OpenExclusive);
    if (fd >= 0) {
      descriptor_ = fd;
      replace_ = replace;
      final_path_ = NameOfPath(target);
      temporary_path_ = std::move(candidate);
      start_offset_ = 0;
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
  NoteStartOffset();
}

bool OutputFile::Write(const void* data, std::size_t size, std::string& error) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const auto written = WriteSome(descriptor_, bytes, size);
    if (written < 0) {
      if (errno == EINTR && !Interrupted()) continue;
      error = std::string("cannot write: ") + std::strerror(errno);
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    position_ += static_cast<std::size_t>(written);
    if (position_ > bytes_written_) bytes_written_ = position_;
  }
  return true;
}

bool OutputFile::SeekTo(std::uint64_t offset) {
  if (!can_rewrite_start() || offset > static_cast<std::uint64_t>(INT64_MAX - start_offset_) ||
      !SeekDescriptor(descriptor_, start_offset_ + static_cast<std::int64_t>(offset)))
    return false;
  position_ = offset;
  return true;
}

bool OutputFile::RewriteStart(const void* data, std::size_t size, std::string& error) {
  if (!SeekTo(0)) {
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
  if (replace_) TakeModeOf(final_path_, descriptor_);
  const int closed = CloseDescriptor(descriptor_);
  descriptor_ = -1;
  if (closed != 0) {
    error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  if (!MoveIntoPlace(temporary_path_, final_path_, replace_, error)) return false;
  temporary_path_.clear();
  listing_.Unlist();
  return true;
}

}  // namespace opx::tool
