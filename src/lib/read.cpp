// Reading frames and rendered bytes, seeking and telling. Reads render
// straight into the caller's buffer, but for 8-bit frames, which are widened
// from the handle's own block; nothing is allocated.
#include <bit>
#include <cstring>

#include "lib/stream_handle.h"

namespace opx::library {
namespace {

// The most one render is asked for: a multiple of four, so that a compressed
// stream serves all of it.
constexpr std::size_t kMostRendered = std::size_t{1} << 30;

std::uint32_t RenderSize(std::size_t left, bool compressed) {
  const std::size_t size = left < kMostRendered ? left : kMostRendered;
  return static_cast<std::uint32_t>(compressed ? size & ~std::size_t{3} : size);
}

// Serves up to `size` bytes (even for 16-bit streams) as the module renders
// them. A compressed stream serves four bytes a stored byte, so the last of
// an odd number of samples is decoded with its twin, which is held.
std::size_t ReadRendered(Handle& handle, std::uint8_t* out, std::size_t size) {
  const bool compressed = handle.stream.header().compressed();
  std::size_t served = 0;
  if (handle.holds_sample && size >= 2) {
    std::memcpy(out, handle.held_sample, 2);
    handle.holds_sample = false;
    served = 2;
  }
  while (served < size) {
    const std::size_t left = size - served;
    if (compressed && left < 4) {
      std::uint8_t pair[4];
      const std::uint32_t got = handle.stream.Render(pair, 4);
      if (got >= 2) {
        std::memcpy(out + served, pair, 2);
        served += 2;
      }
      if (got == 4) {
        std::memcpy(handle.held_sample, pair + 2, 2);
        handle.holds_sample = true;
      }
      break;
    }
    const std::uint32_t got = handle.stream.Render(out + served, RenderSize(left, compressed));
    if (got == 0) break;
    served += got;
    if ((got & 1) != 0) break;  // a 16-bit stream's last, lone byte: the end of its data
  }
  return served;
}

std::uint64_t Position(const Handle& handle) {
  const std::uint64_t position = handle.stream.sample_position();
  if (position == PcmStream::kBeforeData) return 0;
  return position - (handle.holds_sample ? 1 : 0);
}

}  // namespace
}  // namespace opx::library

using opx::library::ReadRendered;

extern "C" {

opx_error opx_read_bytes(opx_stream* stream, void* buffer, size_t size, size_t* bytes_read) {
  if (bytes_read != nullptr) *bytes_read = 0;
  if (stream == nullptr || bytes_read == nullptr || (buffer == nullptr && size > 0)) {
    return OPX_ERROR_INVALID_ARGUMENT;
  }
  opx::library::Handle& handle = opx::library::HandleOf(stream);
  if (handle.module_info.bits_per_sample == 16) size &= ~size_t{1};
  *bytes_read = ReadRendered(handle, static_cast<std::uint8_t*>(buffer), size);
  return OPX_OK;
}

opx_error opx_read_s16(opx_stream* stream, int16_t* frames, size_t max_frames, size_t* frames_read) {
  if (frames_read != nullptr) *frames_read = 0;
  if (stream == nullptr || frames_read == nullptr || (frames == nullptr && max_frames > 0)) {
    return OPX_ERROR_INVALID_ARGUMENT;
  }
  opx::library::Handle& handle = opx::library::HandleOf(stream);
  if (handle.module_info.bits_per_sample == 8) {
    std::size_t count = 0;
    while (count < max_frames) {
      const std::size_t left = max_frames - count;
      const std::size_t got =
          ReadRendered(handle, handle.narrow, left < sizeof handle.narrow ? left : sizeof handle.narrow);
      for (std::size_t i = 0; i < got; ++i) {
        frames[count + i] = static_cast<int16_t>(static_cast<std::uint16_t>((handle.narrow[i] - 128u) << 8));
      }
      count += got;
      if (got == 0) break;
    }
    *frames_read = count;
    return OPX_OK;
  }
  // A frame count too large for the bytes of a size_t is not a buffer that exists.
  const std::size_t wanted = max_frames <= SIZE_MAX / 2 ? max_frames : SIZE_MAX / 2;
  auto* bytes = reinterpret_cast<std::uint8_t*>(frames);
  const std::size_t count = ReadRendered(handle, bytes, wanted * 2) / 2;
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < count; ++i) {
      frames[i] = static_cast<int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
  }
  *frames_read = count;
  return OPX_OK;
}

opx_error opx_seek(opx_stream* stream, uint64_t sample, uint64_t* reached) {
  if (reached != nullptr) *reached = 0;
  if (stream == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  opx::library::Handle& handle = opx::library::HandleOf(stream);
  const std::uint64_t present = opx::library::PresentSamples(handle);
  const std::uint64_t target = sample < present ? sample : present;
  handle.holds_sample = false;
  std::uint64_t now = 0;
  if (present != 0) now = handle.stream.SeekToSample(target);
  if (now == opx::PcmStream::kBeforeData) now = 0;
  if (reached != nullptr) *reached = now;
  // A raw stream moves its source or stays where it stood. A compressed one
  // short of a target within the known data met a failing source on the
  // way; with no size known, short of the target is the end of the data.
  const bool compressed = handle.stream.header().compressed();
  if (now == target || (compressed && now < target && present == OPX_UNKNOWN)) return OPX_OK;
  return OPX_ERROR_SEEK_FAILED;
}

uint64_t opx_tell(const opx_stream* stream) {
  return stream != nullptr ? opx::library::Position(opx::library::HandleOf(stream)) : 0;
}

}  // extern "C"
