/*
 * Chooses the audio reader at compile time and folds interleaved frames into 16-bit mono samples.
 */
#include "audio/audio_input.h"

#include <algorithm>
#include <cmath>

#if defined(_WIN32) || defined(__EMSCRIPTEN__)
#include "audio/wav_reader.h"
#else
#include "audio/sndfile_reader.h"
#endif

namespace opx::tool {

std::unique_ptr<AudioReader> OpenAudio(ByteSource& source, std::string& error) {
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
  return WavReader::Open(source, error);
#else
  return OpenWithSndfile(source, error);
#endif
}

void MixToMono(const double* samples, std::size_t frames, std::uint32_t channels, std::int16_t* mono) {
  for (std::size_t frame = 0; frame < frames; ++frame) {
    double sum = 0;
    for (std::uint32_t channel = 0; channel < channels; ++channel) sum += samples[frame * channels + channel];
    // Channels at 0.5 and 0.25 sum to 0.75, whose mean scales to 12288. Full scale on both gives
    // 32768, one above the 16-bit range, hence the clamp to 32767 before rounding.
    const double scaled = sum / channels * 32768.0;
    // A float file may hold anything, NaN included; NaN becomes silence.
    const double clamped = std::isnan(scaled) ? 0.0 : std::clamp(scaled, -32768.0, 32767.0);
    mono[frame] = static_cast<std::int16_t>(std::lround(clamped));
  }
}

}  // namespace opx::tool
