// Repositioning by time. A raw stream moves its file pointer; a compressed
// stream decodes forward to its target from the nearest state it knows: its
// own, or one of its seek table's.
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
  position_ = current;  // where the reads have brought it; the pointer has the last word
  const bool ahead = target > current;
  if (ahead && table_.NearestAtOrBefore(target) <= current) {
    SkipStored(target - current);
  } else {
    DropPending();
    if (table_.NearestAtOrBefore(target) > 0) DropStatesPastTheEnd();
    const std::uint32_t start = table_.NearestAtOrBefore(target);
    // Ahead, the stream's own state still serves when the states nearer the
    // target were dropped.
    if (ahead && start <= current) {
      ResumeAt(current, decoder_);
    } else {
      ResumeAt(start, table_.StateAt(start));
    }
    SkipStored(target - position_);
  }
  // The target is reported even when the file ended before it.
  return (2 * target) / samples_per_ms;
}

void PcmStream::ResumeAt(std::uint32_t position, const DecoderState& state) {
  // Recorded positions are at most SeekTable::kLastRecordable, which the
  // pointer's signed distance reaches.
  SetFilePointer(file_, static_cast<LONG>(kHeaderSize + position), nullptr, FILE_BEGIN);
  decoder_ = state;
  position_ = position;
  recording_ = true;
  RecordIfDue();
}

// On Windows the stream shares its file for reading only, so no one can
// change the bytes behind a recorded state while it is open. Elsewhere
// another program may cut the file: a state is used only while the file
// still holds the bytes it was decoded from, which its size (where the
// pointer's move to the end lands) tells. A file rewritten in place cannot
// be told from the one the states came from.
void PcmStream::DropStatesPastTheEnd() {
#if !defined(_WIN32)
  const DWORD size = SetFilePointer(file_, 0, nullptr, FILE_END);
  // A size the pointer cannot give keeps only the state at 0.
  const bool known = size != INVALID_SET_FILE_POINTER && size >= kHeaderSize;
  table_.DropPast(known ? size - kHeaderSize : 0);
#endif
}

// Reads exactly the bytes skipped, so that the file position ends at the
// target, and stops at the first read that brings nothing (the end of the
// file, or a failure): the decoder then belongs to wherever the reads stopped.
void PcmStream::SkipStored(std::uint32_t stored_count) {
  while (stored_count > 0) {
    if (pending() == 0 && Refill(stored_count) == 0) return;
    const std::uint32_t chunk = NextChunk(stored_count);
    decoder_.Skip(buffer_ + pending_begin_, chunk);
    Advance(chunk);
    stored_count -= chunk;
  }
}

}  // namespace opx
