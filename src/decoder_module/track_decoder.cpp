/*
 * Gives the host one track decoded from its file: Open checks the header and fixes the length,
 * Select describes the track and rewinds, and Render and Seek work through the frame reader over
 * the stream. A header-only decoder has no frames_, which Select, Render and Seek each test first.
 * Only the reference count is atomic; the position and the seek flag have no lock, so those calls
 * must not overlap.
 */
#include "decoder_module/track_decoder.h"

#include <cstring>
#include <new>

#include "decoder_module/track_description.h"

namespace opx {

// The reference is taken before anything in Open can fail, so the destructor's Release balances it
// on every path.
TrackDecoder::TrackDecoder(hostapi::HostFile& file) : file_(file), source_(file) { file_.AddRef(); }

TrackDecoder::~TrackDecoder() {
  // The stream reads through source_, which refers to file_, so it goes before the file reference
  // is given up.
  delete frames_;
  file_.Release();
}

TrackDecoder* TrackDecoder::Open(hostapi::HostFile& file, bool tags_only) {
  auto* decoder = new (std::nothrow) TrackDecoder(file);
  if (decoder == nullptr) return nullptr;
  bool opened = false;
  if (tags_only) {
    opened = decoder->ReadHeaderOnly();
  } else {
    decoder->frames_ = new (std::nothrow) Frames;
    StreamInfo info{};
    opened = decoder->frames_ != nullptr && decoder->frames_->stream.Open(decoder->source_, &info);
    if (opened) decoder->header_ = decoder->frames_->stream.header();
  }
  if (!opened) {
    // The count is still 1, so this deletes the decoder along with its frames and its hold on the
    // file.
    decoder->Release();
    return nullptr;
  }
  decoder->length_ = DeclaredSamples(decoder->header_);
  return decoder;
}

// As the stream reads and checks it: one read, whose missing bytes stay 0.
bool TrackDecoder::ReadHeaderOnly() {
  if (!source_.Seek(0)) return false;
  std::uint8_t bytes[kHeaderSize] = {};
  source_.Read(bytes, kHeaderSize);
  header_ = StreamHeader::Parse(bytes);
  return CheckHeader(header_) == HeaderCheck::kValid;
}

hostapi::Result OPX_HOSTCALL TrackDecoder::QueryInterface(const hostapi::Guid* interface_id,
                                                          void** object_out) {
  if (object_out == nullptr) return hostapi::kInvalidArgument;
  if (hostapi::SameId(interface_id, hostapi::kObjectId) ||
      hostapi::SameId(interface_id, hostapi::kDecoderId)) {
    AddRef();
    *object_out = static_cast<hostapi::DecoderInterface*>(this);
    return hostapi::kOk;
  }
  *object_out = nullptr;
  return hostapi::kNoInterface;
}

std::uint32_t OPX_HOSTCALL TrackDecoder::AddRef() {
  return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t OPX_HOSTCALL TrackDecoder::Release() {
  const std::uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

std::uint32_t OPX_HOSTCALL TrackDecoder::Select(std::uint32_t track, const hostapi::MediaInfo** info_out,
                                                hostapi::TagSink* /*tags*/, std::uint32_t /*tag_fields*/) {
  if (track != 1) {
    if (info_out != nullptr) *info_out = nullptr;
    return track == 0 ? hostapi::kWholeFileRefused : 0;
  }
  // A host may render right after Select, without a seek first.
  if (frames_ != nullptr && (past_the_length_ || frames_->reader.Tell() != 0)) Seek(0, 0);
  media_info_ = DescribeTrack(header_);
  if (info_out != nullptr) *info_out = &media_info_;
  return 1;
}

std::uint32_t OPX_HOSTCALL TrackDecoder::Render(std::uint8_t* buffer, std::uint32_t frames) {
  if (frames_ == nullptr || buffer == nullptr || past_the_length_) return 0;
  return static_cast<std::uint32_t>(frames_->reader.ReadRenderedFrames(buffer, frames));
}

std::uint64_t OPX_HOSTCALL TrackDecoder::Seek(std::uint64_t frame, std::uint32_t /*precision*/) {
  if (frames_ == nullptr) return 0;
  // With a length of 1000, frame 1000 still goes to the reader, while 1001 sets the flag and
  // returns 1000 without moving it. The reader may then stand at 0 with rendering blocked, which
  // is why Select tests the flag as well as the position.
  if (frame > length_) {
    past_the_length_ = true;
    return length_;
  }
  past_the_length_ = false;
  std::uint64_t reached = frames_->reader.Seek(frame);
  // A raw stream whose source refuses the move stays where it stood, maybe
  // past the target; a host must never land later than it asked.
  if (reached > frame) reached = frames_->reader.Seek(0);
  return reached;
}

std::uint32_t OPX_HOSTCALL TrackDecoder::UpdateConfig(void* /*reserved*/) { return 0; }

}  // namespace opx
