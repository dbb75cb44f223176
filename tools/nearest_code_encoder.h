// The simplest encoder of the 4-bit format: for each sample, the code whose
// decoded value lands nearest, with no look-ahead.
//
// Code 0 is never chosen. It is the largest step down, yet it shrinks the
// step, so wherever the signal falls faster than the step can follow, a pure
// nearest choice picks it again and again and wears the step down to 0, which
// no code leaves: the rest of the stream decodes to one constant value.
// Codes 1 to 15 move symmetrically, and the large moves among them grow the
// step. The encoder still loses the signal on true silence (small codes wear
// the step down as well), so it suits only signals with some noise in them;
// the bundled samples are made with it.
#pragma once

#include <cstdint>
#include <vector>

namespace opx::tool {

// Stored bytes for `samples`, two to a byte, high nibble first, from the
// decoder's reset state. An odd count is padded with a copy of the last sample.
std::vector<std::uint8_t> EncodeNearest(const std::vector<std::int16_t>& samples);

}  // namespace opx::tool
