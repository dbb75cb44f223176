// Opening and closing a stream, and the reads that everything else uses.
#include "stream/pcm_stream.h"

#include <type_traits>

#include "platform/file_api.h"

namespace opx {

static_assert(std::is_same_v<PcmStream::FileHandle, HANDLE>);

bool PcmStream::HoldsFile() const { return file_ != nullptr && file_ != INVALID_HANDLE_VALUE; }

bool PcmStream::Open(const char* name, StreamInfo* info_out) {
  if (file_ != nullptr) return false;  // holds a file, or its one file open failed
  if (name == nullptr || info_out == nullptr) return false;

  file_ = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return false;

  // A short header read is not an error of its own: the bytes it did not
  // reach keep their earlier value (zero in a new stream) and the checks
  // decide. Fewer than four bytes can never match the magic.
  DWORD header_read = 0;
  ReadFile(file_, header_, kHeaderSize, &header_read, nullptr);

  const StreamHeader header = StreamHeader::Parse(header_);
  if (CheckHeader(header) != HeaderCheck::kValid) {
    Close();
    return false;
  }
  info_ = DescribeStream(header);
  *info_out = info_;
  decoder_.Reset();
  DropPending();
  position_ = header_read - kHeaderSize;
  recording_ = header_read == kHeaderSize;
  table_.Clear();
  return true;
}

void PcmStream::Close() {
  if (HoldsFile()) {
    CloseHandle(file_);
    file_ = nullptr;
  }
  DropPending();
}

std::uint32_t PcmStream::ReadFromFile(std::uint8_t* destination, std::uint32_t count) {
  // The count read is what matters; a failed read reports none.
  DWORD read = 0;
  ReadFile(file_, destination, count, &read, nullptr);
  return read <= count ? read : count;
}

std::uint32_t PcmStream::NextChunk(std::uint32_t wanted) const {
  std::uint32_t chunk = pending() < wanted ? pending() : wanted;
  if (recording_ && table_.due() > position_ && table_.due() - position_ < chunk) {
    chunk = static_cast<std::uint32_t>(table_.due() - position_);
  }
  return chunk;
}

// The decoder must already have run over the chunk, because a state due at the new position is
// recorded from it here.
void PcmStream::Advance(std::uint32_t chunk) {
  pending_begin_ += chunk;
  position_ += chunk;
  RecordIfDue();
}

void PcmStream::RecordIfDue() {
  // Equality is enough because NextChunk does not let a chunk step over the due position.
  if (recording_ && position_ == table_.due()) table_.Record(decoder_);
}

std::uint32_t PcmStream::Refill(std::uint32_t count) {
  pending_begin_ = 0;
  pending_end_ = ReadFromFile(buffer_, count < kReadAheadSize ? count : kReadAheadSize);
  return pending_end_;
}

}  // namespace opx
