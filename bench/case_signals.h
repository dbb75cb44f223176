// The bytes the cases decode and play: seeded random bytes, and a signal
// encoded the way a user's file holds one. Fixed seeds and integer arithmetic
// only, so every build measures the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace opx::bench {

using Bytes = std::vector<std::uint8_t>;

// `count` bytes from a generator seeded with `seed`.
Bytes SeededBytes(std::size_t count, std::uint32_t seed);

// `stored_bytes` of compressed codes of three tones, one of them swelling and
// fading, and a little noise, at kRate.
Bytes EncodedSignal(std::size_t stored_bytes);

}  // namespace opx::bench
