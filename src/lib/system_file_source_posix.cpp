/*
 * Reads a regular file through a POSIX descriptor, where a negative file_ means none is held.
 * Until Open succeeds, Read gives 0 bytes, Seek fails and Size is unknown. A read error stays
 * recorded until a Seek succeeds.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "lib/system_file_source.h"

namespace opx::library {

static_assert(sizeof(off_t) == 8, "files past 2 GiB need a 64-bit off_t");

SystemFileSource::~SystemFileSource() {
  if (file_ >= 0) close(file_);
}

bool SystemFileSource::Open(const char* utf8_name) {
  if (file_ >= 0 || utf8_name == nullptr) return false;
  // Without O_NONBLOCK a FIFO's open waits for a writer; a regular file's
  // reads never wait either way.
  int file = -1;
  do {
    file = open(utf8_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (file < 0 && errno == EINTR);
  if (file < 0) return false;
  struct stat status {};
  // Checking the open descriptor, not the name, makes the answer hold for the very file that will
  // be read.
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    return false;
  }
  file_ = file;
  return true;
}

std::uint32_t SystemFileSource::Read(void* destination, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t total = 0;
  // read may deliver less than asked: with 100 wanted and 60 got, the next pass asks for 40 at out
  // + 60. End of file stops the loop without setting read_failed_.
  while (file_ >= 0 && total < count) {
    const ssize_t got = read(file_, out + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_failed_ = true;
    if (got <= 0) break;
    total += static_cast<std::uint32_t>(got);
  }
  return total;
}

bool SystemFileSource::Seek(std::uint64_t offset) {
  if (file_ < 0 || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  if (lseek(file_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
  read_failed_ = false;
  return true;
}

std::uint64_t SystemFileSource::Size() {
  struct stat status {};
  if (file_ < 0 || fstat(file_, &status) != 0 || status.st_size < 0) return kUnknownSize;
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace opx::library
