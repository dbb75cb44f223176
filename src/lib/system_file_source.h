// A file opened by its UTF-8 name (on Windows also its UTF-16 name) through
// the system's own calls: the library's files need neither the module's
// narrow names nor its four file calls. One twin for POSIX, one for Windows.
#pragma once

#include <cstdint>

#include "stream/byte_source.h"

namespace opx::library {

class SystemFileSource final : public ByteSource {
 public:
  SystemFileSource() = default;
  ~SystemFileSource();
  SystemFileSource(const SystemFileSource&) = delete;
  SystemFileSource& operator=(const SystemFileSource&) = delete;

  // False for a name that does not convert, or a file that cannot be opened
  // for reading or is not a regular file (a folder, a pipe, a device).
  bool Open(const char* utf8_name);
#if defined(_WIN32)
  bool Open(const wchar_t* wide_name);
#endif

  std::uint32_t Read(void* destination, std::uint32_t count) override;
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Size() override;
  bool read_failed() const override { return read_failed_; }

 private:
#if defined(_WIN32)
  void* file_ = nullptr;  // a HANDLE; null while none is held
#else
  int file_ = -1;
#endif
  bool read_failed_ = false;
};

}  // namespace opx::library
