// What the encoder settles on. It has a header of its own so that the search
// (codec/encoder_beam.h) can write it without including the encoder.
#pragma once

#include <cstdint>
#include <vector>

namespace opx {

// One code (0 to 15) per sample, and the sample the decoder will produce
// from it.
struct EncodedRun {
  std::vector<std::uint8_t> codes;
  std::vector<std::int16_t> predicted;
};

}  // namespace opx
