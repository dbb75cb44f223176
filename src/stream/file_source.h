// A stream file opened by its narrow name and read through the platform's
// four file calls: the kernel's own on Windows, the POSIX stand-in elsewhere.
// The module opens every stream this way, so on Windows it imports nothing
// beyond CreateFileA, ReadFile, SetFilePointer and CloseHandle.
#pragma once

#include <cstdint>

#include "stream/byte_source.h"

namespace opx {

class FileSource final : public ByteSource {
 public:
  FileSource() = default;
  ~FileSource() { Close(); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens the existing file `name` (passed to the platform unchanged) for
  // reading, shared for reading only, at offset 0. False for a null name or
  // a file that cannot be opened; also when the source already holds one.
  bool Open(const char* name);
  // Closes the file if one is held. May be called any number of times.
  void Close();
  bool is_open() const { return file_ != nullptr; }

  // 0 when no file is held.
  std::uint32_t Read(void* destination, std::uint32_t count) override;
  // Offsets below 2 GiB move by the pointer's signed 32-bit distance alone,
  // larger ones with its high word as well. False with no file held, or
  // for an offset of 2^63 or more, which the pointer cannot take.
  bool Seek(std::uint64_t offset) override;
  // Where a move to the end lands, after which the offset is set back.
  std::uint64_t Size() override;

 private:
  // The platform's handle, a pointer on every system, kept opaque here so
  // that the file calls and their names stay in the source file.
  void* file_ = nullptr;
  // Where the reads and moves have left the file pointer, so that Size can
  // put it back.
  std::uint64_t offset_ = 0;
};

}  // namespace opx
