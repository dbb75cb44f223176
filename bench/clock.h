// Wall-clock seconds for timing: the performance counter on Windows, the
// steady clock elsewhere.
#pragma once

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include <chrono>
#endif

namespace opx::bench {

inline double NowSeconds() {
#if defined(_WIN32)
  LARGE_INTEGER counter;
  LARGE_INTEGER frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
#else
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

}  // namespace opx::bench
