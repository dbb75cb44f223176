#include "tools/nearest_code_encoder.h"

#include <cstdlib>

#include "codec/decoder.h"

namespace opx::tool {
namespace {

// The sample that stored byte `byte` decodes to from `state`, first or second.
std::int32_t DecodedSample(DecoderState state, std::uint8_t byte, int which) {
  std::uint8_t out[4];
  state.Decode(out, &byte, 1);
  const auto bits = static_cast<std::uint16_t>(out[2 * which] | out[2 * which + 1] << 8);
  return static_cast<std::int16_t>(bits);
}

// The code for one nibble: candidates are tried through the decoder itself,
// so the encoder cannot disagree with it. Ties go to the lower code.
std::uint8_t NearestCode(const DecoderState& state, std::uint8_t high_code, int which, std::int32_t target) {
  std::uint8_t best = 8;
  std::int32_t best_error = -1;
  for (std::uint8_t code = 1; code < 16; ++code) {
    const std::uint8_t byte = which == 0 ? static_cast<std::uint8_t>(code << 4 | 8)
                                         : static_cast<std::uint8_t>(high_code << 4 | code);
    const std::int32_t error = std::abs(DecodedSample(state, byte, which) - target);
    if (best_error < 0 || error < best_error) {
      best = code;
      best_error = error;
    }
  }
  return best;
}

}  // namespace

std::vector<std::uint8_t> EncodeNearest(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> stored;
  stored.reserve((samples.size() + 1) / 2);
  DecoderState state;
  state.Reset();
  for (std::size_t i = 0; i < samples.size(); i += 2) {
    const std::int16_t first = samples[i];
    const std::int16_t second = i + 1 < samples.size() ? samples[i + 1] : first;
    const std::uint8_t high = NearestCode(state, 0, 0, first);
    const std::uint8_t low = NearestCode(state, high, 1, second);
    const auto byte = static_cast<std::uint8_t>(high << 4 | low);
    std::uint8_t ignored[4];
    state.Decode(ignored, &byte, 1);
    stored.push_back(byte);
  }
  return stored;
}

}  // namespace opx::tool
