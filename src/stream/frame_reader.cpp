#include "stream/frame_reader.h"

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
  return ReadS16Frames(
      frames, max_frames, frame_bytes(), narrow_,
      [this](std::uint8_t* out, std::size_t count) { return ReadRenderedFrames(out, count); });
}

std::size_t FrameReader::ReadRenderedFrames(std::uint8_t* out, std::size_t max_frames) {
  if (out == nullptr) return 0;
  const std::size_t frame_size = frame_bytes();
  return Render(out, FramesThatFit(max_frames, frame_size) * frame_size, false) / frame_size;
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
    if (holds_lone_byte_) {
      // A 16-bit sample whose first byte came alone: its second one may
      // have arrived since.
      if (stream_.Render(out + 1, 1) == 1) {
        out[0] = lone_byte_;
        holds_lone_byte_ = false;
        served = 2;
      } else if (serve_lone_byte) {
        out[0] = lone_byte_;
        holds_lone_byte_ = false;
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
      lone_byte_ = out[--served];
      holds_lone_byte_ = true;
    }
  }
  if (served < size) NoteShortRender();
  return served;
}

// A compressed stream serves four bytes a stored byte, so the last of an odd
// number of frames is decoded with its twin, which is held. After a seek to
// an odd frame the stream itself holds that frame and serves it first.
std::size_t FrameReader::RenderCompressed(std::uint8_t* out, std::size_t size) {
  std::size_t served = 2 * held_sample_.Serve(out);
  while (served < size) {
    const std::size_t left = size - served;
    if (left < 4) {
      std::uint8_t pair[4];
      const std::uint32_t got = stream_.Render(pair, 4);
      if (got == 4) {
        held_sample_.ServeFirst(pair, out + served);
        served += 2;
      } else {
        if (got >= 2) {
          std::memcpy(out + served, pair, 2);
          served += 2;
        }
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
  holds_lone_byte_ = false;
  held_sample_.Drop();
  const std::uint64_t reached = stream_.SeekToSample(sample);
  read_failed_ = stream_.source_read_failed();
  return reached == PcmStream::kBeforeData ? 0 : reached;
}

std::uint64_t FrameReader::Tell() const {
  const std::uint64_t position = stream_.sample_position();
  if (position == PcmStream::kBeforeData) return 0;
  return position - (held_sample_.held() ? 1 : 0);
}

}  // namespace opx
