// What an opx_stream handle is: the caller's source of bytes, the stream read
// through it, and the one sample a read of an odd number of frames from a
// compressed stream decoded beyond what it served.
#pragma once

#include <cstdint>
#include <variant>

#include "lib/callback_source.h"
#include "lib/system_file_source.h"
#include "opxdec/opxdec.h"
#include "stream/memory_source.h"
#include "stream/pcm_stream.h"

struct opx_stream {
  std::variant<std::monostate, opx::library::SystemFileSource, opx::MemorySource, opx::library::CallbackSource>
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
};

namespace opx::library {

// The frames a read from the start delivers from `present_bytes` data bytes.
std::uint64_t PresentSamples(const opx_stream& handle);

}  // namespace opx::library
