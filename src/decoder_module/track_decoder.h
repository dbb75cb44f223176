// The decoder object the module hands the host for one file: its track
// described, rendered in whole frames and sought to the sample, read through
// the host's file object alone.
#pragma once

#include <atomic>
#include <cstdint>

#include "decoder_module/host_file_source.h"
#include "host_interfaces/decoder_module.h"
#include "stream/frame_reader.h"
#include "stream/pcm_stream.h"
#include "stream/stream_header.h"

namespace opx {

class TrackDecoder final : public hostapi::DecoderInterface {
 public:
  // A decoder over `file` with a count of 1, holding a reference to `file`
  // until its own count falls to 0; null when the header is refused as the
  // stream refuses it, or memory runs out. `tags_only` checks the header and
  // allocates no stream: such a decoder describes its track but renders and
  // seeks nothing.
  static TrackDecoder* Open(hostapi::HostFile& file, bool tags_only);

  hostapi::Result OPX_HOSTCALL QueryInterface(const hostapi::Guid* interface_id, void** object_out) override;
  std::uint32_t OPX_HOSTCALL AddRef() override;
  std::uint32_t OPX_HOSTCALL Release() override;

  // Track 1 only; it rewinds to the first frame.
  std::uint32_t OPX_HOSTCALL Select(std::uint32_t track, const hostapi::MediaInfo** info_out,
                                    hostapi::TagSink* tags, std::uint32_t tag_fields) override;
  // 0 for a null buffer, while a seek past the length holds, and after the
  // end of the data.
  std::uint32_t OPX_HOSTCALL Render(std::uint8_t* buffer, std::uint32_t frames) override;
  // Exact to the frame, whatever the precision asked. A frame past the
  // length returns the length and renders nothing until the next seek.
  std::uint64_t OPX_HOSTCALL Seek(std::uint64_t frame, std::uint32_t precision) override;
  std::uint32_t OPX_HOSTCALL UpdateConfig(void* reserved) override;

 private:
  explicit TrackDecoder(hostapi::HostFile& file);
  ~TrackDecoder();
  TrackDecoder(const TrackDecoder&) = delete;
  TrackDecoder& operator=(const TrackDecoder&) = delete;

  bool ReadHeaderOnly();

  std::atomic<std::uint32_t> references_{1};
  hostapi::HostFile& file_;
  HostFileSource source_;
  // The stream and its frames; null for a decoder opened for tags.
  struct Frames {
    PcmStream stream;
    FrameReader reader{stream};
  };
  Frames* frames_ = nullptr;
  StreamHeader header_;
  std::uint64_t length_ = 0;  // in frames, as the header declares
  bool past_the_length_ = false;
  // What Select last handed out; the host copies it before its next call.
  // The layout is packed, so the words are aligned only when the whole is.
  alignas(8) hostapi::MediaInfo media_info_{};
};

}  // namespace opx
