// The library's version, its error texts and a stream's facts.
#include <cstdint>

#include "lib/stream_handle.h"

namespace opx::library {

std::uint64_t PresentSamples(const Handle& handle) {
  if (handle.present_bytes == OPX_UNKNOWN) return OPX_UNKNOWN;
  const StreamHeader header = handle.stream.header();
  if (header.compressed()) return handle.present_bytes * 2;
  return handle.present_bytes / (header.bits_per_sample() / 8);
}

}  // namespace opx::library

#define OPX_TEXT(x) #x
#define OPX_VERSION_TEXT(major, minor, patch) OPX_TEXT(major) "." OPX_TEXT(minor) "." OPX_TEXT(patch)

extern "C" {

uint32_t opx_version(void) { return OPX_VERSION; }

const char* opx_version_string(void) {
  return OPX_VERSION_TEXT(OPX_VERSION_MAJOR, OPX_VERSION_MINOR, OPX_VERSION_PATCH);
}

const char* opx_strerror(int error) {
  switch (error) {
    case OPX_OK:
      return "no error";
    case OPX_ERROR_INVALID_ARGUMENT:
      return "invalid argument";
    case OPX_ERROR_CANNOT_OPEN:
      return "cannot open or read the file";
    case OPX_ERROR_NOT_A_STREAM:
      return "not an Ombrin PCM stream (no MCPO magic)";
    case OPX_ERROR_RATE_TOO_LOW:
      return "sample rate below 1000";
    case OPX_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case OPX_ERROR_SEEK_FAILED:
      return "the source cannot move there";
    case OPX_NEED_MORE_DATA:
      return "more bytes are needed";
    default:
      return "unknown error";
  }
}

opx_error opx_get_info(const opx_stream* stream, opx_info* info_out) {
  if (stream == nullptr || info_out == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  const opx::library::Handle& handle = opx::library::HandleOf(stream);
  const opx::StreamHeader header = handle.stream.header();
  opx_info info{};
  info.sample_rate = handle.module_info.sample_rate;
  info.channels = handle.module_info.channels;
  info.bits_per_sample = handle.module_info.bits_per_sample;
  if (header.compressed()) {
    info.encoding = OPX_ENCODING_ADPCM4;
    info.stored_bits = 4;
  } else {
    info.encoding = info.bits_per_sample == 16 ? OPX_ENCODING_PCM_S16 : OPX_ENCODING_PCM_U8;
    info.stored_bits = info.bits_per_sample;
  }
  info.length_ms = handle.module_info.length_ms;
  info.declared_samples = handle.stream.declared_samples();
  info.declared_bytes = header.data_size;
  info.present_bytes = handle.present_bytes;
  info.present_samples = opx::library::PresentSamples(handle);
  *info_out = info;
  return OPX_OK;
}

}  // extern "C"
