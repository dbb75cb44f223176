// The Windows build has no libsndfile: FLAC, Ogg Vorbis and Opus are refused
// before any output is made.
#include "tools/output/pcm_writers.h"

namespace opx::tool {

std::optional<std::string> SndfileSinkUnavailable(OutputFormat) {
  return "this Windows build writes wav and raw only (flac, ogg and opus are written through libsndfile, "
         "which it lacks)";
}

std::unique_ptr<PcmSink> MakeSndfileSink(OutputFormat, OutputTarget&, std::uint32_t) { return nullptr; }

}  // namespace opx::tool
