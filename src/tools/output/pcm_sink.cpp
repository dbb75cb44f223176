/*
 * Maps an output format to its table entry, its availability and its writer. WAV and raw have
 * writers of their own; the other formats share the libsndfile one.
 */
#include "tools/output/pcm_sink.h"

#include "tools/output/pcm_writers.h"

namespace opx::tool {

const OutputFormatFacts& FactsOf(OutputFormat format) {
  for (const OutputFormatFacts& facts : kOutputFormats) {
    if (facts.format == format) return facts;
  }
  // A value not in the table gets the first entry, WAV's.
  return kOutputFormats[0];
}

std::optional<std::string> OutputFormatUnavailable(OutputFormat format) {
  if (format == OutputFormat::kWav || format == OutputFormat::kRaw) return std::nullopt;
  return SndfileSinkUnavailable(format);
}

std::unique_ptr<PcmSink> MakePcmSink(OutputFormat format, OutputTarget& output, std::uint32_t ogg_serial) {
  switch (format) {
    case OutputFormat::kWav:
      return MakeWavSink(output);
    case OutputFormat::kRaw:
      return MakeRawSink(output);
    case OutputFormat::kFlac:
    case OutputFormat::kOggVorbis:
    case OutputFormat::kOpus:
      // Leaves the switch for the shared libsndfile writer below.
      break;
  }
  return MakeSndfileSink(format, output, ogg_serial);
}

}  // namespace opx::tool
