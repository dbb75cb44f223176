// The search kernels on SSE2, four lanes to a vector. SSE2 lacks a 32-bit
// multiply, minimum, maximum and absolute value; each is built here from the
// operations it has.
#include <emmintrin.h>

#include "codec/search_kernels_set.h"
#include "codec/search_kernels_vector.h"

namespace opx {
namespace {

struct Sse2 {
  static constexpr int kLanes = 4;
  using Int = __m128i;
  struct Sums {
    __m128i even;  // 64-bit sums of lanes 0 and 2
    __m128i odd;   // and of lanes 1 and 3
  };

  static Int Load(const std::int32_t* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  }
  static void Store(std::int32_t* to, Int value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value); }
  static void StoreUnsigned(std::uint32_t* to, Int value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value);
  }
  static Int LoadUnsigned(const std::uint32_t* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  }
  static Int Set(std::int32_t value) { return _mm_set1_epi32(value); }

  static Int Add(Int a, Int b) { return _mm_add_epi32(a, b); }
  static Int Sub(Int a, Int b) { return _mm_sub_epi32(a, b); }
  // The low 32 bits of each product, from the 64-bit products of the even
  // lanes and of the odd ones.
  static Int MulLow(Int a, Int b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
  }
  static Int ShiftRight8(Int a) { return _mm_srai_epi32(a, 8); }

  // Masks: every bit of a lane set where the condition holds.
  static Int Greater(Int a, Int b) { return _mm_cmpgt_epi32(a, b); }
  static Int Equal(Int a, Int b) { return _mm_cmpeq_epi32(a, b); }
  static Int And(Int a, Int b) { return _mm_and_si128(a, b); }
  static Int Or(Int a, Int b) { return _mm_or_si128(a, b); }
  static Int Xor(Int a, Int b) { return _mm_xor_si128(a, b); }
  static Int Not(Int a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
  static Int Select(Int mask, Int yes, Int no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  }
  static unsigned Mask(Int mask) { return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(mask))); }

  static Int Min(Int a, Int b) { return Select(Greater(a, b), b, a); }
  static Int Max(Int a, Int b) { return Select(Greater(a, b), a, b); }
  static Int Abs(Int a) {
    const __m128i sign = _mm_srai_epi32(a, 31);
    return _mm_sub_epi32(_mm_xor_si128(a, sign), sign);
  }

  // The step multiplier of a delta of magnitude 0 to 8.
  static Int ScaleOfMagnitude(Int magnitude) {
    Int scale = _mm_set1_epi32(233);
    scale = Select(Equal(magnitude, Set(4)), Set(310), scale);
    scale = Select(Equal(magnitude, Set(5)), Set(375), scale);
    scale = Select(Equal(magnitude, Set(6)), Set(453), scale);
    return Select(Equal(magnitude, Set(7)), Set(549), scale);
  }

  static Sums ZeroSums() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
  // Adds the squares of magnitudes below 2^16 (their squares fill 32 bits).
  static void AddSquares(Sums& sums, Int magnitude) {
    const __m128i odd = _mm_srli_epi64(magnitude, 32);
    sums.even = _mm_add_epi64(sums.even, _mm_mul_epu32(magnitude, magnitude));
    sums.odd = _mm_add_epi64(sums.odd, _mm_mul_epu32(odd, odd));
  }
  static void StoreSums(std::uint64_t* to, const Sums& sums) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi64(sums.even, sums.odd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2), _mm_unpackhi_epi64(sums.even, sums.odd));
  }
};

constexpr SearchKernels kSse2Kernels{vector_search::Expand<Sse2>, vector_search::Continuation<Sse2>,
                                     vector_search::CodesWithin<Sse2>};

}  // namespace

const SearchKernels* Sse2SearchKernels() { return &kSse2Kernels; }

}  // namespace opx
