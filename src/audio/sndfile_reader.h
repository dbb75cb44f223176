// Audio files read through libsndfile: everything it knows, WAV, FLAC, AIFF
// and Ogg among them. Native builds only.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_input.h"
#include "stream/byte_source.h"

namespace opx::tool {

// Reads the file from `source` (libsndfile's virtual I/O), which must
// outlive the reader. Null, with the reason in `error`, when libsndfile does
// not take it for audio.
std::unique_ptr<AudioReader> OpenWithSndfile(ByteSource& source, std::string& error);

}  // namespace opx::tool
