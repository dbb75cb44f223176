// An audio input encoded into a stream file's data a block at a time, mixed
// down to one channel: the one path of `opxdec encode` and of the web page's
// encoder, so that both turn an input into the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_input.h"
#include "audio/stream_encoder.h"

namespace opx::tool {

class AudioBlockEncoder {
 public:
  // Reads `reader` `block_frames` frames at a time (at least one) into
  // `encoding`; both must outlive this object.
  AudioBlockEncoder(AudioReader& reader, std::size_t block_frames, StreamEncoder& encoding);

  // Reads the next block, mixes it into mono and appends to `data` the bytes
  // the encoding settles. Returns the frames read: 0 at the end of the input,
  // and 0 with the reason in `error` when a read fails.
  std::size_t EncodeNext(std::vector<std::uint8_t>& data, std::string& error);

 private:
  AudioReader& reader_;
  StreamEncoder& encoding_;
  std::size_t block_frames_;
  std::vector<double> frames_;
  std::vector<std::int16_t> mono_;
};

}  // namespace opx::tool
