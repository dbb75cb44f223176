// What an opx_stream handle points to: the caller's source of bytes, the
// stream read through it, and the one sample a read of an odd number of
// frames from a compressed stream decoded beyond what it served. opx_stream
// itself is never defined, so that no layout of it reaches the binary
// interface.
#pragma once

#include <cstdint>
#include <variant>

#include "lib/callback_source.h"
#include "lib/system_file_source.h"
#include "opxdec/opxdec.h"
#include "stream/memory_source.h"
#include "stream/pcm_stream.h"

namespace opx::library {

struct Handle {
  std::variant<std::monostate, opx::library::SystemFileSource, opx::MemorySource,
               opx::library::CallbackSource>
      source;
  opx::PcmStream stream;
  // What the module reports for this stream, and the data bytes the source
  // held after the header when it was opened (or OPX_UNKNOWN).
  opx::StreamInfo module_info = {};
  std::uint64_t present_bytes = 0;
  // A compressed byte's second sample, decoded but not yet served: the
  // stream itself stands after it.
  bool holds_sample = false;
  std::uint8_t held_sample[2] = {};
  // Where 8-bit samples are rendered before they are widened into the
  // caller's frames, a block at a time.
  std::uint8_t narrow[16384];
};

inline Handle& HandleOf(opx_stream* stream) { return *reinterpret_cast<Handle*>(stream); }
inline const Handle& HandleOf(const opx_stream* stream) { return *reinterpret_cast<const Handle*>(stream); }
inline opx_stream* StreamOf(Handle* handle) { return reinterpret_cast<opx_stream*>(handle); }

// The frames a read from the start delivers from `present_bytes` data bytes.
std::uint64_t PresentSamples(const Handle& handle);

}  // namespace opx::library
