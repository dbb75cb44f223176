// Reading frames and rendered bytes, seeking and telling, all through the
// handle's frame reader; nothing is allocated.
#include "lib/header_facts.h"
#include "lib/stream_handle.h"

namespace {

// A read's result: a failing source, once met, fails every read until a
// seek succeeds.
opx_error ReadResult(const opx::library::Handle& handle) {
  return handle.reader.read_failed() ? OPX_ERROR_READ_FAILED : OPX_OK;
}

}  // namespace

extern "C" {

opx_error opx_read_rendered(opx_stream* stream, void* buffer, size_t size, size_t* bytes_read) {
  if (bytes_read != nullptr) *bytes_read = 0;
  if (stream == nullptr || bytes_read == nullptr || (buffer == nullptr && size > 0)) {
    return OPX_ERROR_INVALID_ARGUMENT;
  }
  opx::library::Handle& handle = opx::library::HandleOf(stream);
  *bytes_read = handle.reader.ReadRendered(static_cast<std::uint8_t*>(buffer), size);
  return ReadResult(handle);
}

opx_error opx_read_bytes(opx_stream* stream, void* buffer, size_t size, size_t* bytes_read) {
  return opx_read_rendered(stream, buffer, size, bytes_read);
}

opx_error opx_read_s16(opx_stream* stream, int16_t* frames, size_t max_frames, size_t* frames_read) {
  if (frames_read != nullptr) *frames_read = 0;
  if (stream == nullptr || frames_read == nullptr || (frames == nullptr && max_frames > 0)) {
    return OPX_ERROR_INVALID_ARGUMENT;
  }
  opx::library::Handle& handle = opx::library::HandleOf(stream);
  if (max_frames > 0) *frames_read = handle.reader.ReadS16(frames, max_frames);
  return ReadResult(handle);
}

opx_error opx_seek(opx_stream* stream, uint64_t sample, uint64_t* reached) {
  if (reached != nullptr) *reached = 0;
  if (stream == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  opx::library::Handle& handle = opx::library::HandleOf(stream);
  // The data present now: a file may have grown since it was opened.
  const std::uint64_t present =
      opx::library::SamplesIn(handle.stream.header(), handle.stream.data_bytes_present());
  const std::uint64_t target = sample < present ? sample : present;
  const std::uint64_t now = handle.reader.Seek(target);
  if (reached != nullptr) *reached = now;
  if (handle.reader.read_failed()) return OPX_ERROR_SEEK_FAILED;
  // A raw stream moves its source or stays where it stood. A compressed one
  // short of a target within the known data met a failing source on the
  // way; with no size known, short of the target is the end of the data.
  const bool compressed = handle.stream.header().compressed();
  if (now == target || (compressed && now < target && present == OPX_UNKNOWN)) return OPX_OK;
  return OPX_ERROR_SEEK_FAILED;
}

uint64_t opx_tell(const opx_stream* stream) {
  return stream != nullptr ? opx::library::HandleOf(stream).reader.Tell() : 0;
}

}  // extern "C"
