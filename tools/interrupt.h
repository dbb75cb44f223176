// Ctrl-C and termination requests, turned into a flag that long loops poll,
// so that a conversion stops cleanly and removes its temporary file.
#pragma once

namespace opx::tool {

// Installs the handlers for SIGINT and SIGTERM. Called once, from main.
void CatchInterrupts();

bool Interrupted();

// The exit status of a process stopped by an interrupt (128 + SIGINT).
inline constexpr int kInterruptedExitStatus = 130;

}  // namespace opx::tool
