// Replaces the global allocation operators of the benchmark binary. The
// counters are necessarily global, since the operators they watch are; they
// are atomic because Google Benchmark may allocate from threads of its own.
// Over-aligned forms keep the library's versions and are not counted: nothing
// measured here uses them.
#include "bench/heap_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace opx::bench {
namespace {

std::atomic<std::uint64_t> live_bytes{0};
std::atomic<std::uint64_t> peak_bytes{0};

// Each block starts with its size, padded to keep the caller's block aligned.
constexpr std::size_t kPrefix = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + kPrefix);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  const std::uint64_t now = live_bytes.fetch_add(size) + size;
  std::uint64_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return static_cast<unsigned char*>(block) + kPrefix;
}

void Free(void* pointer) {
  if (pointer == nullptr) return;
  void* block = static_cast<unsigned char*>(pointer) - kPrefix;
  live_bytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  void* pointer = Allocate(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  return pointer;
}

}  // namespace

std::uint64_t LiveHeapBytes() { return live_bytes.load(); }
std::uint64_t PeakHeapBytes() { return peak_bytes.load(); }
void ResetHeapPeak() { peak_bytes.store(live_bytes.load()); }

}  // namespace opx::bench

void* operator new(std::size_t size) { return opx::bench::AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return opx::bench::AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return opx::bench::Allocate(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return opx::bench::Allocate(size == 0 ? 1 : size);
}
void operator delete(void* pointer) noexcept { opx::bench::Free(pointer); }
void operator delete[](void* pointer) noexcept { opx::bench::Free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { opx::bench::Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { opx::bench::Free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { opx::bench::Free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { opx::bench::Free(pointer); }
