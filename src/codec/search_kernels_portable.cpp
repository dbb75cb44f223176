/*
 * Works out move fans, greedy continuations and limit masks one state at a time, with the move
 * arithmetic taken from the encoder model. CodesWithin reads the errors that Expand stored, while
 * Continuation needs no fan and follows a single path per state. Callers reach all three through
 * one constant table.
 */
#include "codec/encoder_model.h"
#include "codec/search_kernels.h"
#include "codec/search_kernels_set.h"

namespace opx {
namespace {

void Expand(StateColumns states, std::size_t count, std::int16_t target, MoveFan* fans) {
  for (std::size_t i = 0; i < count; ++i) {
    const ModelState from{states.step[i], states.accumulator[i]};
    MoveFan& fan = fans[i];
    fan.in_bounds = 0;
    fan.at_or_below = 0;
    for (int code = 0; code < kCodes; ++code) {
      Move move;
      // The result only sets the bit; the move is read below even when it is false.
      if (TryMove(from, code - 8, target, move)) fan.in_bounds |= 1u << code;
      const std::int32_t sample = WrittenSample(move.next.accumulator);
      const std::int32_t difference = sample - target;
      fan.step[code] = move.next.step;
      fan.accumulator[code] = move.next.accumulator;
      fan.sample[code] = sample;
      // A difference of -65535 squares to 4294836225, which overflows a signed 32-bit product but
      // fits an unsigned one.
      fan.error[code] = static_cast<std::uint32_t>(difference) * static_cast<std::uint32_t>(difference);
      // Compares the unclamped accumulator: at target 32767, an accumulator of 40000 has error 0
      // yet leaves its bit clear.
      if (move.next.accumulator <= target) fan.at_or_below |= 1u << code;
    }
  }
}

void Continuation(StateColumns states, std::size_t count, const std::int16_t* targets,
                  std::size_t target_count, std::uint64_t* errors, EndColumns ends) {
  for (std::size_t i = 0; i < count; ++i) {
    ModelState state{states.step[i], states.accumulator[i]};
    std::uint64_t error = 0;
    for (std::size_t t = 0; t < target_count; ++t) {
      const Move move = NearestMove(state, targets[t]);
      error += move.error;
      // The next target starts from this move's end, so targets must be taken in order.
      state = move.next;
    }
    errors[i] = error;
    ends.step[i] = state.step;
    ends.accumulator[i] = state.accumulator;
  }
}

void CodesWithin(const MoveFan* fans, std::size_t count, const std::uint32_t* limits, std::uint32_t* codes) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t within = 0;
    for (int code = 0; code < kCodes; ++code)
      within |= std::uint32_t{fans[i].error[code] <= limits[i]} << code;
    codes[i] = within;
  }
}

constexpr SearchKernels kPortableKernels{Expand, Continuation, CodesWithin};

}  // namespace

void NearestMoveOutOfLine(std::int32_t step, std::int32_t accumulator, std::int16_t target,
                          std::int32_t* next_step, std::int32_t* next_accumulator, std::uint32_t* error) {
  const Move move = NearestMove(ModelState{step, accumulator}, target);
  *next_step = move.next.step;
  *next_accumulator = move.next.accumulator;
  *error = static_cast<std::uint32_t>(move.error);
}

const SearchKernels* PortableSearchKernels() { return &kPortableKernels; }

}  // namespace opx
