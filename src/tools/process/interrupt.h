// Ctrl-C and termination requests, turned into a flag that long loops poll,
// so that a conversion stops cleanly and removes its temporary file.
#pragma once

namespace opx::tool {

// Installs the handlers for SIGINT and SIGTERM (on Windows, Ctrl-C through
// the console). Called once, from main. The handlers do not restart an
// interrupted system call, so that a blocked write or read returns and its
// loop can see the flag; after the first request a second one removes the
// temporary files (temporary_files.h) and ends the process at once with
// InterruptedExitStatus() of its own signal.
void CatchInterrupts();

bool Interrupted();

// The exit status of a process stopped by a request: 128 + the signal's
// number (130 for SIGINT, 143 for SIGTERM).
int InterruptedExitStatus();

}  // namespace opx::tool
