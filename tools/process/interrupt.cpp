#include "tools/process/interrupt.h"

#include <atomic>
#include <csignal>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace opx::tool {
namespace {

// The one mutable global of the tool: a signal handler can do nothing else
// than set a flag. It holds the number of the signal that came. Atomic, not
// volatile sig_atomic_t: the threads of a parallel batch read it while the
// handler may run on any of them, and a lock-free atomic is safe for both.
std::atomic<int> interrupted_by{0};
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int signal_number) {
  interrupted_by = signal_number;
  // A program stuck where nothing polls the flag still ends on the next request.
  std::signal(signal_number, SIG_DFL);
}

}  // namespace

void CatchInterrupts() {
#if defined(_WIN32)
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
#else
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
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
