// Audio files read through libsndfile: everything it knows, WAV, FLAC, AIFF
// and Ogg among them. Native builds only.
#pragma once

#include <memory>
#include <string>

#include "audio/audio_input.h"

namespace opx::tool {

// Null, with the reason in `error`, when the file cannot be opened or
// libsndfile does not take it for audio.
std::unique_ptr<AudioReader> OpenWithSndfile(const std::string& path, std::string& error);

}  // namespace opx::tool
