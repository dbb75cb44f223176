/*
 * Turns a time into a target sample, then either works out the stored byte it falls in or moves a
 * stream there and reports a time. Both entry points take their target from TargetSample, so the
 * computed offset and the seek agree.
 */
#include "stream/millisecond_position.h"

namespace opx {
namespace {

// At 11025 Hz a millisecond is 11 samples, so time 1 gives sample 11, or 10 in a compressed
// stream.
std::uint64_t TargetSample(const StreamHeader& header, std::uint32_t position_ms) {
  const std::uint64_t sample = std::uint64_t{SamplesPerMs(header.rate())} * position_ms;
  return header.compressed() ? sample & ~std::uint64_t{1} : sample;
}

std::uint32_t TimeOfSample(std::uint64_t sample, std::uint32_t samples_per_ms) {
  const std::uint64_t ms = sample / samples_per_ms;
  return ms < UINT32_MAX ? static_cast<std::uint32_t>(ms) : UINT32_MAX;
}

}  // namespace

std::uint64_t StoredOffsetOfMillisecond(const StreamHeader& header, std::uint32_t position_ms) {
  const std::uint64_t sample = TargetSample(header, position_ms);
  return header.compressed() ? sample / 2 : sample * (header.bits_per_sample() / 8);
}

std::uint32_t SeekToMillisecond(PcmStream& stream, std::uint32_t position_ms) {
  if (!stream.is_open()) return 0;
  const StreamHeader header = stream.header();
  const std::uint32_t samples_per_ms = SamplesPerMs(header.rate());
  const std::uint64_t target = TargetSample(header, position_ms);
  if (!header.compressed()) {
    const std::uint64_t reached = stream.SeekToSample(target);
    if (reached == target) return position_ms;
    // kBeforeData is UINT64_MAX, which TimeOfSample would turn into its cap of UINT32_MAX.
    return reached == PcmStream::kBeforeData ? 0 : TimeOfSample(reached, samples_per_ms);
  }
  if (stream.sample_position() == target) return position_ms;
  stream.SeekToSample(target);
  return TimeOfSample(target, samples_per_ms);
}

}  // namespace opx
