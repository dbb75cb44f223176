// Repositioning by sample. A raw stream moves its source; a compressed
// stream decodes forward to its target from the nearest state it knows: its
// own, or one of its seek table's.
#include <cstring>

#include "stream/pcm_stream.h"

namespace opx {

std::uint64_t PcmStream::SeekToSample(std::uint64_t sample) {
  if (source_ == nullptr) return 0;
  if (header().compressed()) return SeekCompressed(sample);
  return SeekRaw(sample);
}

std::uint64_t PcmStream::SeekRaw(std::uint64_t sample) {
  const std::uint32_t bytes_per_sample = info_.bits_per_sample / 8;
  if (sample > (UINT64_MAX - kHeaderSize) / bytes_per_sample) return sample_position();
  const std::uint64_t offset = kHeaderSize + sample * bytes_per_sample;
  // A target ahead within the bytes read ahead needs no move of the source,
  // which may be one that moves forward only.
  const std::uint64_t read_up_to = source_offset_ - pending();
  if (source_offset_ >= kHeaderSize + std::uint64_t{pending()} && offset >= read_up_to &&
      offset - read_up_to <= pending()) {
    pending_begin_ += static_cast<std::uint32_t>(offset - read_up_to);
    return sample;
  }
  // A move that cannot be made leaves the source's position, and so the
  // buffered bytes that belong to it, as they were.
  if (!source_->Seek(offset)) return sample_position();
  source_offset_ = offset;
  DropPending();
  return sample;
}

std::uint64_t PcmStream::SeekCompressed(std::uint64_t sample) {
  const std::uint64_t current = stored_position();
  // A stream holding the second sample of a byte stands at that sample.
  if (holds_second_sample_ && sample + 1 == 2 * current) return sample;
  holds_second_sample_ = false;
  position_ = current;                      // where the reads have brought it
  const std::uint64_t target = sample / 2;  // two samples per byte
  if (target != current) MoveToStored(current, target);
  if (sample % 2 != 0 && position_ == target) TakeSecondSample();
  return sample_position();
}

void PcmStream::MoveToStored(std::uint64_t current, std::uint64_t target) {
  const bool ahead = target > current;
  if (ahead && table_.NearestAtOrBefore(target) <= current) {
    SkipStored(target - current);
    return;
  }
  if (table_.NearestAtOrBefore(target) > 0) DropStatesPastTheEnd();
  const std::uint64_t start = table_.NearestAtOrBefore(target);
  // Ahead, the stream's own state still serves when the states nearer the
  // target were dropped.
  const bool resumed =
      ahead && start <= current ? ResumeAt(current, decoder_) : ResumeAt(start, table_.StateAt(start));
  if (resumed) SkipStored(target - position_);
}

void PcmStream::TakeSecondSample() {
  std::uint8_t both[4];
  if (RenderCompressed(both, 1) != sizeof both) return;
  std::memcpy(second_sample_, both + 2, sizeof second_sample_);
  holds_second_sample_ = true;
}

bool PcmStream::ResumeAt(std::uint64_t position, const DecoderState& state) {
  const std::uint64_t offset = kHeaderSize + position;
  if (!source_->Seek(offset)) return false;
  source_offset_ = offset;
  DropPending();
  decoder_ = state;
  position_ = position;
  recording_ = true;
  RecordIfDue();
  return true;
}

// A file the stream opened on Windows is shared for reading only, so no one
// can change the bytes behind a recorded state while it is open. Elsewhere,
// and for other sources, the bytes may be cut shorter: a state is used only
// while the source still holds the bytes it was decoded from, which its size
// tells. Bytes rewritten in place cannot be told from the ones the states
// came from.
void PcmStream::DropStatesPastTheEnd() {
  const std::uint64_t size = source_->Size();
  // A size the source cannot give keeps only the state at 0.
  const bool known = size != ByteSource::kUnknownSize && size >= kHeaderSize;
  table_.DropPast(known ? size - kHeaderSize : 0);
}

// Reads exactly the bytes skipped, so that the source's position ends at the
// target, and stops at the first read that brings nothing (the end of the
// data, or a failure): the decoder then belongs to wherever the reads
// stopped.
void PcmStream::SkipStored(std::uint64_t stored_count) {
  while (stored_count > 0) {
    if (pending() == 0 && Refill(stored_count) == 0) return;
    const std::uint32_t chunk = NextChunk(stored_count);
    decoder_.Skip(buffer_ + pending_begin_, chunk);
    Advance(chunk);
    stored_count -= chunk;
  }
}

}  // namespace opx
