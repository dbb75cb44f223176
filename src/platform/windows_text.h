// Text between the UTF-8 that the programs hold and the UTF-16 of the Windows
// calls. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace opx {

// UTF-8 to UTF-16 and back. A sequence that does not convert (an unpaired
// surrogate in a file name, a byte that is not UTF-8) becomes U+FFFD; neither
// throws.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace opx
