// Calling a function on a stack that is not aligned to 16 bytes, as hosts
// built with other compilers do (32-bit x86 only).
#pragma once

#include <cstdint>

namespace opx::test {

// Calls `function` with the 32-bit words `arguments[0..count)` pushed as its
// arguments, the first on top, on a stack whose pointer at the call is
// 16 * k - `offset` (offset 0 to 15), and returns what the function leaves in
// eax. Works for callee-pops (__stdcall) and caller-pops functions alike.
std::uint32_t CallWithStackOffset(const void* function, const std::uint32_t* arguments, std::uint32_t count,
                                  std::uint32_t offset);

// The address of a routine without arguments that returns the stack pointer
// at its call, for checking CallWithStackOffset.
const void* StackPointerProbe();

}  // namespace opx::test
