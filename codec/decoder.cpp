#include "codec/decoder.h"

#include "codec/decode_kernel.h"
#include "codec/step_table.h"

namespace opx {

void DecoderState::Reset() {
  step = kInitialStep;
  accumulator = 0;
}

// The state is held in locals for the whole run and written back once:
// written back through `this` after every code it would have to be reloaded,
// since the sample stores might alias it. Decode and Skip run the same code
// for each byte, so a seek can never drift from a straight decode.
std::uint32_t DecoderState::Decode(std::uint8_t* out, const std::uint8_t* stored, std::uint32_t count) {
  std::int32_t s = step;
  auto a = static_cast<std::uint32_t>(accumulator);
  kernel::Decode(s, a, stored, count, out);
  step = s;
  accumulator = static_cast<std::int32_t>(a);
  return 4 * count;
}

std::uint32_t DecoderState::Skip(const std::uint8_t* stored, std::uint32_t count) {
  std::int32_t s = step;
  auto a = static_cast<std::uint32_t>(accumulator);
  kernel::RunCodes<false>(s, a, stored, count, nullptr);
  step = s;
  accumulator = static_cast<std::int32_t>(a);
  return 4 * count;
}

}  // namespace opx
