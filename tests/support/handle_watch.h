// Tells whether a test left a file handle open.
#pragma once

#include <string>

namespace opx::test {

class HandleWatch {
 public:
  explicit HandleWatch(std::string path);
  // True when nothing opened since construction still holds the file: on
  // Windows the file can be opened with no sharing at all; elsewhere the
  // process holds no more descriptors than it did.
  bool Released() const;

 private:
  std::string path_;
  int descriptors_at_start_;
};

// The number of descriptors the process holds (POSIX; 0 on Windows).
int OpenDescriptorCount();

}  // namespace opx::test
