/*
 * Pulls blocks from the stream into a staging buffer and hands it to the sink whenever another
 * block might not fit, and once more at the end. The loop ends at the plan's limit, on an empty
 * render, on a stop request or when the sink refuses. Progress and the result count only bytes the
 * sink accepted.
 */
#include "tools/render_loop.h"

#include <vector>

#include "tools/interrupt.h"

namespace opx::tool {
namespace {

// Renders land in one buffer of this size, which goes to the sink when full:
// a host's render unit can be a single byte.
constexpr std::size_t kStagingSize = 256 * 1024;

}  // namespace

RenderResult RenderStream(const HostStream& stream, const RenderPlan& plan, const ByteSink& sink,
                          const ProgressCallback& progress) {
  std::vector<std::uint8_t> staging(kStagingSize > plan.block ? kStagingSize : plan.block);
  std::size_t filled = 0;
  RenderResult result;
  const auto flush = [&] {
    if (filled == 0) return true;
    if (!sink(staging.data(), filled)) return false;
    result.bytes += filled;
    filled = 0;
    if (progress) progress(result.bytes);
    return true;
  };

  std::uint64_t rendered = 0;
  while (!plan.limit || rendered < *plan.limit) {
    if (Interrupted()) {
      result.outcome = RenderOutcome::kInterrupted;
      return result;
    }
    // With a block of 1000, this flushes at 262000 bytes, since the remaining 144 cannot take a
    // whole block.
    if (staging.size() - filled < plan.block && !flush()) {
      result.outcome = Interrupted() ? RenderOutcome::kInterrupted : RenderOutcome::kSinkFailed;
      return result;
    }
    std::uint64_t got = stream.Render(staging.data() + filled, plan.block);
    if (got == 0) break;
    if (got > plan.block) got = plan.block;
    // With a limit of 2500 and blocks of 1000, the third render counts for 500.
    if (plan.limit && got > *plan.limit - rendered) got = *plan.limit - rendered;
    filled += static_cast<std::size_t>(got);
    rendered += got;
  }
  if (!flush()) result.outcome = Interrupted() ? RenderOutcome::kInterrupted : RenderOutcome::kSinkFailed;
  return result;
}

}  // namespace opx::tool
