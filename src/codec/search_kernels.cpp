#include "codec/search_kernels.h"

#include "codec/search_kernels_set.h"

namespace opx {
namespace {

#if defined(OPX_SEARCH_KERNELS_X86)
// Every x86-64 processor has SSE2, and the 32-bit build requires it already.
// AVX2 needs the processor and the system (which saves its registers).
bool ProcessorHasAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

const SearchKernels* FindSearchKernels(SearchInstructions instructions) {
  switch (instructions) {
    case SearchInstructions::kPortable:
      return PortableSearchKernels();
#if defined(OPX_SEARCH_KERNELS_X86)
    case SearchInstructions::kSse2:
      return Sse2SearchKernels();
    case SearchInstructions::kAvx2:
      return ProcessorHasAvx2() ? Avx2SearchKernels() : nullptr;
    case SearchInstructions::kFastest:
      return ProcessorHasAvx2() ? Avx2SearchKernels() : Sse2SearchKernels();
#else
    case SearchInstructions::kSse2:
    case SearchInstructions::kAvx2:
      return nullptr;
    case SearchInstructions::kFastest:
#if defined(OPX_SEARCH_KERNELS_WASM_SIMD)
      // A WebAssembly module with SIMD runs only where the engine has it.
      return WasmSimdSearchKernels();
#else
      return PortableSearchKernels();
#endif
#endif
  }
  return PortableSearchKernels();
}

}  // namespace opx
