// The system's own words for a Windows error code. Windows only.
#pragma once

#include <string>

namespace opx {

// The system's one-line description of a GetLastError() code, in UTF-8,
// without the final full stop ("The system cannot find the file specified"),
// or "system error N" when the system has none.
std::string WindowsErrorMessage(unsigned long code);

}  // namespace opx
