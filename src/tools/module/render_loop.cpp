#include "tools/module/render_loop.h"

#include <vector>

#include "tools/files/write_behind.h"
#include "tools/process/interrupt.h"

namespace opx::tool {
namespace {

// Renders land in buffers of this size, each handed to the writer when
// full: a host's render unit can be a single byte, and every hand-over wakes
// the writer's thread (at 256 KiB that cost a few percent of a decode).
constexpr std::size_t kStagingSize = 1024 * 1024;

}  // namespace

RenderResult RenderStream(const HostStream& stream, const RenderPlan& plan, const ByteSink& sink,
                          const ProgressCallback& progress) {
  const std::size_t staging_size = kStagingSize > plan.block ? kStagingSize : plan.block;
  // Without a sink the bytes are only counted, in one buffer.
  std::vector<std::uint8_t> counting_buffer;
  std::optional<WriteBehind> writer;
  std::uint8_t* staging;
  if (sink) {
    writer.emplace(staging_size, sink);
    staging = writer->first_buffer();
  } else {
    counting_buffer.resize(staging_size);
    staging = counting_buffer.data();
  }

  std::size_t filled = 0;
  std::uint64_t submitted = 0;
  RenderResult result;
  const auto flush = [&] {
    if (filled == 0) return true;
    submitted += filled;
    if (writer) staging = writer->Submit(filled);
    filled = 0;
    if (staging == nullptr) return false;
    if (progress) progress(submitted);
    return true;
  };
  // What reached the sink, once the writer has written all it was given.
  const auto finish = [&](RenderOutcome outcome) {
    const bool written = !writer || writer->Finish();
    result.outcome = outcome == RenderOutcome::kComplete && !written ? RenderOutcome::kSinkFailed : outcome;
    result.bytes = writer ? writer->written() : submitted;
    return result;
  };

  std::uint64_t rendered = 0;
  while (!plan.limit || rendered < *plan.limit) {
    if (Interrupted()) return finish(RenderOutcome::kInterrupted);
    if (staging_size - filled < plan.block && !flush())
      return finish(Interrupted() ? RenderOutcome::kInterrupted : RenderOutcome::kSinkFailed);
    std::uint64_t got = stream.Render(staging + filled, plan.block);
    if (got == 0) break;
    if (got > plan.block) got = plan.block;
    if (plan.limit && got > *plan.limit - rendered) got = *plan.limit - rendered;
    filled += static_cast<std::size_t>(got);
    rendered += got;
  }
  if (!flush()) return finish(Interrupted() ? RenderOutcome::kInterrupted : RenderOutcome::kSinkFailed);
  return finish(RenderOutcome::kComplete);
}

}  // namespace opx::tool
