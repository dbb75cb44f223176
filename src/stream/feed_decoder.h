// A stream decoded from bytes handed to it as they arrive: the header first,
// then the data, frames served as soon as their bytes are in. It holds one
// fixed block of input and never asks for more memory, whatever the length
// of the stream; it does no I/O of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/decoder.h"
#include "stream/frame_assembly.h"
#include "stream/stream_header.h"

namespace opx {

class FeedDecoder {
 public:
  // The input held at most: bytes fed but not yet decoded. A feed beyond it
  // is taken in part, and the rest waits until frames are read out.
  static constexpr std::uint32_t kBlockSize = 64 * 1024;

  enum class HeaderStatus { kNeedMore, kValid, kBadMagic, kRateTooLow };

  // Where decoding can start again after the caller moved its source: the
  // file offset of the next byte it will feed, the first sample decoded from
  // it, and (compressed streams) the decoder state before that byte.
  struct ResumePoint {
    std::uint64_t offset = kHeaderSize;
    std::uint64_t sample = 0;
    DecoderState state;
  };

  // Takes up to `size` bytes and returns how many it took: those the header
  // still lacks and as many data bytes as the block has room for. Nothing
  // once the header has been refused or the input has ended.
  std::size_t Feed(const std::uint8_t* data, std::size_t size);

  // The room where the next bytes go, for a caller that reads them from its
  // source straight into it: `*space` is valid until the next call. 0 once
  // the header has been refused or the input has ended, or while the block
  // is full.
  std::size_t Space(std::uint8_t** space);
  // Takes the first `count` bytes of the room Space() gave as fed.
  void Commit(std::size_t count);

  // No more bytes come: a header cut short is read with its missing bytes as
  // zero (a file of 4 to 27 bytes that begins with the magic opens), and the
  // last frames are served.
  void EndInput();
  bool input_ended() const { return ended_; }

  HeaderStatus header_status() const { return status_; }
  // Meaningful once the status is kValid.
  StreamHeader header() const { return StreamHeader::Parse(header_); }

  // Serves up to `max_samples` samples in the bytes the player module renders
  // (one byte a raw 8-bit sample, otherwise two, little-endian) into `out`
  // and returns how many. Only whole samples: a 16-bit stream's lone last
  // byte is never served. A compressed byte's second sample, beyond what was
  // asked, is held for the next call. 0 when no whole sample is in yet, and
  // once the ended input is used up (see finished()).
  std::size_t RenderSamples(std::uint8_t* out, std::size_t max_samples);

  // The input ended and every sample it held has been served.
  bool finished() const;

  // The sample the next render starts with.
  std::uint64_t sample_position() const;
  // The data bytes fed since the start of the data, counted from a restart's
  // offset: the stream's present data once the input ended.
  std::uint64_t data_bytes_fed() const { return block_start_ + end_; }

  // Where the bytes after those decoded so far begin. A compressed stream
  // holding a byte's second sample resumes after that byte, one sample past
  // sample_position().
  ResumePoint resume_point() const;

  // Starts again at the file's offset 0, forgetting the header too.
  void Restart();
  // Continues the data from `point` (the caller's source now stands at its
  // offset); the held input and any held sample are dropped. False, with
  // nothing changed, before a valid header, for an offset inside the header
  // or inside a raw 16-bit sample, or for a compressed stream's point that
  // is not the first data byte's unless the state is its own.
  bool Resume(const ResumePoint& point, bool has_state);

 private:
  std::uint32_t bytes_per_sample() const { return header().bits_per_sample() / 8; }
  void CheckTheHeader();
  // Moves the undecoded bytes to the front of the block unless at least
  // `wanted` bytes of room follow them.
  void MakeRoom(std::size_t wanted);
  std::uint32_t held() const { return end_ - begin_; }

  std::uint8_t header_[kHeaderSize] = {};
  std::uint32_t header_fed_ = 0;
  HeaderStatus status_ = HeaderStatus::kNeedMore;
  bool ended_ = false;
  bool compressed_ = false;
  DecoderState decoder_;
  HeldSample held_sample_;
  // Data bytes before block_[0], counted from the first data byte; the bytes
  // in block_[begin_, end_) are fed but not yet decoded.
  std::uint64_t block_start_ = 0;
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
  std::uint8_t block_[kBlockSize];
};

}  // namespace opx
