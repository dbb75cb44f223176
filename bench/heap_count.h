// Counts the bytes the program holds from the allocation operators, so that a
// benchmark can report the most memory one call had in use at once.
#pragma once

#include <cstdint>

namespace opx::bench {

// Bytes allocated with operator new (any non-aligned form) and not yet freed.
std::uint64_t LiveHeapBytes();

// The most LiveHeapBytes has been since the last ResetHeapPeak.
std::uint64_t PeakHeapBytes();
void ResetHeapPeak();

}  // namespace opx::bench
