// Opening and closing a stream, and the reads that everything else uses.
#include "stream/pcm_stream.h"

#include "stream/stream_encodings.h"

namespace opx {

bool PcmStream::Open(const char* name, StreamInfo* info_out) {
  if (source_ != nullptr || file_open_failed_) return false;
  if (name == nullptr || info_out == nullptr) return false;
  if (!file_.Open(name)) {
    file_open_failed_ = true;
    return false;
  }
  source_ = &file_;
  source_offset_ = 0;
  return ReadHeader(info_out);
}

bool PcmStream::Open(ByteSource& source, StreamInfo* info_out) {
  if (source_ != nullptr || file_open_failed_ || info_out == nullptr) return false;
  // source_ is set only after the move succeeds, so a refusal leaves the stream without a source
  // and free to try another.
  if (!source.Seek(0)) return false;
  source_ = &source;
  source_offset_ = 0;
  return ReadHeader(info_out);
}

bool PcmStream::ReadHeader(StreamInfo* info_out) {
  // A short header read is not an error of its own: the bytes it did not
  // reach keep their earlier value (zero in a new stream) and the checks
  // decide. Fewer than four bytes can never match the magic.
  const std::uint32_t header_read = ReadFromSource(header_, kHeaderSize);

  const StreamHeader header = StreamHeader::Parse(header_);
  if (CheckHeader(header) != HeaderCheck::kValid) {
    Close();
    return false;
  }
  info_ = DescribeStream(header);
  *info_out = info_;
  decoder_.Reset();
  DropPending();
  holds_second_sample_ = false;
  // Wraps when the header came short: 4 bytes missing give 2^64 - 4, the same value
  // stored_position() works out.
  position_ = std::uint64_t{header_read} - kHeaderSize;
  recording_ = header_read == kHeaderSize;
  // States recorded from an earlier source would decode this one wrongly.
  table_.Clear();
  return true;
}

void PcmStream::Close() {
  source_ = nullptr;
  file_.Close();
  DropPending();
  holds_second_sample_ = false;
}

std::uint64_t PcmStream::sample_position() const {
  if (source_ == nullptr) return 0;
  if (source_offset_ < kHeaderSize + std::uint64_t{pending()}) return kBeforeData;
  // After a seek to sample 11, byte 5 is decoded and position_ is 6, so 12 - 1 gives 11.
  if (header().compressed()) return 2 * position_ - (holds_second_sample_ ? 1 : 0);
  return stored_position() / (info_.bits_per_sample / 8);
}

std::uint64_t PcmStream::declared_samples() const { return DeclaredSamples(header()); }

std::uint64_t PcmStream::data_bytes_present() {
  if (source_ == nullptr) return ByteSource::kUnknownSize;
  const std::uint64_t size = source_->Size();
  if (size == ByteSource::kUnknownSize) return size;
  return size > kHeaderSize ? size - kHeaderSize : 0;
}

std::uint32_t PcmStream::ReadFromSource(std::uint8_t* destination, std::uint32_t count) {
  const std::uint32_t read = source_->Read(destination, count);
  // A source that reports more than it was asked for must not push pending_end_ past the buffer.
  const std::uint32_t got = read <= count ? read : count;
  source_offset_ += got;
  return got;
}

std::uint32_t PcmStream::NextChunk(std::uint64_t wanted) const {
  std::uint32_t chunk = pending() < wanted ? pending() : static_cast<std::uint32_t>(wanted);
  // With due() at 16384 and position_ at 16000, a chunk of 1000 is cut to 384. The strict
  // comparison keeps the chunk from becoming 0, which would leave the callers' loops running
  // forever.
  if (recording_ && table_.due() > position_ && table_.due() - position_ < chunk) {
    chunk = static_cast<std::uint32_t>(table_.due() - position_);
  }
  return chunk;
}

// The decoder must already have run over these bytes, because RecordIfDue saves its state as the
// one at the new position.
void PcmStream::Advance(std::uint32_t chunk) {
  pending_begin_ += chunk;
  position_ += chunk;
  RecordIfDue();
}

void PcmStream::RecordIfDue() {
  if (recording_ && position_ == table_.due()) table_.Record(decoder_);
}

std::uint32_t PcmStream::Refill(std::uint64_t count) {
  pending_begin_ = 0;
  // count is compared in 64 bits before the cast, so a long skip is not truncated.
  pending_end_ =
      ReadFromSource(buffer_, count < kReadAheadSize ? static_cast<std::uint32_t>(count) : kReadAheadSize);
  return pending_end_;
}

}  // namespace opx
