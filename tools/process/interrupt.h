// Ctrl-C and termination requests, turned into a flag that long loops poll,
// so that a conversion stops cleanly and removes its temporary file.
#pragma once

namespace opx::tool {

// Installs the handlers for SIGINT and SIGTERM. Called once, from main. The
// handlers do not restart an interrupted system call, so that a blocked
// write or read returns and its loop can see the flag; after the first
// request a second one ends the process at once.
void CatchInterrupts();

bool Interrupted();

// The exit status of a process stopped by a request: 128 + the signal's
// number (130 for SIGINT, 143 for SIGTERM).
int InterruptedExitStatus();

}  // namespace opx::tool
