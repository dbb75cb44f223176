// An open C file read as a byte source: an audio file or a stream file the
// tool opened by its own name (UTF-16 on Windows), or a temporary copy of
// what came through a pipe. The source owns the file and closes it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "stream/byte_source.h"

namespace opx {

class StdioSource final : public ByteSource {
 public:
  explicit StdioSource(std::FILE* file) : file_(file) {}
  ~StdioSource() {
    if (file_ != nullptr) std::fclose(file_);
  }
  StdioSource(const StdioSource&) = delete;
  StdioSource& operator=(const StdioSource&) = delete;

  std::uint32_t Read(void* destination, std::uint32_t count) override {
    if (file_ == nullptr || count == 0) return 0;
    return static_cast<std::uint32_t>(std::fread(destination, 1, count, file_));
  }

  bool Seek(std::uint64_t offset) override {
    if (file_ == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
#if defined(_WIN32)
    return _fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
  }

  std::uint64_t Size() override {
    const std::int64_t here = Tell();
    if (here < 0 || !SeekFromEnd()) return kUnknownSize;
    const std::int64_t end = Tell();
    if (!Seek(static_cast<std::uint64_t>(here)) || end < 0) return kUnknownSize;
    return static_cast<std::uint64_t>(end);
  }

  // Whether a read failed (as opposed to meeting the end).
  bool failed() const { return file_ != nullptr && std::ferror(file_) != 0; }

 private:
  std::int64_t Tell() const {
#if defined(_WIN32)
    return _ftelli64(file_);
#else
    return ftello(file_);
#endif
  }
  bool SeekFromEnd() {
#if defined(_WIN32)
    return _fseeki64(file_, 0, SEEK_END) == 0;
#else
    return fseeko(file_, 0, SEEK_END) == 0;
#endif
  }

  std::FILE* file_;
};

}  // namespace opx
