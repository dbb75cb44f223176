/*
 * Turns the host's plain function calls into calls on a PcmStream. The handle is the stream
 * object's own pointer: open creates it, render and seek cast it back, and close deletes it, after
 * which the handle must not be used.
 */
#include "record_module/entry_points.h"

#include <new>

#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"

namespace opx {

StreamHandle OPX_HOSTCALL StreamOpen(const char* name, StreamInfo* info_out) noexcept {
  if (info_out == nullptr) return nullptr;
  // The non-throwing form gives null when memory runs out; an exception leaving a noexcept
  // function would end the process.
  auto* stream = new (std::nothrow) PcmStream;
  if (stream == nullptr) return nullptr;
  if (!stream->Open(name, info_out)) {
    delete stream;  // closes whatever the failed open left behind
    return nullptr;
  }
  return stream;
}

void OPX_HOSTCALL StreamClose(StreamHandle stream) noexcept { delete static_cast<PcmStream*>(stream); }

std::uint32_t OPX_HOSTCALL StreamRender(StreamHandle stream, std::uint8_t* buffer,
                                        std::uint32_t size) noexcept {
  if (stream == nullptr) return 0;
  return static_cast<PcmStream*>(stream)->Render(buffer, size);
}

std::uint32_t OPX_HOSTCALL StreamSetPosition(StreamHandle stream, std::uint32_t position_ms) noexcept {
  if (stream == nullptr) return 0;
  return SeekToMillisecond(*static_cast<PcmStream*>(stream), position_ms);
}

}  // namespace opx
