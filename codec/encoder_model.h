// The encoder's model of the decoder: one code's move from a state, kept
// inside bounds from which the decoder can always recover, and the moves from
// a state in order of their error against a target sample.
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

// The moves from one state, cheapest first. The written sample never falls as
// the delta rises, so the error never falls as the delta moves away, either
// way, from the point where the accumulator crosses the target: the deltas
// below that point and those above it are two sorted runs, merged here. Of
// two moves with the same error the one to the smaller step comes first,
// then the one to the smaller accumulator.
class MoveWalk {
 public:
  MoveWalk() = default;
  MoveWalk(const ModelState& from, std::int16_t target) : from_(from), target_(target) {
    const std::int32_t crossing = CrossingDelta(from, target);
    below_ = std::clamp(crossing, -9, 7);
    above_ = std::clamp(crossing + 1, -8, 8);
    FindBelow();
    FindAbove();
  }

  // The largest delta whose accumulator does not pass the target, floor((target
  // - accumulator) / step), limited to [-9, 8]. Within the bounds the distance
  // fits in 21 bits, so the quotient in double precision is far too exact to
  // round across a whole number; truncating it and stepping down when that
  // went past the target gives the exact floor, much cheaper than an integer
  // division.
  static std::int32_t CrossingDelta(const ModelState& from, std::int16_t target) {
    const std::int32_t distance = std::int32_t{target} - from.accumulator;
    const double quotient = static_cast<double>(distance) / static_cast<double>(from.step);
    std::int32_t crossing = static_cast<std::int32_t>(std::clamp(quotient, -16.0, 16.0));
    if (crossing * from.step > distance) --crossing;
    return std::clamp(crossing, -9, 8);
  }

  // The cheapest move not yet taken; false once every code is used.
  bool Front(Move& move) const {
    if (!BelowFirst()) {
      if (above_ > 7) return false;
      move = above_move_;
      return true;
    }
    move = below_move_;
    return true;
  }

  // Front, and moves past it.
  bool Next(Move& move) {
    if (BelowFirst()) {
      move = below_move_;
      --below_;
      FindBelow();
      return true;
    }
    if (above_ > 7) return false;
    move = above_move_;
    ++above_;
    FindAbove();
    return true;
  }

 private:
  bool BelowFirst() const { return below_ >= -8 && (above_ > 7 || Precedes(below_move_, above_move_)); }

  static bool Precedes(const Move& a, const Move& b) {
    if (a.error != b.error) return a.error < b.error;
    if (a.next.step != b.next.step) return a.next.step < b.next.step;
    return a.next.accumulator < b.next.accumulator;
  }

  // The bounds keep every sum and product far from the 32-bit wrap, so plain
  // signed arithmetic gives the decoder's wrapping results.
  bool Try(std::int32_t delta, Move& move) const {
    const auto code = static_cast<unsigned>(delta + 8);
    move.next.step = NextStep(from_.step, code);
    move.next.accumulator = from_.accumulator + delta * from_.step;
    if (move.next.step < kEncoderMinStep || move.next.step > kEncoderMaxStep ||
        move.next.accumulator < -kEncoderAccumulatorLimit ||
        move.next.accumulator > kEncoderAccumulatorLimit) {
      return false;
    }
    move.sample = static_cast<std::int16_t>(std::clamp<std::int32_t>(move.next.accumulator, -32768, 32767));
    move.code = static_cast<std::uint8_t>(code);
    const std::int64_t difference = std::int64_t{move.sample} - target_;
    move.error = static_cast<std::uint64_t>(difference * difference);
    return true;
  }
  void FindBelow() {
    while (below_ >= -8 && !Try(below_, below_move_)) --below_;
  }
  void FindAbove() {
    while (above_ <= 7 && !Try(above_, above_move_)) ++above_;
  }

  ModelState from_;
  std::int16_t target_ = 0;
  std::int32_t below_ = -9;  // next delta of each run; -9 and 8 when a run is used up
  std::int32_t above_ = 8;
  Move below_move_;
  Move above_move_;
};

// The nearest move from `from` to `target`: the first of MoveWalk's order.
inline Move NearestMove(const ModelState& from, std::int16_t target) {
  Move move;
  MoveWalk(from, target).Front(move);  // some move always stays in bounds
  return move;
}

}  // namespace opx
