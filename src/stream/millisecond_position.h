// The host's time scale over a stream's sample positions: a millisecond is
// `rate div 1000` whole samples (so a stream's millisecond is slightly short
// at rates that are not multiples of 1000), times are 32-bit, and every
// product of a time with samples or bytes is worked out in 64 bits. The
// module's set-position entry, the tool and the web page all seek through
// here, so these rules live in one place.
#pragma once

#include <cstdint>

#include "stream/pcm_stream.h"
#include "stream/stream_header.h"

namespace opx {

// The stored byte, counted from the first data byte, where a seek to
// `position_ms` leaves a stream with this header: a compressed stream's odd
// target sample falls back to the first sample of its byte.
std::uint64_t StoredOffsetOfMillisecond(const StreamHeader& header, std::uint32_t position_ms);

// Moves `stream` to `position_ms` and returns the time the host is told; 0
// while the stream holds no source. A raw stream reports the time of the
// position it reached: the target, past the end too, or where it stood when
// the source refused the move. A compressed stream stands at the first sample
// of the target's byte and reports that byte's time even when the data (or
// a failed read) ended the seek before it; where it already stands nothing
// moves and the time asked is given back, not the time of the byte (so at
// 11025 Hz seek(1) returns 0 and the same seek again returns 1: hosts have
// always had these answers).
std::uint32_t SeekToMillisecond(PcmStream& stream, std::uint32_t position_ms);

}  // namespace opx
