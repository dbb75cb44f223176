// The encoder's model of the decoder: one code's move from a state, kept
// inside bounds from which the decoder can always recover, and the greedy
// choice of the nearest move.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codec/step_table.h"

namespace opx {

// The encoder keeps the decoder inside these bounds after every code. A step
// of 0 would be absorbing and a step or accumulator that wraps would turn the
// rest of the stream to noise; within them neither can happen (the largest
// step times the largest multiplier, and the largest accumulator plus the
// largest delta, stay far below 2^31), and from every state inside them some
// code leads to another state inside them: a shrinking code keeps a step of
// 2 or more at 1 or more, codes 4 and 12 keep a step of 1, and at least one of
// a pair of opposite deltas moves the accumulator back toward 0.
inline constexpr std::int32_t kEncoderMinStep = 1;
inline constexpr std::int32_t kEncoderMaxStep = 1 << 16;
inline constexpr std::int32_t kEncoderAccumulatorLimit = 1 << 20;

// What the decoder writes for an accumulator: the accumulator itself stays
// unclamped.
inline std::int16_t WrittenSample(std::int32_t accumulator) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(accumulator, -32768, 32767));
}

struct ModelState {
  std::int32_t step = kInitialStep;
  std::int32_t accumulator = 0;
};

struct Move {
  ModelState next;
  std::int16_t sample = 0;  // what the decoder writes for the code
  std::uint8_t code = 0;
  std::uint64_t error = 0;  // squared, against the target
};

// The move of `delta` (code delta + 8) from `from`, false when it leaves the
// bounds. The bounds keep every sum and product far from the 32-bit wrap, so
// plain signed arithmetic gives the decoder's wrapping results.
inline bool TryMove(const ModelState& from, std::int32_t delta, std::int16_t target, Move& move) {
  const auto code = static_cast<unsigned>(delta + 8);
  move.next.step = NextStep(from.step, code);
  move.next.accumulator = from.accumulator + delta * from.step;
  if (move.next.step < kEncoderMinStep || move.next.step > kEncoderMaxStep ||
      move.next.accumulator < -kEncoderAccumulatorLimit || move.next.accumulator > kEncoderAccumulatorLimit) {
    return false;
  }
  move.sample = WrittenSample(move.next.accumulator);
  move.code = static_cast<std::uint8_t>(code);
  const std::int64_t difference = std::int64_t{move.sample} - target;
  move.error = static_cast<std::uint64_t>(difference * difference);
  return true;
}

// The largest delta whose accumulator does not pass the target, floor((target
// - accumulator) / step), limited to [-9, 8]. Within the bounds the distance
// fits in 21 bits, so even a quotient rounded to single precision (24 bits)
// cannot round across a whole number: truncating it and stepping down when
// that went past the target gives the exact floor, much cheaper than an
// integer division. The vector kernels find it by halving the range of
// deltas instead (codec/search_kernels_vector.h).
inline std::int32_t CrossingDelta(const ModelState& from, std::int16_t target) {
  const std::int32_t distance = std::int32_t{target} - from.accumulator;
  const double quotient = static_cast<double>(distance) / static_cast<double>(from.step);
  std::int32_t crossing = static_cast<std::int32_t>(std::clamp(quotient, -16.0, 16.0));
  if (crossing * from.step > distance) --crossing;
  return std::clamp(crossing, -9, 8);
}

// The greedy choice from `from` toward `target`: of the largest in-bounds
// delta whose accumulator does not pass the target and the smallest one that
// does, the one with less error; of two with the same error, the one to the
// smaller step (the one below, when the steps are the same too). Some move
// always stays in bounds.
inline Move NearestMove(const ModelState& from, std::int16_t target) {
  const std::int32_t crossing = CrossingDelta(from, target);
  Move below;
  bool has_below = false;
  for (std::int32_t delta = std::min(crossing, 7); delta >= -8 && !has_below; --delta) {
    has_below = TryMove(from, delta, target, below);
  }
  Move above;
  bool has_above = false;
  for (std::int32_t delta = std::max(crossing + 1, -8); delta <= 7 && !has_above; ++delta) {
    has_above = TryMove(from, delta, target, above);
  }
  if (!has_above) return below;
  if (!has_below) return above;
  const bool below_first =
      below.error != above.error ? below.error < above.error : below.next.step <= above.next.step;
  return below_first ? below : above;
}

}  // namespace opx
