/*
 * Decodes a stream pushed in pieces of any size. Input arrives through Feed, or through Space
 * followed by Commit, and fills the header buffer first; only a header that CheckTheHeader accepts
 * lets data into the block. RenderSamples consumes the block from begin_ while input is added at
 * end_. Positions and resume points derive from block_start_ + begin_, the count of data bytes
 * decoded.
 */
#include "stream/feed_decoder.h"

#include <cstring>

namespace opx {

std::size_t FeedDecoder::Feed(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || ended_ || status_ == HeaderStatus::kBadMagic ||
      status_ == HeaderStatus::kRateTooLow) {
    return 0;
  }
  std::size_t taken = 0;
  if (status_ == HeaderStatus::kNeedMore) {
    const std::size_t wanted = kHeaderSize - header_fed_;
    taken = size < wanted ? size : wanted;
    std::memcpy(header_ + header_fed_, data, taken);
    header_fed_ += static_cast<std::uint32_t>(taken);
    if (header_fed_ < kHeaderSize) return taken;
    CheckTheHeader();
    if (status_ != HeaderStatus::kValid) return taken;
  }
  // Data behind the header goes on to the block in the same call; what does not fit is left out of
  // the returned count.
  MakeRoom(size - taken);
  const std::size_t room = kBlockSize - end_;
  const std::size_t now = size - taken < room ? size - taken : room;
  if (now > 0) std::memcpy(block_ + end_, data + taken, now);
  end_ += static_cast<std::uint32_t>(now);
  return taken + now;
}

// The undecoded rest moves to the front only when the room behind it is
// short, so a reader that keeps up moves a few bytes at most.
void FeedDecoder::MakeRoom(std::size_t wanted) {
  if (kBlockSize - end_ >= wanted || begin_ == 0) return;
  // The regions can overlap, hence memmove. The sums block_start_ + begin_ and block_start_ + end_
  // come out unchanged, so no position moves; begin_ is cleared last because the lines before use
  // it.
  std::memmove(block_, block_ + begin_, held());
  block_start_ += begin_;
  end_ -= begin_;
  begin_ = 0;
}

std::size_t FeedDecoder::Space(std::uint8_t** space) {
  *space = nullptr;
  if (ended_) return 0;
  switch (status_) {
    case HeaderStatus::kNeedMore:
      *space = header_ + header_fed_;
      return kHeaderSize - header_fed_;
    case HeaderStatus::kValid:
      // With begin_ at 40000 and end_ at 60000 only 5536 bytes are free, so the 20000 held bytes
      // move and 45536 are offered.
      MakeRoom(kBlockSize / 2);
      *space = block_ + end_;
      return kBlockSize - end_;
    default:
      return 0;
  }
}

void FeedDecoder::Commit(std::size_t count) {
  if (ended_) return;
  const std::size_t room = status_ == HeaderStatus::kNeedMore ? kHeaderSize - header_fed_
                           : status_ == HeaderStatus::kValid  ? kBlockSize - end_
                                                              : 0;
  if (count > room) count = room;
  if (status_ == HeaderStatus::kNeedMore) {
    header_fed_ += static_cast<std::uint32_t>(count);
    if (header_fed_ == kHeaderSize) CheckTheHeader();
    return;
  }
  end_ += static_cast<std::uint32_t>(count);
}

void FeedDecoder::EndInput() {
  if (ended_) return;
  ended_ = true;
  if (status_ == HeaderStatus::kNeedMore) {
    // A file shorter than a header has no data; its missing bytes read as zero.
    std::memset(header_ + header_fed_, 0, kHeaderSize - header_fed_);
    CheckTheHeader();
  }
}

void FeedDecoder::CheckTheHeader() {
  switch (CheckHeader(header())) {
    case HeaderCheck::kBadMagic:
      status_ = HeaderStatus::kBadMagic;
      return;
    case HeaderCheck::kRateTooLow:
      status_ = HeaderStatus::kRateTooLow;
      return;
    case HeaderCheck::kValid:
      status_ = HeaderStatus::kValid;
      compressed_ = header().compressed();
      return;
  }
}

std::size_t FeedDecoder::RenderSamples(std::uint8_t* out, std::size_t max_samples) {
  if (status_ != HeaderStatus::kValid || out == nullptr || max_samples == 0) return 0;
  if (!compressed_) {
    const std::uint32_t width = bytes_per_sample();
    // Five held bytes at width 2 give two samples; the fifth waits for its other half.
    const std::size_t whole = held() / width;
    const std::size_t count = max_samples < whole ? max_samples : whole;
    std::memcpy(out, block_ + begin_, count * width);
    begin_ += static_cast<std::uint32_t>(count * width);
    return count;
  }
  // Asked for 5 samples with 3 bytes in and none held, this decodes two bytes straight into out,
  // then the third into pair, serving its first sample and holding the second for the next call.
  std::size_t served = held_sample_.Serve(out);
  const std::size_t pairs_wanted = (max_samples - served) / 2;
  const std::uint32_t pairs = static_cast<std::uint32_t>(pairs_wanted < held() ? pairs_wanted : held());
  decoder_.Decode(out + 2 * served, block_ + begin_, pairs);
  begin_ += pairs;
  served += 2 * std::size_t{pairs};
  if (served < max_samples && held() > 0) {
    std::uint8_t pair[4];
    decoder_.Decode(pair, block_ + begin_, 1);
    ++begin_;
    held_sample_.ServeFirst(pair, out + 2 * served);
    ++served;
  }
  return served;
}

bool FeedDecoder::finished() const {
  if (!ended_) return false;
  if (status_ != HeaderStatus::kValid) return true;
  return !held_sample_.held() && held() < bytes_per_sample();
}

std::uint64_t FeedDecoder::sample_position() const {
  const std::uint64_t decoded = block_start_ + begin_;
  if (status_ != HeaderStatus::kValid) return 0;
  if (!compressed_) return decoded / bytes_per_sample();
  // Three bytes decoded with a sample held gives 5.
  return 2 * decoded - (held_sample_.held() ? 1 : 0);
}

FeedDecoder::ResumePoint FeedDecoder::resume_point() const {
  ResumePoint point;
  const std::uint64_t decoded = block_start_ + begin_;
  point.offset = kHeaderSize + decoded;
  point.sample = status_ != HeaderStatus::kValid ? 0
                 : compressed_                   ? 2 * decoded
                                                 : decoded / bytes_per_sample();
  point.state = decoder_;
  return point;
}

void FeedDecoder::Restart() {
  // The old bytes stay in header_, but new input or EndInput's zeros replace them before the next
  // check.
  header_fed_ = 0;
  status_ = HeaderStatus::kNeedMore;
  ended_ = false;
  compressed_ = false;
  decoder_.Reset();
  held_sample_.Drop();
  block_start_ = 0;
  begin_ = end_ = 0;
}

bool FeedDecoder::Resume(const ResumePoint& point, bool has_state) {
  if (status_ != HeaderStatus::kValid || point.offset < kHeaderSize) return false;
  const std::uint64_t data_offset = point.offset - kHeaderSize;
  DecoderState state;
  if (compressed_) {
    if (has_state) {
      // Each compressed byte gives two samples, so a state for data offset 3 must come with sample
      // 6.
      if (point.sample != 2 * data_offset) return false;
      state = point.state;
    } else if (data_offset != 0) {
      return false;
    }
  } else if (data_offset % bytes_per_sample() != 0) {
    return false;
  }
  // Every check is done by here, so a refusal has changed nothing. Clearing ended_ lets input in
  // again after EndInput.
  ended_ = false;
  decoder_ = state;
  held_sample_.Drop();
  block_start_ = data_offset;
  begin_ = end_ = 0;
  return true;
}

}  // namespace opx
