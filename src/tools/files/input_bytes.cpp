/*
 * Turns the name of an input into a source that can seek. A plain file is opened directly, while
 * standard input or a FIFO is first drained to its end into a temporary file, so nothing is
 * returned until the writer closes its side.
 */
#include "tools/files/input_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/file_name.h"
#include "tools/process/interrupt.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

namespace opx::tool {
namespace {

constexpr std::size_t kCopyBlock = 1 << 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

// Reads errno, so it must run before any other call that could change it.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Everything `from` holds until its end, in a temporary file that goes when
// it is closed, read from its start.
std::FILE* CopyIntoTemporaryFile(std::FILE* from, std::string& error) {
  FilePointer copy(std::tmpfile());
  if (!copy) {
    error = Reason("cannot make a temporary copy of the pipe");
    return nullptr;
  }
  std::vector<char> block(kCopyBlock);
  for (;;) {
    // Returns null without touching error, which is how a caller tells a stop request from a
    // failure.
    if (Interrupted()) return nullptr;
    const std::size_t got = std::fread(block.data(), 1, block.size(), from);
    if (got > 0 && std::fwrite(block.data(), 1, got, copy.get()) != got) {
      error = Reason("cannot make a temporary copy of the pipe");
      return nullptr;
    }
    // A short read means the end or an error, and ferror below tells which. An input of 70000
    // bytes comes as 65536 and then 4464, which ends the loop.
    if (got < block.size()) break;
  }
  if (std::ferror(from)) {
    error = Reason("cannot read");
    return nullptr;
  }
  if (std::fflush(copy.get()) != 0 || std::fseek(copy.get(), 0, SEEK_SET) != 0) {
    error = Reason("cannot make a temporary copy of the pipe");
    return nullptr;
  }
  return copy.release();
}

}  // namespace

bool IsPipeInput(const std::string& input) {
  if (input == kStandardInputName) return true;
#if defined(_WIN32)
  return false;
#else
  struct stat status {};
  return ::stat(input.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
#endif
}

std::unique_ptr<StdioSource> OpenInputBytes(const std::string& input, std::string& error) {
  std::FILE* file = nullptr;
  if (input == kStandardInputName) {
#if defined(_WIN32)
    // In text mode Windows would turn CR LF pairs into LF and damage binary audio.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    file = CopyIntoTemporaryFile(stdin, error);
  } else if (IsPipeInput(input)) {
    const FilePointer pipe(OpenForReading(input));
    if (!pipe) {
      error = Reason("cannot open");
      return nullptr;
    }
    file = CopyIntoTemporaryFile(pipe.get(), error);
  } else {
    file = OpenForReading(input);
    if (file == nullptr) error = Reason("cannot open");
  }
  if (file == nullptr) return nullptr;
  // A failed allocation gives null instead of throwing, and the file is then closed here.
  std::unique_ptr<StdioSource> source(new (std::nothrow) StdioSource(file));
  if (!source) {
    std::fclose(file);
    error = "not enough memory";
  }
  return source;
}

}  // namespace opx::tool
