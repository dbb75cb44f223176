// What the caller learns of a stream from its header and the data bytes
// present, whichever kind of handle read them.
#pragma once

#include <cstdint>

#include "opxdec/opxdec.h"
#include "stream/stream_header.h"

namespace opx::library {

// `header` passed CheckHeader; `present_bytes` may be OPX_UNKNOWN.
opx_info InfoOf(const StreamHeader& header, std::uint64_t present_bytes);

// The frames a read from the start delivers from `present_bytes` data bytes.
std::uint64_t SamplesIn(const StreamHeader& header, std::uint64_t present_bytes);

}  // namespace opx::library
