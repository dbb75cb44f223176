// The tool's exit statuses, below everything that decides one: the batches,
// the usage errors and main.
#pragma once

namespace opx::tool {

// Exit statuses: 1 when any file failed, 2 for a usage error.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

}  // namespace opx::tool
