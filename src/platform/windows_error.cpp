/*
 * Asks Windows for the text of an error code, converts it to UTF-8 and trims its end, falling back
 * to the number.
 */
#include "platform/windows_error.h"

#include "platform/win32.h"
#include "platform/windows_text.h"

namespace opx {

std::string WindowsErrorMessage(unsigned long code) {
  wchar_t text[512] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      code, 0, text, sizeof text / sizeof text[0], nullptr);
  std::string message = Utf8FromWide(std::wstring_view(text, length));
  // System texts usually end in a full stop, CR and LF, so "Access is denied.\r\n" becomes "Access
  // is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message.empty() ? "system error " + std::to_string(code) : message;
}

}  // namespace opx
