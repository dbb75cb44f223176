#include "tools/module/stream_reach.h"

namespace opx::tool {
namespace {

// The file pointer moves by a signed 32-bit distance from the start of the file.
constexpr std::uint64_t kLargestRawOffset = 0x7FFFFFFF - kHeaderSize;
constexpr std::uint64_t kLargestSampleNumber = 0xFFFFFFFF;

// Where `start_ms` stands, in stored bytes from the start of the data.
std::uint64_t StoredOffset(const StreamHeader& header, std::uint32_t start_ms) {
  const std::uint64_t sample = std::uint64_t{SamplesPerMs(header.rate())} * start_ms;
  if (header.compressed()) return sample / 2;
  return sample * (header.bits_per_sample() / 8);
}

}  // namespace

bool StartIsReachable(const StreamFileFacts& facts, std::uint32_t start_ms) {
  const StreamHeader& header = facts.header;
  if (header.compressed())
    return std::uint64_t{SamplesPerMs(header.rate())} * start_ms <= kLargestSampleNumber;
  return StoredOffset(header, start_ms) <= kLargestRawOffset;
}

std::uint64_t OutputBytesFrom(const StreamFileFacts& facts, std::uint32_t start_ms, std::uint32_t block) {
  const std::uint64_t offset = StoredOffset(facts.header, start_ms);
  const std::uint64_t stored = facts.data_bytes_in_file();
  const std::uint64_t left = stored > offset ? stored - offset : 0;
  if (!facts.header.compressed()) return left;
  // A compressed render serves whole stored bytes, 4 output bytes each.
  return block < 4 ? 0 : 4 * left;
}

}  // namespace opx::tool
