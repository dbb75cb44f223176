#define _FILE_OFFSET_BITS 64
#define _POSIX_C_SOURCE 200809L

#include "file_source.h"

#include <sys/stat.h>
#include <sys/types.h>

static size_t read_file(void* user, void* buffer, size_t count) {
  FILE* file = (FILE*)user;
  size_t got = fread(buffer, 1, count, file);
  /* A failing disk is told apart from the end of the file, so the library
   * reports it instead of ending the stream there quietly. */
  if (got == 0 && count > 0 && ferror(file)) return OPX_READ_FAILED;
  return got;
}

static int seek_file(void* user, uint64_t offset) {
  if (offset > (uint64_t)INT64_MAX) return -1;
  return fseeko((FILE*)user, (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
}

/* Only a regular file has a size that stays put; for anything else the
 * library reads until the data stops. */
static uint64_t file_size(void* user) {
  struct stat status;
  if (fstat(fileno((FILE*)user), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0)
    return OPX_UNKNOWN;
  return (uint64_t)status.st_size;
}

const opx_callbacks* opx_sox_file_callbacks(bool seekable) {
  static const opx_callbacks kSeekable = {read_file, seek_file, file_size};
  static const opx_callbacks kForwardOnly = {read_file, NULL, file_size};
  return seekable ? &kSeekable : &kForwardOnly;
}
