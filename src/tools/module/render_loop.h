// Pulling a stream's bytes through a module the way a host does: one render
// of the same size after another, until a render brings nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "tools/module/host_stream.h"

namespace opx::tool {

struct RenderPlan {
  std::uint32_t block = 0;             // the size asked of each render
  std::optional<std::uint64_t> limit;  // stop after this many bytes
};

enum class RenderOutcome { kComplete, kSinkFailed, kInterrupted };

struct RenderResult {
  RenderOutcome outcome = RenderOutcome::kComplete;
  std::uint64_t bytes = 0;  // handed to the sink
};

// Receives the rendered bytes in order, in chunks of any size, on a thread
// of its own (write_behind.h); false stops the loop.
using ByteSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
// Told the running total after every chunk handed to the sink.
using ProgressCallback = std::function<void(std::uint64_t bytes)>;

// Renders `stream` from its current position until a render returns 0 or
// the limit is reached; the last render before the limit is cut to it. A
// module's count beyond what was asked is taken as the size asked. Renders
// go on while the sink writes what came before; an empty sink only counts
// the bytes. `progress` is told on the calling thread.
RenderResult RenderStream(const HostStream& stream, const RenderPlan& plan, const ByteSink& sink,
                          const ProgressCallback& progress);

}  // namespace opx::tool
