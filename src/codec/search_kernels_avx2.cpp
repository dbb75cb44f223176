// The search kernels on AVX2, eight lanes to a vector. This file alone is
// compiled for AVX2 (-mavx2); FindSearchKernels calls it only on a processor
// and system that run AVX2.
#include <immintrin.h>

#include "codec/search_kernels_set.h"
#include "codec/search_kernels_vector.h"

namespace opx {
namespace {

struct Avx2 {
  static constexpr int kLanes = 8;
  using Int = __m256i;
  struct Sums {
    __m256i even;  // 64-bit sums of lanes 0, 2, 4 and 6
    __m256i odd;   // and of lanes 1, 3, 5 and 7
  };

  static Int Load(const std::int32_t* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  }
  static void Store(std::int32_t* to, Int value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), value);
  }
  static void StoreUnsigned(std::uint32_t* to, Int value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), value);
  }
  static Int LoadUnsigned(const std::uint32_t* from) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  }
  static Int Set(std::int32_t value) { return _mm256_set1_epi32(value); }

  static Int Add(Int a, Int b) { return _mm256_add_epi32(a, b); }
  static Int Sub(Int a, Int b) { return _mm256_sub_epi32(a, b); }
  static Int MulLow(Int a, Int b) { return _mm256_mullo_epi32(a, b); }
  static Int ShiftRight8(Int a) { return _mm256_srai_epi32(a, 8); }

  // Masks: every bit of a lane set where the condition holds.
  static Int Greater(Int a, Int b) { return _mm256_cmpgt_epi32(a, b); }
  static Int Equal(Int a, Int b) { return _mm256_cmpeq_epi32(a, b); }
  static Int And(Int a, Int b) { return _mm256_and_si256(a, b); }
  static Int Or(Int a, Int b) { return _mm256_or_si256(a, b); }
  static Int Xor(Int a, Int b) { return _mm256_xor_si256(a, b); }
  static Int Not(Int a) { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }
  static Int Select(Int mask, Int yes, Int no) { return _mm256_blendv_epi8(no, yes, mask); }
  static unsigned Mask(Int mask) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
  }

  static Int Min(Int a, Int b) { return _mm256_min_epi32(a, b); }
  static Int Max(Int a, Int b) { return _mm256_max_epi32(a, b); }
  static Int Abs(Int a) { return _mm256_abs_epi32(a); }

  // The step multiplier of a delta of magnitude 0 to 8 (8 shrinks like 0).
  static Int ScaleOfMagnitude(Int magnitude) {
    const __m256i scales = _mm256_setr_epi32(233, 233, 233, 233, 310, 375, 453, 549);
    return _mm256_permutevar8x32_epi32(scales, _mm256_and_si256(magnitude, _mm256_set1_epi32(7)));
  }

  static Sums ZeroSums() { return {_mm256_setzero_si256(), _mm256_setzero_si256()}; }
  // Adds the squares of magnitudes below 2^16 (their squares fill 32 bits).
  static void AddSquares(Sums& sums, Int magnitude) {
    const __m256i odd = _mm256_srli_epi64(magnitude, 32);
    sums.even = _mm256_add_epi64(sums.even, _mm256_mul_epu32(magnitude, magnitude));
    sums.odd = _mm256_add_epi64(sums.odd, _mm256_mul_epu32(odd, odd));
  }
  static void StoreSums(std::uint64_t* to, const Sums& sums) {
    const __m256i low = _mm256_unpacklo_epi64(sums.even, sums.odd);   // lanes 0, 1 | 4, 5
    const __m256i high = _mm256_unpackhi_epi64(sums.even, sums.odd);  // lanes 2, 3 | 6, 7
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 4), _mm256_permute2x128_si256(low, high, 0x31));
  }
};

constexpr SearchKernels kAvx2Kernels{vector_search::Expand<Avx2>, vector_search::Continuation<Avx2>,
                                     vector_search::CodesWithin<Avx2>};

}  // namespace

const SearchKernels* Avx2SearchKernels() { return &kAvx2Kernels; }

}  // namespace opx
