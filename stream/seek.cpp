// Repositioning by time. A raw stream moves its file pointer; a compressed
// stream has no table of decoder states, so it decodes forward to a later
// point and decodes again from the first data byte to an earlier one.
#include "platform/file_api.h"
#include "stream/pcm_stream.h"

namespace opx {

std::uint32_t PcmStream::SetPosition(std::uint32_t position_ms) {
  if (!HoldsFile()) return 0;
  if (header().compressed()) return SetCompressedPosition(position_ms);
  return SetRawPosition(position_ms);
}

// Positions are 32-bit: the products wrap, and the file pointer takes a signed
// 32-bit distance, so targets from 2 GiB on cannot be set.
std::uint32_t PcmStream::SetRawPosition(std::uint32_t position_ms) {
  const std::uint32_t samples_per_ms = SamplesPerMs(info_.sample_rate);
  const std::uint32_t bytes_per_sample = info_.bits_per_sample / 8;
  const std::uint32_t offset = bytes_per_sample * samples_per_ms * position_ms;
  // The file offset is taken whole: in 32 bits, 28 + offset would wrap past
  // 2^32 into the header and hand the host header bytes as samples. Like any
  // other offset from 2 GiB on, it cannot be set.
  const std::uint64_t file_offset = std::uint64_t{kHeaderSize} + offset;
  const DWORD moved = file_offset <= 0x7FFFFFFF
                          ? SetFilePointer(file_, static_cast<LONG>(file_offset), nullptr, FILE_BEGIN)
                          : INVALID_SET_FILE_POINTER;
  // A move that cannot be made leaves the file position, and so the buffered
  // bytes that belong to it, as they were.
  if (moved != INVALID_SET_FILE_POINTER) DropPending();
  return (offset / bytes_per_sample) / samples_per_ms;
}

std::uint32_t PcmStream::SetCompressedPosition(std::uint32_t position_ms) {
  const std::uint32_t samples_per_ms = SamplesPerMs(info_.sample_rate);
  // Stored bytes before the position. Unsigned on purpose: in a file shorter
  // than its header it is larger than any target, which takes the backward way.
  const std::uint32_t current = SetFilePointer(file_, 0, nullptr, FILE_CURRENT) - kHeaderSize - pending();
  const std::uint32_t target = (samples_per_ms * position_ms) / 2;  // two samples per byte

  // Where the stream already stands nothing moves and the time asked is
  // given back, not the time of the byte: so at 11025 Hz seek(1) returns 0,
  // and the same seek again returns 1. Hosts have always had these answers;
  // the cost is one position query.
  if (target == current) return position_ms;
  if (target < current) {
    DropPending();
    SetFilePointer(file_, static_cast<LONG>(kHeaderSize), nullptr, FILE_BEGIN);
    decoder_.Reset();
    SkipStored(target);
  } else {
    SkipStored(target - current);
  }
  // The target is reported even when the file ended before it.
  return (2 * target) / samples_per_ms;
}

// Reads exactly the bytes skipped, so that the file position ends at the
// target, and stops at the first read that brings nothing (the end of the
// file, or a failure): the decoder then belongs to wherever the reads stopped.
void PcmStream::SkipStored(std::uint32_t stored_count) {
  while (stored_count > 0) {
    if (pending() == 0 && Refill(stored_count) == 0) return;
    const std::uint32_t chunk = pending() < stored_count ? pending() : stored_count;
    decoder_.Skip(buffer_ + pending_begin_, chunk);
    pending_begin_ += chunk;
    stored_count -= chunk;
  }
}

}  // namespace opx
