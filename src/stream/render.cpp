// Rendering: raw stored bytes unchanged, or compressed codes decoded, served
// from the stream's read-ahead buffer.
#include <cstring>

#include "stream/pcm_stream.h"

namespace opx {

std::uint32_t PcmStream::Render(void* buffer, std::uint32_t size) {
  if (buffer == nullptr || source_ == nullptr) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (!header().compressed()) return RenderRaw(out, size);
  std::uint32_t held = 0;
  if (holds_second_sample_) {
    if (size < sizeof second_sample_) return 0;
    std::memcpy(out, second_sample_, sizeof second_sample_);
    holds_second_sample_ = false;
    held = sizeof second_sample_;
  }
  return held + RenderCompressed(out + held, (size - held) / 4);
}

// A request is not cut to whole samples: a 16-bit stream asked for an odd
// count stops inside a sample, and the next render begins with its second
// byte.
std::uint32_t PcmStream::RenderRaw(std::uint8_t* out, std::uint32_t size) {
  std::uint32_t done = 0;
  while (done < size) {
    if (pending() == 0) {
      const std::uint32_t wanted = size - done;
      // A request as large as the buffer goes straight to the host's memory.
      if (wanted >= kReadAheadSize) return done + ReadFromSource(out + done, wanted);
      if (Refill(kReadAheadSize) == 0) break;
    }
    const std::uint32_t wanted = size - done;
    const std::uint32_t chunk = pending() < wanted ? pending() : wanted;
    std::memcpy(out + done, buffer_ + pending_begin_, chunk);
    pending_begin_ += chunk;
    done += chunk;
  }
  return done;
}

std::uint32_t PcmStream::RenderCompressed(std::uint8_t* out, std::uint32_t stored_count) {
  std::uint32_t done = 0;
  while (done < stored_count) {
    if (pending() == 0 && Refill(kReadAheadSize) == 0) break;
    const std::uint32_t chunk = NextChunk(stored_count - done);
    decoder_.Decode(out + 4 * done, buffer_ + pending_begin_, chunk);
    Advance(chunk);
    done += chunk;
  }
  return 4 * done;
}

}  // namespace opx
