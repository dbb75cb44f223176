/*
 * Each stored byte takes two ScaleStep calls, high code before low, and each needs the step before
 * it.
 */
#include "bench/chain_floor.h"

#include "codec/decode_kernel.h"

namespace opx::bench {

std::int32_t ChainFloor(std::int32_t step, const std::uint8_t* stored, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const kernel::ByteCodes& codes = kernel::kByteCodes[stored[i]];
    step = ScaleStep(ScaleStep(step, codes.high_scale), codes.low_scale);
  }
  return step;
}

}  // namespace opx::bench
