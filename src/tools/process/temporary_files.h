// The temporary files that outputs are being written into, listed where a
// signal handler (on Windows, the console control handler) finds them
// without taking a lock: a second request to stop ends the process at once,
// and the files go first.
#pragma once

#include <cstddef>
#include <string>

namespace opx::tool {

// One temporary file, listed from before it is created until it is renamed
// into place or removed.
class ListedTemporaryFile {
 public:
  // The call that creates the file: a descriptor, or -1 with errno set.
  using CreateCall = int (*)(const char* name);

  ListedTemporaryFile() = default;
  ~ListedTemporaryFile() { Unlist(); }
  ListedTemporaryFile(const ListedTemporaryFile&) = delete;
  ListedTemporaryFile& operator=(const ListedTemporaryFile&) = delete;

  // Lists `name` and creates the file by `create`: its descriptor, or -1 with
  // errno set (EINTR when the process has begun to end, and no file is left
  // then; ENOMEM or EMFILE when the name cannot be listed).
  int Create(const std::string& name, CreateCall create);
  // Takes the name off the list: the file has been renamed or removed.
  void Unlist();

 private:
  std::size_t slot_ = 0;
  bool listed_ = false;
};

// Removes every listed file and keeps new ones from being made, waits for
// a creation under way, and returns. Only for the handler of a request that
// then ends the process: it uses nothing a signal handler may not use, and
// the names it took stay owned by it.
void RemoveListedTemporaryFiles();

}  // namespace opx::tool
