// The bytes of a stream header: what StreamHeader::Parse reads, written back
// for the programs that make stream files (the encoder, the sample maker, the
// benchmarks). The tests keep a builder of their own, so that a mistake here
// cannot hide a matching one in Parse.
#pragma once

#include <array>
#include <cstdint>

#include "stream/stream_header.h"

namespace opx {

constexpr void StoreLe(std::uint8_t* bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each field at the offset Parse reads it from; the bytes Parse does not
// interpret (8 and 12 to 27) are zero.
constexpr std::array<std::uint8_t, kHeaderSize> WriteStreamHeader(const StreamHeader& header) {
  std::array<std::uint8_t, kHeaderSize> bytes{};
  StoreLe(bytes.data() + 0, header.magic, 4);
  StoreLe(bytes.data() + 4, header.data_size, 4);
  bytes[9] = header.flags;
  StoreLe(bytes.data() + 10, header.sample_rate, 2);
  return bytes;
}

}  // namespace opx
