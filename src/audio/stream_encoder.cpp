/*
 * Turns 16-bit mono samples into stream bytes as packed compressed codes, 16-bit samples or 8-bit
 * levels, and builds the matching header. Samples go in through repeated Add calls, and one Finish
 * flushes what the compressed encoder still holds. Along the way it sums the input's energy and
 * the coding error, so that the two can be compared once Finish has run.
 */
#include "audio/stream_encoder.h"

namespace opx::tool {
namespace {

std::uint64_t Square(std::int32_t value) { return static_cast<std::uint64_t>(std::int64_t{value} * value); }

// Unsigned, centred on 128, rounded to the nearest level.
std::uint8_t Raw8Level(std::int16_t sample) {
  // Adding 128 before the shift rounds to the nearest level: 0 gives 32896 >> 8 = 128. The top
  // sample, 32767, gives 256, which is capped at 255.
  const int level = (sample + 32768 + 128) >> 8;
  return static_cast<std::uint8_t>(level > 255 ? 255 : level);
}

}  // namespace

StreamHeader StreamHeaderFor(StreamEncodingKind kind, std::uint16_t sample_rate, std::uint32_t data_size) {
  return StreamHeader{.magic = kStreamMagic,
                      .data_size = data_size,
                      .flags = static_cast<std::uint8_t>(FactsOf(kind).flags | kFlagHasRate),
                      .sample_rate = sample_rate};
}

std::array<std::uint8_t, kHeaderSize> MakeStreamHeader(StreamEncodingKind kind, std::uint16_t sample_rate,
                                                       std::uint32_t data_size) {
  return WriteStreamHeader(StreamHeaderFor(kind, sample_rate, data_size));
}

StreamEncoder::StreamEncoder(StreamEncodingKind kind, int quality)
    : kind_(kind), encoder_(OptionsForQuality(quality)) {}

void StreamEncoder::Add(std::span<const std::int16_t> samples, std::vector<std::uint8_t>& data) {
  for (const std::int16_t sample : samples) input_energy_ += Square(sample);
  samples_ += samples.size();
  // Kept across calls because Finish may need it, and an empty block must not disturb it.
  if (!samples.empty()) last_sample_ = samples.back();
  switch (kind_) {
    case StreamEncodingKind::kCompressed:
      encoder_.Encode(samples, run_);
      PackCodes(data);
      break;
    case StreamEncodingKind::kRaw16:
      for (const std::int16_t sample : samples) {
        // The low byte goes first: -2 is 0xFFFE and is stored as FE, FF.
        const auto bits = static_cast<std::uint16_t>(sample);
        data.push_back(static_cast<std::uint8_t>(bits));
        data.push_back(static_cast<std::uint8_t>(bits >> 8));
      }
      break;
    case StreamEncodingKind::kRaw8:
      for (const std::int16_t sample : samples) {
        const std::uint8_t level = Raw8Level(sample);
        data.push_back(level);
        // A player widens an 8-bit sample by 256.
        raw8_error_ += Square((level - 128) * 256 - sample);
      }
      break;
  }
}

void StreamEncoder::Finish(std::vector<std::uint8_t>& data) {
  // The raw encodings write every sample within Add and hold nothing back.
  if (kind_ != StreamEncodingKind::kCompressed) return;
  // An odd count is padded with a repeat of the last sample, whose energy is counted so that both
  // sums cover the same samples.
  if (samples_ % 2 != 0) input_energy_ += Square(last_sample_);  // the encoder's padding sample
  encoder_.Finish(run_);
  PackCodes(data);
}

std::uint64_t StreamEncoder::squared_error() const {
  switch (kind_) {
    case StreamEncodingKind::kCompressed:
      return encoder_.squared_error();
    case StreamEncodingKind::kRaw16:
      return 0;
    case StreamEncodingKind::kRaw8:
      break;
  }
  return raw8_error_;
}

// Two codes to a byte, the earlier in the high nibble.
void StreamEncoder::PackCodes(std::vector<std::uint8_t>& data) {
  // Five codes make two bytes and leave the fifth, which moves to the front and becomes the high
  // nibble of the next byte. Codes 3 and 10 pack into 0x3A.
  const std::size_t pairs = run_.codes.size() / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    data.push_back(static_cast<std::uint8_t>(run_.codes[2 * i] << 4 | run_.codes[2 * i + 1]));
  }
  run_.codes.erase(run_.codes.begin(), run_.codes.begin() + static_cast<std::ptrdiff_t>(2 * pairs));
  run_.predicted.clear();
}

}  // namespace opx::tool
