// A stream read in whole frames: as signed 16-bit samples, or as the bytes
// the module renders, the two mixed freely. The stream renders in the
// module's units (bytes, four a compressed byte); this turns them into
// frames, keeping what a read decoded or read beyond the frames it served
// for the next read: the second sample of a compressed byte, or the first
// byte of a 16-bit sample whose second byte is not there yet. It also tells
// a failing source from the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/pcm_stream.h"

namespace opx {

class FrameReader {
 public:
  // Reads `stream`, which stays open and is moved by nothing else while
  // this reads it.
  explicit FrameReader(PcmStream& stream) : stream_(stream) {}
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Up to `max_frames` frames as signed 16-bit samples in the machine's byte
  // order, 8-bit values b widened as (b - 128) << 8. Returns how many: fewer
  // than asked at the end of the data or on a failing read, then 0.
  std::size_t ReadS16(std::int16_t* frames, std::size_t max_frames);

  // Up to `max_frames` frames as the module renders them, one byte a frame
  // for 8-bit streams, two (little-endian) for the others. Returns how many.
  std::size_t ReadRenderedFrames(std::uint8_t* out, std::size_t max_frames);

  // Up to `size` bytes as the module renders them, cut to whole frames; only
  // the lone last byte of 16-bit data that ends inside a sample is served on
  // its own, as the module serves it. Returns how many bytes.
  std::size_t ReadRendered(std::uint8_t* out, std::size_t size);

  // Moves to frame `sample` and returns the frame the stream then stands at
  // (as PcmStream::SeekToSample, but 0 where the source ended inside the
  // header). A seek whose own reads failed leaves read_failed() set.
  std::uint64_t Seek(std::uint64_t sample);

  // The frame the next read starts at.
  std::uint64_t Tell() const;

  // Forgets what the reader holds, for a caller that moved the stream
  // itself (by the host's time scale, say).
  void StreamMoved() {
    held_size_ = 0;
    read_failed_ = stream_.source_read_failed();
  }

  // Whether a read of the source failed, as opposed to meeting the end of
  // its bytes, since the reader was made or last sought; reads then serve
  // nothing until a seek.
  bool read_failed() const { return read_failed_; }

  // The bytes of one rendered frame: 1 for 8-bit streams, else 2.
  std::uint32_t frame_bytes() const { return stream_.info().bits_per_sample / 8; }

 private:
  // Whole frames as rendered bytes: `size` is a multiple of frame_bytes().
  // `serve_lone_byte` serves a 16-bit stream's last byte that has no twin;
  // otherwise it is kept for the next read.
  std::size_t Render(std::uint8_t* out, std::size_t size, bool serve_lone_byte);
  std::size_t RenderCompressed(std::uint8_t* out, std::size_t size);
  // Notes a failing read of the source behind a render that came short.
  void NoteShortRender();

  PcmStream& stream_;
  // Rendered bytes that come before the stream's position: the second
  // sample of a compressed byte (2), or a 16-bit sample's first byte (1).
  std::uint8_t held_[2] = {};
  std::uint32_t held_size_ = 0;
  bool read_failed_ = false;
  // Where 8-bit samples are rendered before they are widened, a block at a
  // time; aligned to the widening's 16-byte loads, so that none straddles
  // two cache lines.
  alignas(16) std::uint8_t narrow_[16384] = {};
};

}  // namespace opx
