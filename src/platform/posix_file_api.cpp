// The Windows names of the file calls, served by the POSIX stand-in.
#include "platform/posix_file.h"

HANDLE CreateFileA(const char* name, DWORD access, DWORD, void*, DWORD creation_disposition, DWORD, HANDLE) {
  // Any other access or disposition is refused before the name is looked at, so a caller cannot
  // create or write a file through this call.
  if (access != GENERIC_READ || creation_disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
  return opx::posix::OpenForReading(name);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read, void* overlapped) {
  if (overlapped != nullptr) {
    // The count is cleared on this refusal too, so a caller that reads only the count sees no
    // bytes transferred.
    if (bytes_read != nullptr) *bytes_read = 0;
    return FALSE;
  }
  return opx::posix::Read(file, buffer, count, bytes_read);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  return opx::posix::Seek(file, distance, distance_high, method);
}

BOOL CloseHandle(HANDLE file) { return opx::posix::Close(file); }
