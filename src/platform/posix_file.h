// The POSIX side of the file calls, under names of its own so that a test
// build can put a fault-injecting layer between them and the Windows names.
#pragma once

#if !defined(_WIN32)

#include "platform/file_api.h"

namespace opx::posix {

HANDLE OpenForReading(const char* name);
BOOL Read(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read);
DWORD Seek(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
BOOL Close(HANDLE file);

}  // namespace opx::posix

#endif
