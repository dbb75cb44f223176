#include "tools/interrupt.h"

#include <csignal>

namespace opx::tool {
namespace {

// The one mutable global of the tool: a signal handler can do nothing else
// than set a flag of this type.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) { interrupted = 1; }

}  // namespace

void CatchInterrupts() {
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

bool Interrupted() { return interrupted != 0; }

}  // namespace opx::tool
