// The writers behind MakePcmSink, one file each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/output/pcm_sink.h"

namespace opx::tool {

std::unique_ptr<PcmSink> MakeWavSink(OutputTarget& output);
std::unique_ptr<PcmSink> MakeRawSink(OutputTarget& output);

// FLAC, Ogg Vorbis or Opus through libsndfile; null where the build has no
// libsndfile (SndfileSinkUnavailable says so first). Ogg outputs carry
// `ogg_serial` as their stream's serial number.
std::unique_ptr<PcmSink> MakeSndfileSink(OutputFormat format, OutputTarget& output, std::uint32_t ogg_serial);
// Why `format` cannot be written through libsndfile here, if so.
std::optional<std::string> SndfileSinkUnavailable(OutputFormat format);

}  // namespace opx::tool
