// The decoder written the obvious way, one code after the other, with nothing
// but the format's own arithmetic. It is the yardstick for the optimised
// kernel behind DecoderState: every result of one must equal the other's.
#pragma once

#include <cstdint>

#include "codec/decoder.h"
#include "codec/step_table.h"

namespace opx::plain {

// The written sample is clamped; the accumulator it comes from is not.
inline void StoreSample(std::uint8_t* out, std::int32_t accumulator) {
  const std::int32_t clamped = accumulator > 32767 ? 32767 : accumulator < -32768 ? -32768 : accumulator;
  const auto bits = static_cast<std::uint16_t>(clamped);
  out[0] = static_cast<std::uint8_t>(bits);
  out[1] = static_cast<std::uint8_t>(bits >> 8);
}

// Sums and products are unsigned so that they wrap.
template <bool kWriteSamples>
std::uint32_t Run(DecoderState& state, std::uint8_t* out, const std::uint8_t* stored, std::uint32_t count) {
  std::int32_t step = state.step;
  std::uint32_t accumulator = static_cast<std::uint32_t>(state.accumulator);
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned high = stored[i] >> 4;
    const unsigned low = stored[i] & 0x0Fu;

    accumulator += (high - 8u) * static_cast<std::uint32_t>(step);
    step = NextStep(step, high);
    if constexpr (kWriteSamples) StoreSample(out + 4 * i, static_cast<std::int32_t>(accumulator));

    accumulator += (low - 8u) * static_cast<std::uint32_t>(step);
    step = NextStep(step, low);
    if constexpr (kWriteSamples) StoreSample(out + 4 * i + 2, static_cast<std::int32_t>(accumulator));
  }
  state.step = step;
  state.accumulator = static_cast<std::int32_t>(accumulator);
  return 4 * count;
}

// Same contracts as DecoderState::Decode and DecoderState::Skip.
inline std::uint32_t Decode(DecoderState& state, std::uint8_t* out, const std::uint8_t* stored,
                            std::uint32_t count) {
  return Run<true>(state, out, stored, count);
}

inline std::uint32_t Skip(DecoderState& state, const std::uint8_t* stored, std::uint32_t count) {
  return Run<false>(state, nullptr, stored, count);
}

}  // namespace opx::plain
