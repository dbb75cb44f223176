#include "decoder_module/track_description.h"

namespace opx {

hostapi::MediaInfo DescribeTrack(const StreamHeader& header) {
  hostapi::MediaInfo info{};
  info.struct_size = sizeof info;
  info.track_number = 1;
  info.track_count = 1;
  info.format = hostapi::kFormatPcm;
  info.sample_rate = header.rate();
  info.bits_per_sample = static_cast<std::int32_t>(header.bits_per_sample());
  info.channels = 1;
  // At most 2^33 samples, so the product stays far below 2^64.
  if (info.sample_rate != 0)
    info.length = DeclaredSamples(header) * hostapi::kTicksPerSecond / info.sample_rate;
  // A sample-exact seek costs what any other does, so every precision is met.
  info.seek_precision = hostapi::kSeekToTheSample | hostapi::kSeekAccurately | hostapi::kSeekRoughly;
  return info;
}

}  // namespace opx
