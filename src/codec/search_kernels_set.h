// Each version of the search kernels, from its own source file; the vector
// ones are built only for x86 processors (OPX_SEARCH_KERNELS_X86) and for
// WebAssembly with SIMD (OPX_SEARCH_KERNELS_WASM_SIMD).
#pragma once

#include "codec/search_kernels.h"

namespace opx {

const SearchKernels* PortableSearchKernels();
#if defined(OPX_SEARCH_KERNELS_X86)
const SearchKernels* Sse2SearchKernels();
const SearchKernels* Avx2SearchKernels();
#endif
#if defined(OPX_SEARCH_KERNELS_WASM_SIMD)
const SearchKernels* WasmSimdSearchKernels();
#endif

}  // namespace opx
