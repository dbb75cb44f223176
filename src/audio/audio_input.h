// Audio files read for encoding. Natively libsndfile reads them (WAV, FLAC,
// AIFF, Ogg and the rest it knows); the Windows build has only the WAV reader
// of audio/wav_reader.h. Either way the frames come out as doubles on a full
// scale of 1.0 and are mixed down to one channel of 16-bit samples here, so
// both builds turn the same WAV file into the same samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "stream/byte_source.h"

namespace opx::tool {

struct AudioProperties {
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint64_t frames = 0;  // as the file declares them; reading may end sooner
};

class AudioReader {
 public:
  virtual ~AudioReader() = default;

  virtual const AudioProperties& properties() const = 0;

  // Reads up to `frames` frames, interleaved, into `samples` (room for
  // frames * channels values); integer formats map their full scale to
  // [-1, 1), floating-point values come as stored. Returns the number of
  // frames read, 0 at the end of the audio; on a failed read, 0 with the
  // reason in `error`.
  virtual std::size_t Read(double* samples, std::size_t frames, std::string& error) = 0;
};

// Reads an audio file from `source`, which must outlive the reader, with the
// reader of this build. Null, with the reason in `error`, when it is not
// audio this build reads.
std::unique_ptr<AudioReader> OpenAudio(ByteSource& source, std::string& error);

// `frames` frames of `channels` interleaved values into 16-bit mono: the mean
// of the channels, 1.0 as 32768, rounded to the nearest and clamped.
void MixToMono(const double* samples, std::size_t frames, std::uint32_t channels, std::int16_t* mono);

}  // namespace opx::tool
