// The test every input passes before the tool opens it: a FIFO, a device or a
// folder is refused at once, since the module and the tool's own header
// reader each open an input by name (a FIFO would wait for a writer, and a
// second open would read other bytes).
#pragma once

#include <string>

namespace opx::tool {

// False, with "not a regular file" in `error`, when `path` names something
// other than a regular file (a link is followed); on Windows also a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any
// extension) and a name in the device space (\\.\pipe\x), both without
// opening them. A name that does not exist passes, so that the open reports
// its own reason.
bool IsReadableAsFile(const std::string& path, std::string& error);

}  // namespace opx::tool
