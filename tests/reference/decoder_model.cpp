/*
 * Turns each 4-bit code into a sample by moving the accumulator a multiple of the step, then
 * rescaling the step for the next code. Bytes feeds Code in stored order, and both carry on from
 * the state the last call left, so a new stream needs Reset first.
 */
#include "tests/reference/decoder_model.h"

namespace opx::reference {
namespace {

constexpr std::int64_t kTwoTo32 = std::int64_t{1} << 32;
constexpr std::int64_t kTwoTo31 = std::int64_t{1} << 31;

// The multiplier of each code, in 256ths.
constexpr std::int64_t kMultiplier[16] = {233, 549, 453, 375, 310, 233, 233, 233,
                                          233, 233, 233, 233, 310, 375, 453, 549};

// The value as a 32-bit two's complement register would hold it.
std::int64_t Wrap32(std::int64_t value) {
  std::int64_t low = value % kTwoTo32;
  // The remainder takes the sign of the value, so negatives are lifted first: 3000000000 ends as
  // -1294967296.
  if (low < 0) low += kTwoTo32;
  if (low >= kTwoTo31) low -= kTwoTo32;
  return low;
}

// Division by 256 rounded toward minus infinity, not toward zero.
std::int64_t FloorDivide256(std::int64_t value) {
  std::int64_t quotient = value / 256;
  // -300 divides to -1 with a remainder, so the result is -2; -256 stays at -1.
  if (value % 256 != 0 && value < 0) quotient -= 1;
  return quotient;
}

std::int64_t Clamp16(std::int64_t value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return value;
}

}  // namespace

void DecoderModel::Reset() {
  step = 16;
  accumulator = 0;
}

std::int16_t DecoderModel::Code(unsigned code) {
  const std::int64_t delta = static_cast<std::int64_t>(code) - 8;
  // The old step moves the accumulator. After Reset, code 15 has delta 7: the accumulator becomes
  // 112 and the step 16 * 549 / 256 = 34.
  const std::int64_t new_accumulator = Wrap32(std::int64_t{accumulator} + delta * step);
  const std::int64_t new_step = FloorDivide256(Wrap32(std::int64_t{step} * kMultiplier[code]));
  accumulator = static_cast<std::int32_t>(new_accumulator);
  step = static_cast<std::int32_t>(new_step);
  // Only the returned sample is clamped; the stored accumulator may run beyond 16 bits.
  return static_cast<std::int16_t>(Clamp16(new_accumulator));
}

void DecoderModel::Bytes(const std::uint8_t* stored, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned codes[2] = {stored[i] / 16u, stored[i] % 16u};
    for (unsigned half = 0; half < 2; ++half) {
      const std::int16_t sample = Code(codes[half]);
      if (out == nullptr) continue;
      const auto bits = static_cast<std::uint16_t>(sample);
      out[4 * i + 2 * half] = static_cast<std::uint8_t>(bits % 256u);
      out[4 * i + 2 * half + 1] = static_cast<std::uint8_t>(bits / 256u);
    }
  }
}

}  // namespace opx::reference
