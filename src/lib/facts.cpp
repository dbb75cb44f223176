// The library's version, its error texts and a stream's facts.
#include <cstdint>

#include "lib/header_facts.h"
#include "lib/stream_handle.h"

// The # operator does not expand its argument, so the version numbers go through OPX_VERSION_TEXT
// first, which expands them before OPX_TEXT quotes them. Calling OPX_TEXT on OPX_VERSION_MAJOR
// directly would give the macro's name as text.
#define OPX_TEXT(x) #x
#define OPX_VERSION_TEXT(major, minor, patch) OPX_TEXT(major) "." OPX_TEXT(minor) "." OPX_TEXT(patch)

extern "C" {

uint32_t opx_version(void) { return OPX_VERSION; }

const char* opx_version_string(void) {
  return OPX_VERSION_TEXT(OPX_VERSION_MAJOR, OPX_VERSION_MINOR, OPX_VERSION_PATCH);
}

// Returns string literals, so the caller frees nothing, and a code not listed here gets a text too
// rather than null.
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
    case OPX_ERROR_READ_FAILED:
      return "reading the source failed";
    case OPX_NEED_MORE_DATA:
      return "more bytes are needed";
    default:
      return "unknown error";
  }
}

opx_error opx_get_info(const opx_stream* stream, opx_info* info_out) {
  // Checked before HandleOf is given the pointer; on refusal `*info_out` is left as it was.
  if (stream == nullptr || info_out == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  const opx::library::Handle& handle = opx::library::HandleOf(stream);
  *info_out = opx::library::InfoOf(handle.stream.header(), handle.present_bytes);
  return OPX_OK;
}

}  // extern "C"
