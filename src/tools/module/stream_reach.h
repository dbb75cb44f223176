// How far the built-in module's stream reaches from a start time, worked out
// from the file's own header and size with the stream's own rule for where a
// time stands. The stream reads to the end of the file whatever the header
// declares.
#pragma once

#include <cstdint>

#include "report/stream_file_facts.h"

namespace opx::tool {

// The output bytes from `start_ms` to the end of the file, when rendered in
// blocks of `block` bytes.
std::uint64_t OutputBytesFrom(const StreamFileFacts& facts, std::uint32_t start_ms, std::uint32_t block);

}  // namespace opx::tool
