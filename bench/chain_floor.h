// The fastest the decoder can ever be: the serial chain of step updates alone,
// over the same bytes, with nothing else computed.
#pragma once

#include <cstdint>

namespace opx::bench {

// Runs the step chain of `count` stored bytes from `step` and returns the
// step after them. Lives in its own file so that, like Decode, it is never
// inlined into the loop that times it.
std::int32_t ChainFloor(std::int32_t step, const std::uint8_t* stored, std::uint32_t count);

}  // namespace opx::bench
