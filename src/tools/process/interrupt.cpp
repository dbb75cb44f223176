#include "tools/process/interrupt.h"

#include <atomic>
#include <csignal>

#include "tools/process/temporary_files.h"

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace opx::tool {
namespace {

// The request flag, with the list of temporary files one of the two mutable
// globals of the tool: a signal handler can do little else than set a flag.
// It holds the number of the signal that came. Atomic, not volatile
// sig_atomic_t: the threads of a parallel batch read it while the handler
// may run on any of them, and a lock-free atomic is safe for both.
std::atomic<int> interrupted_by{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The first request sets the flag. A second one ends the process at once, as
// a program stuck where nothing polls the flag must, but removes the
// temporary files first.
void OnRequest(int signal_number) {
  int none = 0;
  if (interrupted_by.compare_exchange_strong(none, signal_number)) return;
  RemoveListedTemporaryFiles();
#if defined(_WIN32)
  // Ends every thread where it stands; an exit would first wait for locks
  // that they may hold.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + signal_number));
#else
  _exit(128 + signal_number);
#endif
}

#if defined(_WIN32)
// Windows runs it on a thread of its own for each Ctrl-C.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  OnRequest(SIGINT);
  return TRUE;
}

// Only raise() sends these on Windows; the C library resets the action first.
void OnSignal(int signal_number) {
  std::signal(signal_number, OnSignal);
  OnRequest(signal_number);
}
#else
void OnSignal(int signal_number) { OnRequest(signal_number); }
#endif

}  // namespace

void CatchInterrupts() {
#if defined(_WIN32)
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // After the C library's own handler, which SIGINT installed: the last
  // installed is asked first.
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  // One request handled at a time: the second waits for the first's flag.
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = 0;  // no SA_RESTART: a blocked call returns with EINTR
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
#endif
}

bool Interrupted() { return interrupted_by != 0; }

int InterruptedExitStatus() {
  const int signal_number = interrupted_by;
  return 128 + (signal_number != 0 ? signal_number : SIGINT);
}

}  // namespace opx::tool
