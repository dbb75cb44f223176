#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace opx::posix {
namespace {

// A handle is the descriptor plus one, so that descriptor 0 can never be
// mistaken for the null handle that means "no file".
HANDLE ToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1); }

int ToDescriptor(HANDLE file) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return -1;
  return static_cast<int>(reinterpret_cast<std::intptr_t>(file) - 1);
}

// The signed 64-bit distance of a low and a high half.
std::int64_t Distance64(LONG low, LONG high) {
  const std::uint64_t bits =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32 | static_cast<std::uint32_t>(low);
  return static_cast<std::int64_t>(bits);
}

}  // namespace

HANDLE OpenForReading(const char* name) {
  if (name == nullptr) return INVALID_HANDLE_VALUE;
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? INVALID_HANDLE_VALUE : ToHandle(fd);
}

BOOL Read(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read) {
  DWORD total = 0;
  const int fd = ToDescriptor(file);
  bool failed = fd < 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (!failed && total < count) {
    const ssize_t got = ::read(fd, bytes + total, count - total);
    if (got > 0) {
      total += static_cast<DWORD>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;
    }
  }
  if (bytes_read != nullptr) *bytes_read = total;
  return failed && total == 0 ? FALSE : TRUE;
}

DWORD Seek(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  const int fd = ToDescriptor(file);
  if (fd < 0 || method > FILE_END) return INVALID_SET_FILE_POINTER;
  const std::int64_t offset = distance_high == nullptr ? distance : Distance64(distance, *distance_high);
  // The new position is found first, so that a move Windows refuses leaves
  // the position where it was, as there.
  std::int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = ::lseek(fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat status {};
    base = ::fstat(fd, &status) == 0 ? status.st_size : -1;
  }
  std::int64_t target = 0;
  if (base < 0 || __builtin_add_overflow(base, offset, &target) || target < 0)
    return INVALID_SET_FILE_POINTER;
  // Without a high word the result holds the whole position, so Windows
  // refuses to move to 4 GiB or beyond.
  if (distance_high == nullptr && target > std::int64_t{0xFFFFFFFF}) return INVALID_SET_FILE_POINTER;
  if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return INVALID_SET_FILE_POINTER;
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
  return static_cast<DWORD>(target);
}

BOOL Close(HANDLE file) {
  const int fd = ToDescriptor(file);
  if (fd < 0) return FALSE;
  // The descriptor is released even when close reports an error.
  return ::close(fd) == 0 ? TRUE : FALSE;
}

}  // namespace opx::posix
