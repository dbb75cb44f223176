/*
 * Moves a finished file to its final name. Unless replacing is allowed, a single no-replace call
 * is tried first, and only an error that means it is unsupported leads on to a separate existence
 * check and a plain rename.
 */
#include "tools/files/rename_into_place.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <fcntl.h>
#endif

namespace opx::tool {
namespace {

// lstat does not follow links, so a symbolic link that leads nowhere still counts as an existing
// name.
bool NameExists(const char* path) {
  struct stat status;
  return lstat(path, &status) == 0;
}

bool Unsupported(int error) {
  return error == EPERM || error == ENOTSUP || error == EINVAL || error == ENOSYS;
}

std::string Failure(int error) {
  return error == EEXIST ? "already exists (--force replaces it)"
                         : std::string("cannot rename into place: ") + std::strerror(error);
}

}  // namespace

int SystemRenameNoReplace(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

bool RenameIntoPlace(const std::string& from, const std::string& to, bool replace, std::string& error,
                     RenameNoReplaceCall no_replace) {
  if (!replace) {
    if (no_replace(from.c_str(), to.c_str()) == 0) return true;
    // Saved at once, since later calls may change errno.
    const int failure = errno;
    if (!Unsupported(failure)) {
      error = Failure(failure);
      return false;
    }
    // The check and the rename are two steps here: another program that
    // creates the name between them loses its file, as with any plain rename.
    if (NameExists(to.c_str())) {
      error = Failure(EEXIST);
      return false;
    }
  }
  // Reached with `replace`, or once the check found no such name; rename itself would replace an
  // existing file.
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = Failure(errno);
  return false;
}

}  // namespace opx::tool
