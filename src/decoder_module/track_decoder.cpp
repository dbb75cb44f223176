#include "decoder_module/track_decoder.h"

#include <cstring>
#include <new>

#include "decoder_module/track_description.h"

namespace opx {
namespace {

// The stream takes 32-bit byte counts; larger renders go in several calls.
constexpr std::uint32_t kMaxBytesPerCall = 1u << 30;

}  // namespace

TrackDecoder::TrackDecoder(hostapi::HostFile& file) : file_(file), source_(file) { file_.AddRef(); }

TrackDecoder::~TrackDecoder() {
  delete stream_;
  file_.Release();
}

TrackDecoder* TrackDecoder::Open(hostapi::HostFile& file, bool tags_only) {
  auto* decoder = new (std::nothrow) TrackDecoder(file);
  if (decoder == nullptr) return nullptr;
  bool opened = false;
  if (tags_only) {
    opened = decoder->ReadHeaderOnly();
  } else {
    decoder->stream_ = new (std::nothrow) PcmStream;
    StreamInfo info{};
    opened = decoder->stream_ != nullptr && decoder->stream_->Open(decoder->source_, &info);
    if (opened) decoder->header_ = decoder->stream_->header();
  }
  if (!opened) {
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
  if (stream_ != nullptr && (holds_sample_ || past_the_length_ || stream_->sample_position() != 0))
    Seek(0, 0);
  media_info_ = DescribeTrack(header_);
  if (info_out != nullptr) *info_out = &media_info_;
  return 1;
}

std::uint32_t OPX_HOSTCALL TrackDecoder::Render(std::uint8_t* buffer, std::uint32_t frames) {
  if (stream_ == nullptr || buffer == nullptr || past_the_length_) return 0;
  return header_.compressed() ? RenderCompressed(buffer, frames) : RenderRaw(buffer, frames);
}

std::uint32_t TrackDecoder::RenderRaw(std::uint8_t* out, std::uint32_t frames) {
  const std::uint32_t frame_bytes = header_.bits_per_sample() / 8;
  std::uint32_t done = 0;
  while (done < frames) {
    const std::uint32_t left = frames - done;
    const std::uint32_t chunk = left < kMaxBytesPerCall / frame_bytes ? left : kMaxBytesPerCall / frame_bytes;
    const std::uint32_t bytes = chunk * frame_bytes;
    const std::uint32_t got = stream_->Render(out + std::size_t{frame_bytes} * done, bytes);
    done += got / frame_bytes;
    if (got < bytes) break;
  }
  return done;
}

std::uint32_t TrackDecoder::RenderCompressed(std::uint8_t* out, std::uint32_t frames) {
  std::uint32_t done = 0;
  if (holds_sample_ && frames > 0) {
    std::memcpy(out, held_sample_, 2);
    holds_sample_ = false;
    done = 1;
  }
  // After a seek to an odd frame the stream holds the second sample of that
  // frame's byte itself, and serves it first.
  const std::uint64_t position = stream_->sample_position();
  if (done < frames && position != PcmStream::kBeforeData && (position & 1) != 0) {
    if (stream_->Render(out + 2 * std::size_t{done}, 2) < 2) return done;
    ++done;
  }
  while (frames - done >= 2) {
    const std::uint32_t pairs = (frames - done) / 2;
    const std::uint32_t bytes = pairs < kMaxBytesPerCall / 4 ? 4 * pairs : kMaxBytesPerCall;
    const std::uint32_t got = stream_->Render(out + 2 * std::size_t{done}, bytes);
    done += got / 2;
    if (got < bytes) return done;
  }
  if (done < frames) {
    std::uint8_t pair[4];
    if (stream_->Render(pair, sizeof pair) == sizeof pair) {
      std::memcpy(out + 2 * std::size_t{done}, pair, 2);
      std::memcpy(held_sample_, pair + 2, 2);
      holds_sample_ = true;
      ++done;
    }
  }
  return done;
}

std::uint64_t OPX_HOSTCALL TrackDecoder::Seek(std::uint64_t frame, std::uint32_t /*precision*/) {
  if (stream_ == nullptr) return 0;
  holds_sample_ = false;
  if (frame > length_) {
    past_the_length_ = true;
    return length_;
  }
  past_the_length_ = false;
  std::uint64_t reached = stream_->SeekToSample(frame);
  // A raw stream whose source refuses the move stays where it stood, maybe
  // past the target; a host must never land later than it asked.
  if (reached != PcmStream::kBeforeData && reached > frame) reached = stream_->SeekToSample(0);
  return reached == PcmStream::kBeforeData ? 0 : reached;
}

std::uint32_t OPX_HOSTCALL TrackDecoder::UpdateConfig(void* /*reserved*/) { return 0; }

}  // namespace opx
