#include "stream/frame_reader.h"

#include <bit>
#include <cstring>

namespace opx {
namespace {

// The most one render is asked for: a multiple of four, so that a compressed
// stream serves all of it.
constexpr std::size_t kMostRendered = std::size_t{1} << 30;

std::uint32_t RenderSize(std::size_t left) {
  return static_cast<std::uint32_t>(left < kMostRendered ? left : kMostRendered);
}

}  // namespace

std::size_t FrameReader::ReadS16(std::int16_t* frames, std::size_t max_frames) {
  if (frames == nullptr) return 0;
  if (frame_bytes() == 1) {
    std::size_t count = 0;
    while (count < max_frames) {
      const std::size_t left = max_frames - count;
      const std::size_t wanted = left < sizeof narrow_ ? left : sizeof narrow_;
      const std::size_t got = Render(narrow_, wanted, false);
      for (std::size_t i = 0; i < got; ++i) {
        frames[count + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>((narrow_[i] - 128u) << 8));
      }
      count += got;
      if (got < wanted) break;
    }
    return count;
  }
  auto* bytes = reinterpret_cast<std::uint8_t*>(frames);
  const std::size_t count = ReadRenderedFrames(bytes, max_frames);
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) {
      frames[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
  }
  return count;
}

std::size_t FrameReader::ReadRenderedFrames(std::uint8_t* out, std::size_t max_frames) {
  if (out == nullptr) return 0;
  // A frame count too large for the bytes of a size_t is not a buffer that
  // exists.
  const std::size_t frame_size = frame_bytes();
  const std::size_t frames = max_frames <= SIZE_MAX / frame_size ? max_frames : SIZE_MAX / frame_size;
  return Render(out, frames * frame_size, false) / frame_size;
}

std::size_t FrameReader::ReadRendered(std::uint8_t* out, std::size_t size) {
  if (out == nullptr) return 0;
  return Render(out, size - size % frame_bytes(), true);
}

std::size_t FrameReader::Render(std::uint8_t* out, std::size_t size, bool serve_lone_byte) {
  if (read_failed_ || size == 0) return 0;
  std::size_t served = 0;
  if (stream_.header().compressed()) {
    served = RenderCompressed(out, size);
  } else {
    if (held_size_ == 1) {
      // A 16-bit sample whose first byte came alone: its second one may
      // have arrived since.
      if (stream_.Render(out + 1, 1) == 1) {
        out[0] = held_[0];
        held_size_ = 0;
        served = 2;
      } else if (serve_lone_byte) {
        out[0] = held_[0];
        held_size_ = 0;
        NoteShortRender();
        return 1;
      } else {
        NoteShortRender();
        return 0;
      }
    }
    while (served < size) {
      const std::uint32_t wanted = RenderSize(size - served);
      const std::uint32_t got = stream_.Render(out + served, wanted);
      served += got;
      if (got < wanted) break;
    }
    // 16-bit data that ends inside a sample.
    if ((served & 1) != 0 && frame_bytes() == 2 && !serve_lone_byte) {
      held_[0] = out[--served];
      held_size_ = 1;
    }
  }
  if (served < size) NoteShortRender();
  return served;
}

// A compressed stream serves four bytes a stored byte, so the last of an odd
// number of frames is decoded with its twin, which is held. After a seek to
// an odd frame the stream itself holds that frame and serves it first.
std::size_t FrameReader::RenderCompressed(std::uint8_t* out, std::size_t size) {
  std::size_t served = 0;
  if (held_size_ == 2) {
    std::memcpy(out, held_, 2);
    held_size_ = 0;
    served = 2;
  }
  while (served < size) {
    const std::size_t left = size - served;
    if (left < 4) {
      std::uint8_t pair[4];
      const std::uint32_t got = stream_.Render(pair, 4);
      if (got >= 2) {
        std::memcpy(out + served, pair, 2);
        served += 2;
      }
      if (got == 4) {
        std::memcpy(held_, pair + 2, 2);
        held_size_ = 2;
      } else {
        NoteShortRender();
      }
      break;
    }
    const std::uint32_t wanted = RenderSize(left) & ~std::uint32_t{3};
    const std::uint32_t got = stream_.Render(out + served, wanted);
    served += got;
    // Short by the two bytes of a sample the stream held, or at the end.
    if (got < wanted) NoteShortRender();
    if (got == 0 || read_failed_) break;
  }
  return served;
}

void FrameReader::NoteShortRender() {
  if (stream_.source_read_failed()) read_failed_ = true;
}

std::uint64_t FrameReader::Seek(std::uint64_t sample) {
  held_size_ = 0;
  const std::uint64_t reached = stream_.SeekToSample(sample);
  read_failed_ = stream_.source_read_failed();
  return reached == PcmStream::kBeforeData ? 0 : reached;
}

std::uint64_t FrameReader::Tell() const {
  const std::uint64_t position = stream_.sample_position();
  if (position == PcmStream::kBeforeData) return 0;
  return position - (held_size_ == 2 ? 1 : 0);
}

}  // namespace opx
