// The decoder's fast path. Its speed is set by one serial chain: each code's
// step is the step before it times a multiplier, shifted, so every code costs
// a multiplication and a shift that no other work can overlap. Everything
// else is kept off that chain:
// - one table entry per stored byte gives both codes' multipliers and deltas;
// - each code's step update is issued ahead of its accumulator product, so
//   the product never takes the multiplier when the chain needs it;
// - samples are clamped after their accumulators are known, eight at a time
//   by a saturating pack where the processor has one.
// plain_decoder.h holds the same decoder written the obvious way.
#pragma once

#include <array>
#include <cstdint>

#include "codec/step_table.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define OPX_DECODE_KERNEL_SSE2 1
#if defined(__x86_64__) || defined(_M_X64)
#define OPX_DECODE_KERNEL_PACK_IN_REGISTERS 1
#endif
#endif

namespace opx::kernel {

struct ByteCodes {
  std::int16_t high_scale;
  std::int16_t low_scale;
  std::int16_t high_delta;
  std::int16_t low_delta;
};

constexpr std::array<ByteCodes, 256> MakeByteCodes() {
  std::array<ByteCodes, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    const unsigned high = byte >> 4;
    const unsigned low = byte & 0x0Fu;
    table[byte] = {kStepScale[high], kStepScale[low], static_cast<std::int16_t>(static_cast<int>(high) - 8),
                   static_cast<std::int16_t>(static_cast<int>(low) - 8)};
  }
  return table;
}

inline constexpr std::array<ByteCodes, 256> kByteCodes = MakeByteCodes();

// Emits nothing; it only tells the compiler that the two values may change
// here, so that work using them cannot be moved above the code before it.
inline void HoldOrder([[maybe_unused]] std::int32_t& a, [[maybe_unused]] std::int32_t& b) {
#if defined(__GNUC__)
  asm("" : "+r"(a), "+r"(b));
#endif
}

// The decoder's state while the kernel runs. Every function below takes it by
// value and returns it, so it lives in registers for a whole run: kept in
// memory it would have to be reloaded after every sample store, which might
// alias it. The accumulator is unsigned so that its sums wrap.
struct State {
  std::int32_t step;
  std::uint32_t accumulator;
};

// One stored byte. Each code's step update is issued before its accumulator
// product, which the scheduler then takes second when both are ready in the
// same cycle. With kKeep, the two unclamped accumulators go to raw[slot] and
// raw[slot + 1] (`raw` may be null otherwise).
template <bool kKeep>
inline void RunByte(State& state, std::uint8_t byte, std::int32_t* raw, std::uint32_t slot) {
  const ByteCodes& codes = kByteCodes[byte];
  std::int32_t before_high = state.step;
  std::int32_t before_low = ScaleStep(before_high, codes.high_scale);
  HoldOrder(before_high, before_low);
  state.accumulator += static_cast<std::uint32_t>(codes.high_delta) * static_cast<std::uint32_t>(before_high);
  if constexpr (kKeep) raw[slot] = static_cast<std::int32_t>(state.accumulator);
  state.step = ScaleStep(before_low, codes.low_scale);
  HoldOrder(state.step, before_low);
  state.accumulator += static_cast<std::uint32_t>(codes.low_delta) * static_cast<std::uint32_t>(before_low);
  if constexpr (kKeep) raw[slot + 1] = static_cast<std::int32_t>(state.accumulator);
}

// Advances the state over `count` bytes; when kKeep, leaves the 2 * count
// unclamped accumulators, one per code, in `raw`.
template <bool kKeep>
inline State RunCodes(State state, const std::uint8_t* stored, std::uint32_t count, std::int32_t* raw) {
  // Two bytes per turn of the loop, except for Skip in a 32-bit build, which
  // measured faster with one (it has half the registers to spread two over).
  constexpr bool kPairs = kKeep || sizeof(void*) >= 8;
  const std::uint8_t* const pairs_end = stored + (kPairs ? count & ~1u : 0);
  for (; stored != pairs_end; stored += 2) {
    RunByte<kKeep>(state, stored[0], raw, 0);
    RunByte<kKeep>(state, stored[1], raw, 2);
    if constexpr (kKeep) raw += 4;
  }
  for (const std::uint8_t* const end = stored + (kPairs ? count & 1u : count); stored != end; ++stored) {
    RunByte<kKeep>(state, stored[0], raw, 0);
  }
  return state;
}

// Writes `count` samples, each raw accumulator clamped to 16 bits, as signed
// little-endian pairs of bytes.
inline void StoreSamplesPlain(std::uint8_t* out, const std::int32_t* raw, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::int32_t value = raw[i];
    const std::int32_t clamped = value > 32767 ? 32767 : value < -32768 ? -32768 : value;
    const auto bits = static_cast<std::uint16_t>(clamped);
    out[2 * i] = static_cast<std::uint8_t>(bits);
    out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
}

// The same bytes as StoreSamplesPlain. A signed saturating pack from 32 to 16
// bits is exactly the clamp, and x86 stores little-endian.
inline void StoreSamples(std::uint8_t* out, const std::int32_t* raw, std::uint32_t count) {
  std::uint32_t i = 0;
#if defined(OPX_DECODE_KERNEL_SSE2)
  for (; i + 8 <= count; i += 8) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(first, second));
  }
#endif
  StoreSamplesPlain(out + 2 * i, raw + i, count - i);
}

// Stored bytes decoded into raw accumulators before they are clamped: 64
// samples, a whole number of the pack's eight, whose 256 bytes on the stack
// stay in the first-level cache between their stores and the pack's loads.
inline constexpr std::uint32_t kBlockBytes = 32;

// A block of raw accumulators in memory, then their clamp.
inline State DecodeBlocks(State state, const std::uint8_t* stored, std::uint32_t count, std::uint8_t* out) {
  std::int32_t raw[2 * kBlockBytes];
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t left = count - done;
    const std::uint32_t block = left < kBlockBytes ? left : kBlockBytes;
    state = RunCodes<true>(state, stored + done, block, raw);
    StoreSamples(out + 4 * done, raw, 2 * block);
    done += block;
  }
  return state;
}

#if defined(OPX_DECODE_KERNEL_PACK_IN_REGISTERS)
// The same bytes as StoreSamplesPlain of eight samples. A signed saturating
// pack from 32 to 16 bits is exactly the clamp, and x86 stores little-endian.
inline void StorePacked(std::uint8_t* out, const std::int32_t (&raw)[8]) {
  const __m128i first =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(raw[0]), _mm_cvtsi32_si128(raw[1])),
                         _mm_unpacklo_epi32(_mm_cvtsi32_si128(raw[2]), _mm_cvtsi32_si128(raw[3])));
  const __m128i second =
      _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(raw[4]), _mm_cvtsi32_si128(raw[5])),
                         _mm_unpacklo_epi32(_mm_cvtsi32_si128(raw[6]), _mm_cvtsi32_si128(raw[7])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(first, second));
}

// Four bytes at a time (`count` a multiple of four). Their eight accumulators
// stay in registers up to the pack: stored to memory and loaded back as a
// vector they cost more, since such a load waits for the four stores to
// complete. The 32-bit build has too few registers for this and does better
// with DecodeBlocks.
inline State DecodeFours(State state, const std::uint8_t* stored, std::uint32_t count, std::uint8_t* out) {
  std::int32_t raw[8];
  for (const std::uint8_t* const end = stored + count; stored != end; stored += 4, out += 16) {
    RunByte<true>(state, stored[0], raw, 0);
    RunByte<true>(state, stored[1], raw, 2);
    RunByte<true>(state, stored[2], raw, 4);
    RunByte<true>(state, stored[3], raw, 6);
    StorePacked(out, raw);
  }
  return state;
}
#endif

// Decodes `count` bytes into 4 * count bytes at `out`.
inline State Decode(State state, const std::uint8_t* stored, std::uint32_t count, std::uint8_t* out) {
  std::uint32_t done = 0;
#if defined(OPX_DECODE_KERNEL_PACK_IN_REGISTERS)
  done = count & ~3u;
  state = DecodeFours(state, stored, done, out);
#endif
  return DecodeBlocks(state, stored + done, count - done, out + 4 * done);
}

}  // namespace opx::kernel
