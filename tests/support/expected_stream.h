// What a stream must deliver, worked out the long way for the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/decoder.h"
#include "tests/support/stream_file.h"

namespace opx::test {

// Every output byte of the compressed data, decoded in one straight pass.
inline Bytes DecodeAll(const Bytes& stored) {
  Bytes out(4 * stored.size());
  DecoderState state;
  state.Decode(out.data(), stored.data(), static_cast<std::uint32_t>(stored.size()));
  return out;
}

// The decoder state that belongs before stored byte `position`.
inline DecoderState StateAt(const Bytes& stored, std::size_t position) {
  DecoderState state;
  state.Skip(stored.data(), static_cast<std::uint32_t>(position < stored.size() ? position : stored.size()));
  return state;
}

// The decoder state before every stored byte and after the last, one skip at
// a time.
inline std::vector<DecoderState> StatesAtEveryPosition(const Bytes& stored) {
  std::vector<DecoderState> states(stored.size() + 1);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    states[i + 1] = states[i];
    states[i + 1].Skip(&stored[i], 1);
  }
  return states;
}

}  // namespace opx::test
