// The step multipliers of the adaptive 4-bit codec.
#pragma once

#include <cstdint>

namespace opx {

// The step the decoder starts from after a reset.
inline constexpr std::int32_t kInitialStep = 16;

// Step multipliers in units of 1/256, indexed by the 4-bit code itself.
// Symmetric about code 8; code 0 (delta -8) has no positive twin and shrinks
// the step like the small deltas do. 233 is the only entry below 256.
inline constexpr std::int16_t kStepScale[16] = {
    233, 549, 453, 375, 310, 233, 233, 233,  //
    233, 233, 233, 233, 310, 375, 453, 549,
};

// The step times a multiplier of kStepScale: floor(step * scale / 256) on the
// product wrapped to 32 bits. Unsigned multiplication keeps the wrap defined;
// the conversion back to signed is modular and >> on a negative value is an
// arithmetic shift, which is exactly the floor division the format needs.
constexpr std::int32_t ScaleStep(std::int32_t step, std::int16_t scale) {
  const std::uint32_t product = static_cast<std::uint32_t>(step) * static_cast<std::uint32_t>(scale);
  return static_cast<std::int32_t>(product) >> 8;
}

// The next step after a code.
constexpr std::int32_t NextStep(std::int32_t step, unsigned code) {
  return ScaleStep(step, kStepScale[code]);
}

}  // namespace opx
