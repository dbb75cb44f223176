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
// since the sample stores might alias it. One kernel serves Decode and Skip,
// so a seek can never drift from a straight decode.
std::uint32_t DecoderState::Decode(std::uint8_t* out, const std::uint8_t* stored, std::uint32_t count) {
  std::int32_t s = step;
  auto a = static_cast<std::uint32_t>(accumulator);
  std::int32_t raw[2 * kernel::kBlockBytes];
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t left = count - done;
    const std::uint32_t block = left < kernel::kBlockBytes ? left : kernel::kBlockBytes;
    kernel::RunCodes<true>(s, a, stored + done, block, raw);
    kernel::StoreSamples(out + 4 * done, raw, 2 * block);
    done += block;
  }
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
