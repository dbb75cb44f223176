// The search kernels written once for vectors of 32-bit lanes. `V` supplies
// the vector type and its operations (search_kernels_sse2.cpp,
// search_kernels_avx2.cpp); the arithmetic is that of codec/encoder_model.h,
// lane by lane.
//
// Each including file is compiled for its own instruction set, so this file
// calls no inline function of another header (std:: ones included; constants
// are safe): the linker keeps one copy of such a function for the whole
// program, and it could pick the copy built for AVX2 to run on a processor
// without it. The test search_kernels_avx2_symbols (tests/encoder.cmake)
// fails when the AVX2 object defines any code for other objects but its
// entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/encoder_model.h"
#include "codec/search_kernels.h"

namespace opx::vector_search {

// The step multipliers as 32-bit lanes load them.
struct ScaleTable {
  std::int32_t by_code[kCodes];
};
constexpr ScaleTable MakeScaleTable() {
  ScaleTable table{};
  for (int code = 0; code < kCodes; ++code) table.by_code[code] = kStepScale[code];
  return table;
}
inline constexpr ScaleTable kScales = MakeScaleTable();
inline constexpr std::int32_t kDeltaByCode[kCodes] = {-8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7};

// The largest step from which even the largest multiplier stays within the
// bounds, so that every code is in bounds as far as the step goes.
inline constexpr std::int32_t kLargestSafeStep = 30560;
static_assert(NextStep(kLargestSafeStep, 15) <= kEncoderMaxStep &&
              NextStep(kLargestSafeStep + 1, 15) > kEncoderMaxStep);
// From a step of 1 the shrinking codes leave the bounds and the growing ones
// keep it in them; from 2 every code does.
static_assert(kEncoderMinStep == 1 && NextStep(1, 8) < kEncoderMinStep &&
              NextStep(1, 12) == kEncoderMinStep && NextStep(2, 8) == kEncoderMinStep);

template <class V>
using Int = typename V::Int;

// Every code's move from one state, V::kLanes codes at a time.
template <class V>
void Expand(StateColumns states, std::size_t count, std::int16_t target, MoveFan* fans) {
  const Int<V> target_lanes = V::Set(target);
  for (std::size_t i = 0; i < count; ++i) {
    const Int<V> step = V::Set(states.step[i]);
    const Int<V> accumulator = V::Set(states.accumulator[i]);
    MoveFan& fan = fans[i];
    std::uint32_t in_bounds = 0;
    std::uint32_t above = 0;
    for (int first = 0; first < kCodes; first += V::kLanes) {
      const Int<V> next_accumulator = V::Add(accumulator, V::MulLow(V::Load(&kDeltaByCode[first]), step));
      const Int<V> next_step = V::ShiftRight8(V::MulLow(step, V::Load(&kScales.by_code[first])));
      const Int<V> sample = V::Min(V::Max(next_accumulator, V::Set(-32768)), V::Set(32767));
      const Int<V> difference = V::Sub(sample, target_lanes);
      const Int<V> outside = V::Or(V::Or(V::Greater(V::Set(kEncoderMinStep), next_step),
                                         V::Greater(next_step, V::Set(kEncoderMaxStep))),
                                   V::Greater(V::Abs(next_accumulator), V::Set(kEncoderAccumulatorLimit)));
      V::Store(&fan.step[first], next_step);
      V::Store(&fan.accumulator[first], next_accumulator);
      V::Store(&fan.sample[first], sample);
      V::StoreUnsigned(&fan.error[first], V::MulLow(difference, difference));
      in_bounds |= (~V::Mask(outside) & ((1u << V::kLanes) - 1)) << first;
      above |= V::Mask(V::Greater(next_accumulator, target_lanes)) << first;
    }
    fan.in_bounds = in_bounds;
    fan.at_or_below = ~above & ((1u << kCodes) - 1);
  }
}

// The lanes compare as signed numbers; flipping the top bit of both sides
// orders unsigned ones the same way.
template <class V>
void CodesWithin(const MoveFan* fans, std::size_t count, const std::uint32_t* limits, std::uint32_t* codes) {
  const Int<V> flip = V::Set(-0x7FFFFFFF - 1);
  for (std::size_t i = 0; i < count; ++i) {
    const Int<V> limit = V::Set(static_cast<std::int32_t>(limits[i] ^ 0x80000000u));
    std::uint32_t above = 0;
    for (int first = 0; first < kCodes; first += V::kLanes) {
      above |= V::Mask(V::Greater(V::Xor(V::LoadUnsigned(&fans[i].error[first]), flip), limit)) << first;
    }
    codes[i] = ~above & ((1u << kCodes) - 1);
  }
}

// NearestMove for every lane: moves `step` and `accumulator` on and returns
// the magnitude of the difference between the written sample and the target.
// Lanes whose step or accumulator could take some code out of bounds are
// rare; they are handed to the portable code.
template <class V>
[[gnu::always_inline]] inline Int<V> NearestMoves(Int<V>& step, Int<V>& accumulator, std::int16_t target) {
  const Int<V> target_lanes = V::Set(target);
  const Int<V> distance = V::Sub(target_lanes, accumulator);
  const Int<V> distance_and_one = V::Add(distance, V::Set(1));  // x < distance_and_one: x <= distance

  // The crossing delta, the largest of -8 to 7 whose move does not pass the
  // target (CrossingDelta limited to where the moves are), found by halving
  // the range four times: a compare and a select each, where a quotient
  // would wait on a division and its conversions, and the move's offset of
  // the accumulator (delta times step) comes with it, with no multiply.
  // When even -8 passes the target, delta and offset stay at -8.
  const Int<V> step_2 = V::Add(step, step);
  const Int<V> step_4 = V::Add(step_2, step_2);
  const Int<V> step_8 = V::Add(step_4, step_4);
  const Int<V> offset_8 = V::Sub(V::Set(0), step_8);
  Int<V> offset = V::Select(V::Greater(distance_and_one, V::Set(0)), V::Set(0), offset_8);
  Int<V> delta = V::Select(V::Greater(distance_and_one, V::Set(0)), V::Set(0), V::Set(-8));
  const auto halve = [&](Int<V> part, std::int32_t part_delta) {
    const Int<V> next = V::Add(offset, part);
    const Int<V> within = V::Greater(distance_and_one, next);
    offset = V::Select(within, next, offset);
    delta = V::Add(delta, V::And(within, V::Set(part_delta)));
  };
  halve(step_4, 4);
  halve(step_2, 2);
  halve(step, 1);
  const Int<V> reached = V::Greater(distance_and_one, offset_8);  // delta -8 does not pass

  // With a step of 2 to kLargestSafeStep and the accumulator far enough from
  // its limit, every code is in bounds: the nearest move is the crossing
  // delta or the one after it (or delta -8 alone, when it passes). With a
  // step of 1, only the growing codes are (a shrinking one would take the
  // step to 0): deltas -7 to -4 and 4 to 7. A step of 1 comes in long runs
  // (quiet passages) or not at all, so the test for one is well predicted
  // and saves the work most of the time.
  Int<V> below = delta;
  Int<V> above = V::Sub(delta, reached);  // + 1 where delta -8 did not pass
  Int<V> below_accumulator = V::Add(accumulator, offset);
  Int<V> above_accumulator = V::Add(below_accumulator, V::And(reached, step));
  Int<V> has_below = reached;
  const Int<V> has_above = V::Greater(V::Set(8), above);
  if (const Int<V> unit = V::Equal(step, V::Set(1)); V::Mask(unit) != 0) {
    has_below = V::And(reached, V::Or(V::Not(unit), V::Greater(below, V::Set(-8))));
    const Int<V> below_shrinks =
        V::And(unit, V::And(V::Greater(below, V::Set(-4)), V::Greater(V::Set(4), below)));
    const Int<V> above_shrinks =
        V::And(unit, V::And(V::Greater(above, V::Set(-4)), V::Greater(V::Set(4), above)));
    below = V::Select(below_shrinks, V::Set(-4), below);
    above = V::Select(above_shrinks, V::Set(4),
                      V::Select(V::And(unit, V::Equal(above, V::Set(-8))), V::Set(-7), above));
    // From a step of 1 the offset is the delta.
    below_accumulator = V::Select(unit, V::Add(accumulator, below), below_accumulator);
    above_accumulator = V::Select(unit, V::Add(accumulator, above), above_accumulator);
  }

  const Int<V> below_miss =
      V::Abs(V::Sub(V::Min(V::Max(below_accumulator, V::Set(-32768)), V::Set(32767)), target_lanes));
  const Int<V> above_miss =
      V::Abs(V::Sub(V::Min(V::Max(above_accumulator, V::Set(-32768)), V::Set(32767)), target_lanes));
  const Int<V> below_step = V::ShiftRight8(V::MulLow(step, V::ScaleOfMagnitude(V::Abs(below))));
  const Int<V> above_step = V::ShiftRight8(V::MulLow(step, V::ScaleOfMagnitude(V::Abs(above))));
  // Of the two, less error first, then the smaller step, then the one below.
  const Int<V> below_wins =
      V::Select(V::Equal(above_miss, below_miss), V::Greater(V::Set(1), V::Sub(below_step, above_step)),
                V::Greater(above_miss, below_miss));
  const Int<V> take_below = V::And(has_below, V::Or(V::Not(has_above), below_wins));

  const Int<V> unsafe =
      V::Or(V::Greater(step, V::Set(kLargestSafeStep)),
            V::Greater(V::Add(V::Abs(accumulator), step_8), V::Set(kEncoderAccumulatorLimit)));
  Int<V> miss = V::Select(take_below, below_miss, above_miss);
  Int<V> next_step = V::Select(take_below, below_step, above_step);
  Int<V> next_accumulator = V::Select(take_below, below_accumulator, above_accumulator);
  if (const unsigned lanes = V::Mask(unsafe); lanes != 0) {
    std::int32_t steps[V::kLanes];
    std::int32_t accumulators[V::kLanes];
    std::int32_t misses[V::kLanes];
    V::Store(steps, step);
    V::Store(accumulators, accumulator);
    std::int32_t next_steps[V::kLanes];
    std::int32_t next_accumulators[V::kLanes];
    V::Store(next_steps, next_step);
    V::Store(next_accumulators, next_accumulator);
    V::Store(misses, miss);
    for (int lane = 0; lane < V::kLanes; ++lane) {
      if ((lanes >> lane & 1) == 0) continue;
      std::uint32_t error = 0;
      NearestMoveOutOfLine(steps[lane], accumulators[lane], target, &next_steps[lane],
                           &next_accumulators[lane], &error);
      const std::int32_t clamped = next_accumulators[lane] < -32768  ? -32768
                                   : next_accumulators[lane] > 32767 ? 32767
                                                                     : next_accumulators[lane];
      misses[lane] = clamped > target ? clamped - target : target - clamped;
    }
    next_step = V::Load(next_steps);
    next_accumulator = V::Load(next_accumulators);
    miss = V::Load(misses);
  }
  step = next_step;
  accumulator = next_accumulator;
  return miss;
}

// The greedy continuation of kVectors * V::kLanes states side by side, from
// columns of that many entries.
template <class V, std::size_t kVectors>
void ContinueBlock(const std::int32_t* steps, const std::int32_t* accumulators, const std::int16_t* targets,
                   std::size_t target_count, std::uint64_t* errors, std::int32_t* end_steps,
                   std::int32_t* end_accumulators) {
  constexpr std::size_t kLanes = V::kLanes;
  Int<V> step[kVectors];
  Int<V> accumulator[kVectors];
  typename V::Sums sums[kVectors];
  for (std::size_t k = 0; k < kVectors; ++k) {
    step[k] = V::Load(steps + k * kLanes);
    accumulator[k] = V::Load(accumulators + k * kLanes);
    sums[k] = V::ZeroSums();
  }
  for (std::size_t t = 0; t < target_count; ++t) {
    for (std::size_t k = 0; k < kVectors; ++k) {
      V::AddSquares(sums[k], NearestMoves<V>(step[k], accumulator[k], targets[t]));
    }
  }
  for (std::size_t k = 0; k < kVectors; ++k) {
    V::StoreSums(errors + k * kLanes, sums[k]);
    V::Store(end_steps + k * kLanes, step[k]);
    V::Store(end_accumulators + k * kLanes, accumulator[k]);
  }
}

// The last `count` states (fewer than kVectors * V::kLanes), padded with
// reset states.
template <class V, std::size_t kVectors>
void ContinuePadded(StateColumns states, std::size_t count, const std::int16_t* targets,
                    std::size_t target_count, std::uint64_t* errors, EndColumns ends) {
  constexpr std::size_t kSize = kVectors * V::kLanes;
  std::int32_t steps[kSize];
  std::int32_t accumulators[kSize];
  std::uint64_t sums[kSize];
  std::int32_t end_steps[kSize];
  std::int32_t end_accumulators[kSize];
  for (std::size_t lane = 0; lane < kSize; ++lane) {
    steps[lane] = lane < count ? states.step[lane] : 16;
    accumulators[lane] = lane < count ? states.accumulator[lane] : 0;
  }
  ContinueBlock<V, kVectors>(steps, accumulators, targets, target_count, sums, end_steps, end_accumulators);
  for (std::size_t lane = 0; lane < count; ++lane) {
    errors[lane] = sums[lane];
    ends.step[lane] = end_steps[lane];
    ends.accumulator[lane] = end_accumulators[lane];
  }
}

// Two vectors side by side hide most of the latency of one: a part filled
// last pair costs about what a last vector does.
template <class V>
void Continuation(StateColumns states, std::size_t count, const std::int16_t* targets,
                  std::size_t target_count, std::uint64_t* errors, EndColumns ends) {
  constexpr std::size_t kLanes = V::kLanes;
  constexpr std::size_t kPair = 2 * kLanes;
  std::size_t done = 0;
  for (; done + kPair <= count; done += kPair) {
    ContinueBlock<V, 2>(states.step + done, states.accumulator + done, targets, target_count, errors + done,
                        ends.step + done, ends.accumulator + done);
  }
  const std::size_t left = count - done;
  if (left == 0) return;
  const StateColumns rest{states.step + done, states.accumulator + done};
  const EndColumns rest_ends{ends.step + done, ends.accumulator + done};
  if (left > kLanes) {
    ContinuePadded<V, 2>(rest, left, targets, target_count, errors + done, rest_ends);
  } else if (left == kLanes) {
    ContinueBlock<V, 1>(rest.step, rest.accumulator, targets, target_count, errors + done, rest_ends.step,
                        rest_ends.accumulator);
  } else {
    ContinuePadded<V, 1>(rest, left, targets, target_count, errors + done, rest_ends);
  }
}

}  // namespace opx::vector_search
