// The search kernels on WebAssembly's 128-bit SIMD, four lanes to a vector,
// for the web page's core in browsers that run it; the page loads a core
// without them elsewhere. The instruction set has a 32-bit multiply,
// minimum, maximum, absolute value and a widening multiply to 64 bits.
#include <wasm_simd128.h>

#include "codec/search_kernels_set.h"
#include "codec/search_kernels_vector.h"

namespace opx {
namespace {

struct WasmSimd {
  static constexpr int kLanes = 4;
  using Int = v128_t;
  struct Sums {
    v128_t low;   // 64-bit sums of lanes 0 and 1
    v128_t high;  // and of lanes 2 and 3
  };

  static Int Load(const std::int32_t* from) { return wasm_v128_load(from); }
  static void Store(std::int32_t* to, Int value) { wasm_v128_store(to, value); }
  static void StoreUnsigned(std::uint32_t* to, Int value) { wasm_v128_store(to, value); }
  static Int LoadUnsigned(const std::uint32_t* from) { return wasm_v128_load(from); }
  static Int Set(std::int32_t value) { return wasm_i32x4_splat(value); }

  static Int Add(Int a, Int b) { return wasm_i32x4_add(a, b); }
  static Int Sub(Int a, Int b) { return wasm_i32x4_sub(a, b); }
  static Int MulLow(Int a, Int b) { return wasm_i32x4_mul(a, b); }
  static Int ShiftRight8(Int a) { return wasm_i32x4_shr(a, 8); }

  // Masks: every bit of a lane set where the condition holds.
  static Int Greater(Int a, Int b) { return wasm_i32x4_gt(a, b); }
  static Int Equal(Int a, Int b) { return wasm_i32x4_eq(a, b); }
  static Int And(Int a, Int b) { return wasm_v128_and(a, b); }
  static Int Or(Int a, Int b) { return wasm_v128_or(a, b); }
  static Int Xor(Int a, Int b) { return wasm_v128_xor(a, b); }
  static Int Not(Int a) { return wasm_v128_not(a); }
  static Int Select(Int mask, Int yes, Int no) { return wasm_v128_bitselect(yes, no, mask); }
  static unsigned Mask(Int mask) { return static_cast<unsigned>(wasm_i32x4_bitmask(mask)); }

  static Int Min(Int a, Int b) { return wasm_i32x4_min(a, b); }
  static Int Max(Int a, Int b) { return wasm_i32x4_max(a, b); }
  static Int Abs(Int a) { return wasm_i32x4_abs(a); }

  // The step multiplier of a delta of magnitude 0 to 8.
  static Int ScaleOfMagnitude(Int magnitude) {
    Int scale = Set(233);
    scale = Select(Equal(magnitude, Set(4)), Set(310), scale);
    scale = Select(Equal(magnitude, Set(5)), Set(375), scale);
    scale = Select(Equal(magnitude, Set(6)), Set(453), scale);
    return Select(Equal(magnitude, Set(7)), Set(549), scale);
  }

  static Sums ZeroSums() { return {wasm_i64x2_splat(0), wasm_i64x2_splat(0)}; }
  // Adds the squares of magnitudes below 2^16 (their squares fill 32 bits).
  static void AddSquares(Sums& sums, Int magnitude) {
    sums.low = wasm_i64x2_add(sums.low, wasm_u64x2_extmul_low_u32x4(magnitude, magnitude));
    sums.high = wasm_i64x2_add(sums.high, wasm_u64x2_extmul_high_u32x4(magnitude, magnitude));
  }
  static void StoreSums(std::uint64_t* to, const Sums& sums) {
    wasm_v128_store(to, sums.low);
    wasm_v128_store(to + 2, sums.high);
  }
};

constexpr SearchKernels kWasmSimdKernels{vector_search::Expand<WasmSimd>,
                                         vector_search::Continuation<WasmSimd>,
                                         vector_search::CodesWithin<WasmSimd>};

}  // namespace

const SearchKernels* WasmSimdSearchKernels() { return &kWasmSimdKernels; }

}  // namespace opx
