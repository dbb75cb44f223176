// What the built-in module's stream does with a start time, worked out from
// the file's own header: whether its 32-bit positions reach the time, and how
// many bytes a render from there to the end of the file yields. The stream
// reads to the end of the file whatever the header declares.
#pragma once

#include <cstdint>

#include "report/stream_file_facts.h"

namespace opx::tool {

// False when the stream cannot stand at `start_ms`: a raw offset beyond what
// a signed 32-bit move from the start of the file reaches (2 GiB and more),
// or a compressed sample number that does not fit 32 bits.
bool StartIsReachable(const StreamFileFacts& facts, std::uint32_t start_ms);

// The output bytes from `start_ms` (reachable) to the end of the file, when
// rendered in blocks of `block` bytes.
std::uint64_t OutputBytesFrom(const StreamFileFacts& facts, std::uint32_t start_ms, std::uint32_t block);

}  // namespace opx::tool
