#include "stream/stream_encodings.h"

namespace opx {
namespace {

// Each encoding's flags are read back as that encoding by the stream's own
// reading of a header, with the bits a sample decodes to.
constexpr bool TableAgreesWithTheHeader() {
  for (const StreamEncodingFacts& facts : kStreamEncodings) {
    const StreamHeader header{.flags = static_cast<std::uint8_t>(facts.flags | kFlagHasRate)};
    const bool compressed = facts.kind == StreamEncodingKind::kCompressed;
    if (FactsOf(header).kind != facts.kind || &FactsOf(facts.kind) != &facts) return false;
    if (header.compressed() != compressed) return false;
    if (header.bits_per_sample() != (compressed ? 16 : facts.stored_bits)) return false;
  }
  return true;
}
static_assert(TableAgreesWithTheHeader());

}  // namespace

std::string SampleRateRefusal(std::uint32_t sample_rate) {
  if (sample_rate >= kMinSampleRate && sample_rate <= kMaxSampleRate) return {};
  return "a sample rate of " + std::to_string(sample_rate) + " Hz, outside what a stream file holds (" +
         std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz)";
}

}  // namespace opx
