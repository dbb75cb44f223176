#include "codec/decoder.h"

#include "codec/decode_kernel.h"
#include "codec/step_table.h"

namespace opx {

void DecoderState::Reset() { *this = DecoderState{}; }

namespace {

kernel::State ToKernel(const DecoderState& state) {
  return {state.step, static_cast<std::uint32_t>(state.accumulator)};
}

DecoderState FromKernel(kernel::State state) {
  return {state.step, static_cast<std::int32_t>(state.accumulator)};
}

}  // namespace

// Decode and Skip run the same code for each byte, so a seek can never drift
// from a straight decode.
std::uint32_t DecoderState::Decode(std::uint8_t* out, const std::uint8_t* stored, std::uint32_t count) {
  *this = FromKernel(kernel::Decode(ToKernel(*this), stored, count, out));
  return 4 * count;
}

std::uint32_t DecoderState::Skip(const std::uint8_t* stored, std::uint32_t count) {
  *this = FromKernel(kernel::RunCodes<false>(ToKernel(*this), stored, count, nullptr));
  return 4 * count;
}

}  // namespace opx
