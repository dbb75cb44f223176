// The four file calls the stream uses, under their Windows names. On Windows
// they are the kernel's own; elsewhere a POSIX stand-in gives the same names,
// types and the behaviour the stream relies on, so the code above this header
// is one code path on both systems. Only source files include it, never a
// header above platform/, so the names reach no code that does not call them.
#pragma once

#if defined(_WIN32)

#include "platform/win32.h"

#else

#include <cstdint>

using HANDLE = void*;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// Opens an existing file for reading; INVALID_HANDLE_VALUE when it cannot.
// Only read access of an existing file is supported; sharing, attributes and
// template are accepted and ignored (POSIX has no share modes).
HANDLE CreateFileA(const char* name, DWORD access, DWORD share_mode, void* security_attributes,
                   DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);

// Reads up to `count` bytes at the file position, over short reads, until the
// count or the end of the file. `*bytes_read` is what was transferred (0 on a
// failure before any byte). `overlapped` must be null.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytes_read, void* overlapped);

// Moves the file position by a signed distance from FILE_BEGIN, FILE_CURRENT
// or FILE_END: 32 bits without `distance_high`, 64 with it (which then takes
// the high half of the new position); past the end is allowed. Returns the
// new position (its low 32 bits with `distance_high`), or
// INVALID_SET_FILE_POINTER with the position unchanged for a move before the
// start and, without `distance_high`, to 4 GiB or beyond, as Windows does.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);

BOOL CloseHandle(HANDLE file);

#endif
