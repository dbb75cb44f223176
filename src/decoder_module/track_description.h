// How a stream is described to the host through the decoder interface: its
// one track's format, length and seeking, from the stream's header alone.
#pragma once

#include <cstdint>

#include "host_interfaces/decoder_module.h"
#include "stream/stream_encodings.h"
#include "stream/stream_header.h"

namespace opx {

// Track 1 of a stream whose header passed CheckHeader: the stream's rate,
// one channel, 16-bit signed samples (8-bit unsigned for raw 8-bit streams,
// the stored bytes as they are), the declared length in 100 ns units rounded
// down, no loop, any render size, seekable to the sample.
hostapi::MediaInfo DescribeTrack(const StreamHeader& header);

}  // namespace opx
