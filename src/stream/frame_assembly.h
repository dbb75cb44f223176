// How frames are put together from the bytes a stream renders, alike for
// the reader over a stored stream and the decoder fed as bytes arrive: the
// second sample of a compressed byte kept for the next read, and rendered
// frames served as signed 16-bit samples.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace opx {

// A compressed byte renders as two samples; a read that wants only the
// first keeps the second here, before the stream's position.
class HeldSample {
 public:
  bool held() const { return held_; }

  // Serves the held sample's two rendered bytes into `out`; returns the
  // samples served, 0 or 1.
  std::size_t Serve(std::uint8_t* out) {
    if (!held_) return 0;
    std::memcpy(out, sample_, 2);
    held_ = false;
    return 1;
  }

  // Serves the first of the two samples in `pair` (a compressed byte's four
  // rendered bytes) into `out` and keeps the second.
  void ServeFirst(const std::uint8_t* pair, std::uint8_t* out) {
    std::memcpy(out, pair, 2);
    std::memcpy(sample_, pair + 2, 2);
    held_ = true;
  }

  void Drop() { held_ = false; }

 private:
  std::uint8_t sample_[2] = {};
  bool held_ = false;
};

// The bytes of the block 8-bit samples are rendered into before they are
// widened.
inline constexpr std::size_t kNarrowBlockSize = 16384;

// The most frames of `frame_bytes` bytes a buffer can hold: a count too
// large for the bytes of a size_t is not a buffer that exists.
inline std::size_t FramesThatFit(std::size_t max_frames, std::size_t frame_bytes) {
  return max_frames <= SIZE_MAX / frame_bytes ? max_frames : SIZE_MAX / frame_bytes;
}

// Up to `max_frames` frames as signed 16-bit samples in the machine's byte
// order, 8-bit values b widened as (b - 128) << 8 through `narrow`, a block
// of kNarrowBlockSize bytes. `render_frames(out, count)` renders up to
// `count` whole frames of `frame_bytes` bytes (1 or 2, little-endian) into
// `out` and returns how many; fewer than asked means no more for now.
// Returns how many frames were served.
template <typename RenderFrames>
std::size_t ReadS16Frames(std::int16_t* frames, std::size_t max_frames, std::uint32_t frame_bytes,
                          std::uint8_t* narrow, RenderFrames&& render_frames) {
  if (frame_bytes == 1) {
    std::size_t count = 0;
    while (count < max_frames) {
      const std::size_t left = max_frames - count;
      const std::size_t wanted = left < kNarrowBlockSize ? left : kNarrowBlockSize;
      const std::size_t got = render_frames(narrow, wanted);
      for (std::size_t i = 0; i < got; ++i) {
        frames[count + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((narrow[i] - 128u) << 8));
      }
      count += got;
      if (got < wanted) break;
    }
    return count;
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(frames);
  const std::size_t count = render_frames(bytes, FramesThatFit(max_frames, 2));
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) {
      frames[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
  }
  return count;
}

}  // namespace opx
