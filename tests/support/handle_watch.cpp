/*
 * Decides whether a file has been let go, by a different test on each platform. On Windows it
 * tries to open the file unshared; elsewhere it compares the process's descriptor count with the
 * one taken at construction.
 */
#include "tests/support/handle_watch.h"

#include <filesystem>
#include <utility>

#if defined(_WIN32)
#include "platform/win32.h"
#elif defined(__EMSCRIPTEN__)
#include <fcntl.h>
#endif

namespace opx::test {

int OpenDescriptorCount() {
#if defined(_WIN32)
  return 0;
#elif defined(__EMSCRIPTEN__)
  // The web build's file system has no /proc/self/fd to list.
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return count;
#else
  int count = 0;
  // The iterator's own descriptor is listed too, but in every count alike, so comparisons still
  // hold.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
#endif
}

HandleWatch::HandleWatch(std::string path)
    : path_(std::move(path)), descriptors_at_start_(OpenDescriptorCount()) {}

bool HandleWatch::Released() const {
#if defined(_WIN32)
  HANDLE exclusive =
      CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that no longer exists cannot be opened either, yet nothing holds it.
  if (exclusive == INVALID_HANDLE_VALUE) return !std::filesystem::exists(path_);
  CloseHandle(exclusive);
  return true;
#else
  return OpenDescriptorCount() <= descriptors_at_start_;
#endif
}

}  // namespace opx::test
