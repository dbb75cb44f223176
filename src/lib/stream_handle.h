// What an opx_stream handle points to: the caller's source of bytes, the
// stream read through it and the frame reader over the stream. opx_stream
// itself is never defined, so that no layout of it reaches the binary
// interface.
#pragma once

#include <cstdint>
#include <variant>

#include "lib/callback_source.h"
#include "lib/system_file_source.h"
#include "opxdec/opxdec.h"
#include "stream/frame_reader.h"
#include "stream/memory_source.h"
#include "stream/pcm_stream.h"

namespace opx::library {

struct Handle {
  std::variant<std::monostate, opx::library::SystemFileSource, opx::MemorySource,
               opx::library::CallbackSource>
      source;
  opx::PcmStream stream;
  opx::FrameReader reader{stream};
  // The data bytes the source held after the header when it was opened (or
  // OPX_UNKNOWN).
  std::uint64_t present_bytes = 0;
};

inline Handle& HandleOf(opx_stream* stream) { return *reinterpret_cast<Handle*>(stream); }
inline const Handle& HandleOf(const opx_stream* stream) { return *reinterpret_cast<const Handle*>(stream); }
inline opx_stream* StreamOf(Handle* handle) { return reinterpret_cast<opx_stream*>(handle); }

}  // namespace opx::library
