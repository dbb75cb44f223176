/*
 * Each call pulls one block of interleaved doubles from the reader, folds it into 16-bit mono and
 * hands it to the encoder, reusing two buffers sized once in the constructor.
 */
#include "audio/audio_block_encoder.h"

#include <algorithm>
#include <span>

namespace opx::tool {

AudioBlockEncoder::AudioBlockEncoder(AudioReader& reader, std::size_t block_frames, StreamEncoder& encoding)
    : reader_(reader),
      encoding_(encoding),
      block_frames_(std::max<std::size_t>(1, block_frames)),
      frames_(block_frames_ * reader.properties().channels),
      mono_(block_frames_) {}

std::size_t AudioBlockEncoder::EncodeNext(std::vector<std::uint8_t>& data, std::string& error) {
  const std::size_t read = reader_.Read(frames_.data(), block_frames_, error);
  if (read == 0) return 0;
  MixToMono(frames_.data(), read, reader_.properties().channels, mono_.data());
  // Only the first `read` samples go on, since a short block leaves older ones behind them. The
  // encoding is not finished here, so that falls to the caller.
  encoding_.Add(std::span(mono_.data(), read), data);
  return read;
}

}  // namespace opx::tool
