#include <memory>
#include <stdexcept>
#include <string>

#include "bench/case_groups.h"
#include "bench/heap_count.h"
#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"
#include "stream/stream_info.h"

namespace opx::bench {
namespace {

// A stream left at the end of the hour, and each seek that the case makes.
struct SeekRun {
  std::unique_ptr<PcmStream> stream = std::make_unique<PcmStream>();
  std::uint32_t length_ms = 0;
};

std::shared_ptr<SeekRun> OpenSeekRun(const std::string& path) {
  auto run = std::make_shared<SeekRun>();
  StreamInfo info{};
  if (!run->stream->Open(path.c_str(), &info)) throw std::runtime_error("cannot open " + path);
  run->length_ms = info.length_ms;
  return run;
}

// From the end, a second back: the stream resumes from the state it recorded
// last before the target, and the second forward returns it to the end.
void SeekBackwardFromEnd(SeekRun& run) {
  SeekToMillisecond(*run.stream, run.length_ms - 1000);
  SeekToMillisecond(*run.stream, run.length_ms);
}

// From the start to the end, which the first run records states along; the
// return to 0 reads nothing.
void SeekForwardAcross(SeekRun& run) {
  SeekToMillisecond(*run.stream, run.length_ms);
  SeekToMillisecond(*run.stream, 0);
}

}  // namespace

void AddSeekCases(std::vector<Case>& cases, const FixtureFiles& files) {
  auto at_end = OpenSeekRun(files.hour);
  SeekToMillisecond(*at_end->stream, at_end->length_ms);
  cases.push_back({"Seek/backward_from_end", "seek", 1, [run = at_end] { SeekBackwardFromEnd(*run); }, true});
  cases.push_back(
      {"Seek/forward_across", "seek", 1, [run = OpenSeekRun(files.hour)] { SeekForwardAcross(*run); }, true});
}

std::vector<SeekMemory> MeasureHourSeekMemory(const FixtureFiles& files) {
  std::vector<SeekMemory> measured;
  const auto measure = [&](const char* name, void (*seek)(SeekRun&), bool from_end) {
    auto run = OpenSeekRun(files.hour);
    if (from_end) SeekToMillisecond(*run->stream, run->length_ms);
    ResetHeapPeak();
    const std::uint64_t before = LiveHeapBytes();
    seek(*run);
    const std::uint64_t peak = PeakHeapBytes() - before;
    measured.push_back({name, peak, sizeof(PcmStream)});
  };
  measure("Seek/backward_from_end", SeekBackwardFromEnd, true);
  measure("Seek/forward_across", SeekForwardAcross, false);
  return measured;
}

}  // namespace opx::bench
