// A stand-in for the file calls that fails or shortens one chosen read, so a
// test can break every read of a run in turn. Native builds only.
#pragma once

#include <cstdint>

namespace opx::test {

enum class ReadFault { kNone, kFail, kShorten };

// Arms the fault for the `read_number`-th read from now (1 is the next one)
// and resets the count of reads.
void ArmReadFault(ReadFault fault, int read_number);
// Reads made since the last ArmReadFault.
int ReadsMade();

}  // namespace opx::test
