/*
 * Reads a file through a Win32 handle, where a null file_ means none is held. The UTF-8 Open
 * converts its name and passes it to the wide one, which stores the handle that Read, Seek and
 * Size use. A read error stays recorded until a Seek succeeds.
 */
#include <new>

#include "lib/system_file_source.h"
#include "platform/win32.h"

namespace opx::library {

SystemFileSource::~SystemFileSource() {
  if (file_ != nullptr) CloseHandle(file_);
}

bool SystemFileSource::Open(const char* utf8_name) {
  if (file_ != nullptr || utf8_name == nullptr) return false;
  // The input length of -1 makes the count include the terminating null, so "ab" gives 3 and the
  // buffer needs no extra element. Malformed UTF-8 gives 0 and is refused.
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_name, -1, nullptr, 0);
  if (length <= 0) return false;
  wchar_t* wide_name = new (std::nothrow) wchar_t[static_cast<unsigned>(length)];
  if (wide_name == nullptr) return false;
  const bool opened =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8_name, -1, wide_name, length) == length &&
      Open(wide_name);
  delete[] wide_name;
  return opened;
}

bool SystemFileSource::Open(const wchar_t* wide_name) {
  if (file_ != nullptr || wide_name == nullptr) return false;
  // Shared for reading only, as the module opens its files.
  HANDLE file = CreateFileW(wide_name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with this value, not null, so it must not reach file_, where it
  // would pass for an open file.
  if (file == INVALID_HANDLE_VALUE) return false;
  file_ = file;
  return true;
}

std::uint32_t SystemFileSource::Read(void* destination, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t total = 0;
  while (file_ != nullptr && total < count) {
    DWORD got = 0;
    if (!ReadFile(file_, out + total, count - total, &got, nullptr)) {
      read_failed_ = true;
      break;
    }
    // A successful read of 0 bytes is the end of the file, not an error.
    if (got == 0) break;
    total += got;
  }
  return total;
}

bool SystemFileSource::Seek(std::uint64_t offset) {
  if (file_ == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (SetFilePointerEx(file_, distance, nullptr, FILE_BEGIN) == 0) return false;
  read_failed_ = false;
  return true;
}

std::uint64_t SystemFileSource::Size() {
  LARGE_INTEGER size;
  if (file_ == nullptr || !GetFileSizeEx(file_, &size) || size.QuadPart < 0) return kUnknownSize;
  return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace opx::library
