// Mono 16-bit samples turned into the data of a stream file in one of its
// three encodings, and the header that goes in front of them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codec/encoder.h"
#include "stream/stream_encodings.h"
#include "stream/stream_header.h"
#include "stream/stream_header_writer.h"

namespace opx::tool {

// The header of a stream with `data_size` bytes of data at `sample_rate`
// (kFlagHasRate set; the rate must fit the 16-bit field), and its bytes.
StreamHeader StreamHeaderFor(StreamEncodingKind kind, std::uint16_t sample_rate, std::uint32_t data_size);
std::array<std::uint8_t, kHeaderSize> MakeStreamHeader(StreamEncodingKind kind, std::uint16_t sample_rate,
                                                       std::uint32_t data_size);

class StreamEncoder {
 public:
  // `quality` matters only to the compressed encoding.
  StreamEncoder(StreamEncodingKind kind, int quality);

  // Appends to `data` the bytes of `samples` that are ready; the compressed
  // encoding's codes come out a few thousand samples after their input.
  void Add(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& data);
  // Appends the bytes still held back.
  void Finish(std::vector<std::uint8_t>& data);

  // After Finish, over every sample (a compressed stream's padding sample
  // included): the sum of the squared input, and the sum of the squared
  // differences between the input and what a player will play.
  std::uint64_t input_energy() const { return input_energy_; }
  std::uint64_t squared_error() const;

 private:
  void PackCodes(std::vector<std::uint8_t>& data);

  StreamEncodingKind kind_;
  Encoder encoder_;
  EncodedRun run_;  // settled codes not yet packed: none, or the odd one
  std::uint64_t samples_ = 0;
  std::int16_t last_sample_ = 0;
  std::uint64_t input_energy_ = 0;
  std::uint64_t raw8_error_ = 0;
};

}  // namespace opx::tool
