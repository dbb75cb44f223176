// A slow, plain model of the adaptive 4-bit decoder, written for the tests
// from the format's description alone: 64-bit arithmetic with the 32-bit wrap
// and the floor division spelled out, one code at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace opx::reference {

struct DecoderModel {
  std::int32_t step = 0;
  std::int32_t accumulator = 0;

  void Reset();

  // Runs one 4-bit code through the decoder and returns the sample it writes.
  std::int16_t Code(unsigned code);

  // Runs `count` stored bytes, high nibble first. With `out` not null each
  // sample is written there as two little-endian bytes; with a null `out` the
  // bytes are skipped, which moves the state in exactly the same way.
  void Bytes(const std::uint8_t* stored, std::size_t count, std::uint8_t* out);

  friend bool operator==(const DecoderModel&, const DecoderModel&) = default;
};

}  // namespace opx::reference
