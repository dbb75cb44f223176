// What a process holds of the system, read for the soak test: open
// descriptors (POSIX) or handles (Windows), and memory in use.
#pragma once

#include <cstdint>
#include <string>

namespace opx::test {

struct ProcessUsage {
  // Open file descriptors natively, the process's handle count on Windows.
  long handles = 0;
  // Bytes the allocator has handed out and not yet taken back: natively from
  // malloc's (or the sanitizers') own count, on Windows summed over the
  // busy blocks of every heap of the process.
  std::uint64_t memory_in_use = 0;
  // Resident set natively; the working set on Windows.
  std::uint64_t resident = 0;
};

ProcessUsage ReadProcessUsage();

// "descriptors" or "handles", and what memory_in_use measures, for reports.
const char* HandleKind();
const char* MemoryKind();

}  // namespace opx::test
