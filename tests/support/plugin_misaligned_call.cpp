/*
 * Calls a function on a stack deliberately set off from 16-byte alignment. The C++ wrappers only
 * pass on to the assembly, which places the arguments, makes the call and restores the stack from
 * ebp.
 */
#include "tests/support/plugin_misaligned_call.h"

#if !defined(__i386__)
#error "misaligned calls are built for 32-bit x86 only"
#endif

// Plain cdecl routines written in assembly, since no compiler emits a call on
// a stack it knows to be misaligned.
extern "C" std::uint32_t OpxCallWithStackOffset(const void* function, const std::uint32_t* arguments,
                                                std::uint32_t count, std::uint32_t offset);
extern "C" const void* OpxStackPointerAtCall();

// With 3 arguments and offset 4, esp drops by 12, is rounded down to a multiple of 16, then drops
// by 4 more before the copy. Restoring esp from ebp afterwards works whether or not the callee
// popped its arguments.
asm(R"(
  .text
  .globl _OpxCallWithStackOffset
_OpxCallWithStackOffset:
  pushl %ebp
  movl  %esp, %ebp
  pushl %esi
  pushl %edi
  pushl %ebx
  movl  8(%ebp), %eax
  movl  12(%ebp), %esi
  movl  16(%ebp), %ecx
  movl  20(%ebp), %edx
  leal  (,%ecx,4), %ebx
  subl  %ebx, %esp
  andl  $-16, %esp
  subl  %edx, %esp
  movl  %esp, %edi
  cld
  rep movsl
  call  *%eax
  leal  -12(%ebp), %esp
  popl  %ebx
  popl  %edi
  popl  %esi
  popl  %ebp
  ret

  .globl _OpxStackPointerAtCall
_OpxStackPointerAtCall:
  leal  4(%esp), %eax
  ret
)");

namespace opx::test {

std::uint32_t CallWithStackOffset(const void* function, const std::uint32_t* arguments, std::uint32_t count,
                                  std::uint32_t offset) {
  return OpxCallWithStackOffset(function, arguments, count, offset);
}

const void* StackPointerProbe() { return reinterpret_cast<const void*>(&OpxStackPointerAtCall); }

}  // namespace opx::test
