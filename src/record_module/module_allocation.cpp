// The module's own non-throwing allocation function. The standard library's
// is built on the throwing form and a catch, which would bring the whole
// exception runtime, and the threads library that it needs, into a module
// that never throws. Memory still comes from malloc and goes back through the
// library's operator delete, which calls free.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);  // every allocation has an address of its own
}
