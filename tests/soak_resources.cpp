#include "tests/soak_resources.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#else
#include <malloc.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/handle_watch.h"
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OPX_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OPX_SANITIZER_ALLOCATOR 1
#endif
#if defined(OPX_SANITIZER_ALLOCATOR)
#include <sanitizer/allocator_interface.h>
#endif

namespace opx::test {

#if defined(_WIN32)

namespace {

// Counted by asking the system about every handle value in turn: a value is a
// handle of the process exactly when GetHandleInformation accepts it. This
// needs nothing that Wine leaves out (it has no process handle count).
long CountHandles() {
  long count = 0;
  for (std::uintptr_t value = 4; value < 4 * 65536; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

// The bytes of every busy block of every heap of the process: the C runtime's
// malloc, and so operator new in the program and in the module, takes its
// memory from one of them.
std::uint64_t HeapBytesInUse() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  std::uint64_t total = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}

}  // namespace

ProcessUsage ReadProcessUsage() {
  ProcessUsage usage;
  usage.handles = CountHandles();
  usage.memory_in_use = HeapBytesInUse();
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    usage.resident = counters.WorkingSetSize;
  }
  return usage;
}

const char* HandleKind() { return "handles"; }
const char* MemoryKind() { return "heap bytes in use"; }

#else

ProcessUsage ReadProcessUsage() {
  ProcessUsage usage;
  usage.handles = OpenDescriptorCount();
#if defined(OPX_SANITIZER_ALLOCATOR)
  usage.memory_in_use = __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 heap = mallinfo2();
  usage.memory_in_use = heap.uordblks + heap.hblkhd;
#endif
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident_pages = 0;
  statm >> pages >> resident_pages;
  usage.resident = resident_pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return usage;
}

const char* HandleKind() { return "descriptors"; }
const char* MemoryKind() { return "bytes allocated"; }

#endif

}  // namespace opx::test
