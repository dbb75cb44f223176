// The arithmetic the beam search repeats for every state it holds: the moves
// of each code from a state, and the error of a greedy continuation. It is the same for every state and code,
// so it is written once in portable code and again for the processor's vector instructions (SSE2, AVX2);
// every version gives the same results, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace opx {

inline constexpr int kCodes = 16;

// The moves of one state toward one target, by code: every code's move is
// filled in, even one that leaves the encoder's bounds.
struct MoveFan {
  std::int32_t step[kCodes];
  std::int32_t accumulator[kCodes];
  std::uint32_t error[kCodes];  // squared: the difference of two 16-bit samples squared fits
  std::int32_t sample[kCodes];  // what the decoder writes: the accumulator clamped to 16 bits
  std::uint32_t in_bounds;      // bit c: code c keeps the state inside the encoder's bounds
  // Bit c: code c's accumulator does not pass the target. The accumulator
  // rises with the code, so these bits are a run from bit 0.
  std::uint32_t at_or_below;
};

// States as two columns of `count` entries.
struct StateColumns {
  const std::int32_t* step;
  const std::int32_t* accumulator;
};

// Where states end up, as two columns of `count` entries.
struct EndColumns {
  std::int32_t* step;
  std::int32_t* accumulator;
};

struct SearchKernels {
  // fans[i]: the moves of state i toward `target`.
  void (*expand)(StateColumns states, std::size_t count, std::int16_t target, MoveFan* fans);
  // errors[i]: the squared error of the greedy continuation from state i
  // over `target_count` targets (nearest move after nearest move), 0 when
  // there are none; ends entry i: the state it ends in, so that a later call
  // can carry the same path on.
  void (*continuation)(StateColumns states, std::size_t count, const std::int16_t* targets,
                       std::size_t target_count, std::uint64_t* errors, EndColumns ends);
  // codes[i]: bit c set where fans[i].error[c] is at most limits[i], whether
  // code c is in bounds or not.
  void (*codes_within)(const MoveFan* fans, std::size_t count, const std::uint32_t* limits,
                       std::uint32_t* codes);
};

enum class SearchInstructions {
  kFastest,   // the fastest of the others that this processor runs
  kPortable,  // plain C++, the reference the others are held to
  kSse2,
  kAvx2,
};

// The kernels for `instructions`, or null when this build or this processor
// has none for them. kFastest and kPortable are never null.
const SearchKernels* FindSearchKernels(SearchInstructions instructions);

// NearestMove of codec/encoder_model.h, compiled for every processor: the
// vector kernels call it for the rare states their lanes do not handle.
void NearestMoveOutOfLine(std::int32_t step, std::int32_t accumulator, std::int16_t target,
                          std::int32_t* next_step, std::int32_t* next_accumulator, std::uint32_t* error);

}  // namespace opx
