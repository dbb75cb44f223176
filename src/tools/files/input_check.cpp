#include "tools/files/input_check.h"

#include <filesystem>
#include <system_error>

#include "platform/file_name.h"

#if defined(_WIN32)
#include <array>
#include <string_view>

#include "platform/win32.h"
#include "platform/windows_text.h"
#endif

namespace opx::tool {
namespace {

constexpr const char* kNotRegular = "not a regular file";

#if defined(_WIN32)

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A name that a folder cannot hold as a file: Windows opens the device it
// names in every folder, with any extension, in any case, after dropping
// trailing spaces (COM1, aux.opd, "Nul .x"); a serial or printer port
// then waits for ever.
bool IsReservedDeviceName(std::wstring_view name) {
  std::size_t start = name.size();
  while (start > 0 && !IsSeparator(name[start - 1])) --start;
  std::wstring_view last = name.substr(start);
  if (start == 0 && last.size() >= 2 && last[1] == L':') last.remove_prefix(2);  // C:aux
  last = last.substr(0, last.find_first_of(L".:"));
  while (!last.empty() && last.back() == L' ') last.remove_suffix(1);
  if (last.size() != 3 && last.size() != 4) return false;
  std::wstring upper(last);
  for (wchar_t& c : upper)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  if (upper == L"CON" || upper == L"PRN" || upper == L"AUX" || upper == L"NUL") return true;
  if (upper.size() != 4 || (upper.compare(0, 3, L"COM") != 0 && upper.compare(0, 3, L"LPT") != 0))
    return false;
  const wchar_t digit = upper[3];
  return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
}

// \\.\NAME: the device space, where a pipe or a port is opened by asking
// for it (opening a pipe to look would take one of its server's
// connections). \\.\C:\... is a file on a drive all the same.
bool IsInDeviceSpace(std::wstring_view name) {
  if (name.size() < 4 || !IsSeparator(name[0]) || !IsSeparator(name[1]) || name[2] != L'.' ||
      !IsSeparator(name[3]))
    return false;
  const std::wstring_view rest = name.substr(4);
  return !(rest.size() >= 3 && rest[1] == L':' && IsSeparator(rest[2]));
}

// \\?\ hands the name to the file system as it is: no device names there.
bool IsVerbatim(std::wstring_view name) {
  return name.size() >= 4 && name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\';
}

#endif

}  // namespace

bool IsReadableAsFile(const std::string& path, std::string& error) {
#if defined(_WIN32)
  const std::wstring wide = WideFromUtf8(path);
  if (IsInDeviceSpace(wide) || (!IsVerbatim(wide) && IsReservedDeviceName(wide))) {
    error = kNotRegular;
    return false;
  }
  // Opened for no access at all, only to ask what it is; a folder opens too.
  const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  BY_HANDLE_FILE_INFORMATION information;
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(handle, &information) &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(handle);
  if (regular) return true;
#else
  std::error_code ignored;
  const auto status = std::filesystem::status(PathOfName(path), ignored);
  if (!std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) return true;
#endif
  error = kNotRegular;
  return false;
}

}  // namespace opx::tool
