#include "tools/module/stream_reach.h"

#include "stream/millisecond_position.h"

namespace opx::tool {

std::uint64_t OutputBytesFrom(const StreamFileFacts& facts, std::uint32_t start_ms, std::uint32_t block) {
  const std::uint64_t offset = StoredOffsetOfMillisecond(facts.header, start_ms);
  const std::uint64_t stored = facts.data_bytes_in_file();
  const std::uint64_t left = stored > offset ? stored - offset : 0;
  if (!facts.header.compressed()) return left;
  // A compressed render serves whole stored bytes, 4 output bytes each.
  return block < 4 ? 0 : 4 * left;
}

}  // namespace opx::tool
