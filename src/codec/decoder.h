// The adaptive 4-bit delta decoder: two codes to a stored byte, high nibble
// first, each code one signed 16-bit little-endian sample.
#pragma once

#include <cstdint>

#include "codec/step_table.h"

namespace opx {

struct DecoderState {
  // Neither field is bounded: both wrap modulo 2^32, a step of 0 is absorbing
  // until the next Reset, and the accumulator is never clamped (only the
  // samples written from it are). A new state is the one before the first
  // stored byte.
  std::int32_t step = kInitialStep;
  std::int32_t accumulator = 0;

  // Back to the state before the first stored byte, for reuse.
  void Reset();

  // Decodes `count` stored bytes into exactly 4 * count bytes at `out` and
  // advances the state. Returns 4 * count. A count of 0 writes nothing.
  std::uint32_t Decode(std::uint8_t* out, const std::uint8_t* stored, std::uint32_t count);

  // Advances the state exactly as Decode would over the same bytes, without
  // writing samples. Returns 4 * count, the output bytes the codes stand for.
  std::uint32_t Skip(const std::uint8_t* stored, std::uint32_t count);

  friend bool operator==(const DecoderState&, const DecoderState&) = default;
};

}  // namespace opx
