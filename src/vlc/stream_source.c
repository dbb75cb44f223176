#include "stream_source.h"

#include <vlc_common.h>
#include <vlc_stream.h>

/* The header is 28 bytes; a longer peek lets the library see some data too. */
enum { kProbeBytes = 64 };

bool opx_vlc_probe(stream_t* source, opx_error* verdict) {
  const uint8_t* peek = NULL;
  const ssize_t peeked = vlc_stream_Peek(source, &peek, kProbeBytes);
  if (peeked < 4 || memcmp(peek, "MCPO", 4) != 0) return false;
  /* The library decides what a sane header is: the peeked bytes are opened
   * as a stream of their own. */
  opx_stream* probe = NULL;
  *verdict = opx_open_memory(peek, (size_t)peeked, &probe);
  opx_close(probe);
  return true;
}

static size_t ReadSource(void* user, void* buffer, size_t count) {
  const ssize_t got = vlc_stream_Read((stream_t*)user, buffer, count);
  /* A failed read ends the data where it stands. */
  return got > 0 ? (size_t)got : 0;
}

static int SeekSource(void* user, uint64_t offset) {
  return vlc_stream_Seek((stream_t*)user, offset) == VLC_SUCCESS ? 0 : -1;
}

static uint64_t SourceSize(void* user) {
  uint64_t size = 0;
  return vlc_stream_GetSize((stream_t*)user, &size) == VLC_SUCCESS ? size : OPX_UNKNOWN;
}

opx_error opx_vlc_open(stream_t* source, opx_stream** stream_out) {
  bool can_seek = false;
  if (vlc_stream_Control(source, STREAM_CAN_SEEK, &can_seek) != VLC_SUCCESS) can_seek = false;
  const opx_callbacks callbacks = {ReadSource, can_seek ? SeekSource : NULL, SourceSize};
  return opx_open_callbacks(&callbacks, source, stream_out);
}
