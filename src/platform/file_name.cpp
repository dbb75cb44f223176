/*
 * Names are held as UTF-8 and widened just before a Windows call, then narrowed again on the way
 * back; the POSIX branch passes the bytes through untouched. A module's open takes a narrow name,
 * so that path tries the name in the ANSI code page first and the short name second, with the same
 * round-trip test on both.
 */
#include "platform/file_name.h"

#include <system_error>

#if defined(_WIN32)
#include <vector>

#include "platform/win32.h"
#include "platform/windows_text.h"
#endif

namespace opx::tool {

#if defined(_WIN32)

std::filesystem::path PathOfName(std::string_view name) { return WideFromUtf8(name); }
std::string NameOfPath(const std::filesystem::path& path) { return Utf8FromWide(path.native()); }
std::FILE* OpenForReading(const std::string& name) { return _wfopen(WideFromUtf8(name).c_str(), L"rb"); }

std::string ComparableName(const std::filesystem::path& path) {
  std::wstring name = path.native();
  // The invariant mapping, one character for one, as the file system's own
  // table compares names; no language's rules (Turkish i).
  const int size = static_cast<int>(name.size());
  // The mapping keeps the length, so it can run in place. A size of zero is an error to the call,
  // so an empty name skips it.
  if (size > 0) LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, name.data(), size, name.data(), size);
  return Utf8FromWide(name);
}

namespace {

// `wide` in the ANSI code page, when it comes back unchanged from there: no
// character replaced, none mapped to a look-alike (Ω to O would open another
// file).
std::optional<std::string> AnsiWithoutLoss(const std::wstring& wide) {
  // The conversion calls reject a size of zero, so an empty name is answered here.
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  // This first call only measures. The size is passed explicitly, so the length counts no
  // terminator and the string needs no trimming.
  const int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::nullopt;
  std::string ansi(static_cast<std::size_t>(length), '\0');
  BOOL replaced = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), length, nullptr,
                      &replaced);
  if (replaced) return std::nullopt;
  const int back_length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
  std::wstring back(static_cast<std::size_t>(back_length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, back.data(), back_length);
  if (back != wide) return std::nullopt;
  return ansi;
}

}  // namespace

std::optional<std::string> NameForModuleOpen(const std::string& name) {
  const std::wstring wide = WideFromUtf8(name);
  if (auto ansi = AnsiWithoutLoss(wide)) return ansi;
  // With no buffer the call returns the length including the terminator, or 0 when it fails, as
  // for a file that does not exist.
  const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
  if (length == 0) return std::nullopt;
  std::vector<wchar_t> short_name(length);
  const DWORD written = GetShortPathNameW(wide.c_str(), short_name.data(), length);
  // On success the count leaves the terminator out, so it is below `length`. A count that reaches
  // `length` means the name outgrew the buffer between the two calls.
  if (written == 0 || written >= length) return std::nullopt;
  return AnsiWithoutLoss(std::wstring(short_name.data(), written));
}

#else

std::filesystem::path PathOfName(std::string_view name) { return std::filesystem::path(name); }
std::string NameOfPath(const std::filesystem::path& path) { return path.string(); }
std::FILE* OpenForReading(const std::string& name) { return std::fopen(name.c_str(), "rb"); }
std::string ComparableName(const std::filesystem::path& path) { return path.string(); }
std::optional<std::string> NameForModuleOpen(const std::string& name) { return name; }

#endif

bool SameExistingFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // The overload with an error code does not throw, so a missing file gives false.
  return std::filesystem::equivalent(PathOfName(a), PathOfName(b), error) && !error;
}

}  // namespace opx::tool
