#include "bench/seek_cases.h"

#include <memory>
#include <optional>
#include <random>
#include <stdexcept>

#include "module_loader/module_loader.h"
#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"

namespace opx::bench {
namespace {

// Targets by their distance from the start, in milliseconds: a second, a
// minute, and on to the last minute of the hour.
constexpr std::uint32_t kTargetsMs[] = {1000, 60000, 300000, 900000, 1800000, 2700000, 3540000};
constexpr std::uint32_t kRandomSeeks = 20;
// A user dragging the seek bar backward from the end.
constexpr std::uint32_t kDragSeeks = 20;
constexpr std::uint32_t kDragStepMs = 5000;

// A stream seen the way a host sees it: through a module's record, or a
// stream object called directly.
class SeekTarget {
 public:
  virtual ~SeekTarget() = default;
  virtual std::uint32_t Render(std::uint8_t* buffer, std::uint32_t size) = 0;
  virtual std::uint32_t SetPosition(std::uint32_t ms) = 0;
  std::uint32_t length_ms = 0;
};

class ThroughTheRecord : public SeekTarget {
 public:
  ThroughTheRecord(const std::shared_ptr<ModuleLoader>& module, const std::string& path) : module_(module) {
    StreamInfo info{};
    handle_ = module_->record()->open(path.c_str(), &info);
    if (handle_ == nullptr) throw std::runtime_error("the module cannot open " + path);
    length_ms = info.length_ms;
  }
  ~ThroughTheRecord() override { module_->record()->close(handle_); }
  std::uint32_t Render(std::uint8_t* buffer, std::uint32_t size) override {
    return module_->record()->render(handle_, buffer, size);
  }
  std::uint32_t SetPosition(std::uint32_t ms) override {
    return module_->record()->set_position(handle_, ms);
  }

 private:
  std::shared_ptr<ModuleLoader> module_;
  StreamHandle handle_ = nullptr;
};

// The stream without a table: every backward seek decodes again from the
// first data byte.
class WithoutATable : public SeekTarget {
 public:
  explicit WithoutATable(const std::string& path) {
    StreamInfo info{};
    if (!stream_->Open(path.c_str(), &info)) throw std::runtime_error("cannot open " + path);
    length_ms = info.length_ms;
  }
  std::uint32_t Render(std::uint8_t* buffer, std::uint32_t size) override {
    return stream_->Render(buffer, size);
  }
  std::uint32_t SetPosition(std::uint32_t ms) override { return SeekToMillisecond(*stream_, ms); }

 private:
  std::unique_ptr<PcmStream> stream_ = std::make_unique<PcmStream>(SeekTable::kNoRecords);
};

void PlayToEnd(SeekTarget& target) {
  std::uint8_t buffer[kCompressedRenderUnit];
  while (target.Render(buffer, kCompressedRenderUnit) != 0) {
  }
}

// Back to `ms` from 1 ms after it, then the 1 ms forward that returns there
// for the next operation: a few dozen stored bytes, whatever the stream.
void SeekBackTo(SeekTarget& target, std::uint32_t ms) {
  target.SetPosition(ms);
  target.SetPosition(ms + 1);
}

std::vector<std::uint32_t> RandomTargets(std::uint32_t length_ms) {
  std::mt19937 random(12);
  std::vector<std::uint32_t> targets(kRandomSeeks);
  for (auto& ms : targets) ms = static_cast<std::uint32_t>(random() % length_ms);
  return targets;
}

void SeekRandomly(SeekTarget& target, const std::vector<std::uint32_t>& targets) {
  for (const std::uint32_t ms : targets) target.SetPosition(ms);
}

// Twenty seeks 5 s apart backward from the end, then the end again.
void DragBackward(SeekTarget& target) {
  for (std::uint32_t k = 1; k <= kDragSeeks; ++k) target.SetPosition(target.length_ms - k * kDragStepMs);
  target.SetPosition(target.length_ms);
}

std::string TargetName(std::uint32_t ms) { return std::to_string(ms / 1000) + "s"; }

}  // namespace

void AddSeekTableCases(std::vector<Case>& cases, const std::string& hour_path) {
  auto module = std::make_shared<ModuleLoader>();
  if (!module->Load(OPX_BENCH_MODULE_PATH)) {
    throw std::runtime_error(std::string("cannot load ") + OPX_BENCH_MODULE_PATH + ": " + module->error());
  }
  std::shared_ptr<SeekTarget> played = std::make_shared<ThroughTheRecord>(module, hour_path);
  PlayToEnd(*played);
  // Skipped over by one seek to the end, never rendered.
  std::shared_ptr<SeekTarget> skipped = std::make_shared<ThroughTheRecord>(module, hour_path);
  skipped->SetPosition(skipped->length_ms);
  // Without a table, a case's first seek would cost what the distance from
  // where the last case left the stream costs: each case has a stream of
  // its own, standing where its operation leaves it.
  const auto untabled_at = [&hour_path](std::uint32_t ms) {
    std::shared_ptr<SeekTarget> stream = std::make_shared<WithoutATable>(hour_path);
    stream->SetPosition(ms);
    return stream;
  };
  std::shared_ptr<SeekTarget> forward = std::make_shared<WithoutATable>(hour_path);

  for (const std::uint32_t ms : kTargetsMs) {
    const std::string name = TargetName(ms);
    cases.push_back({"SeekBack/no_table/" + name, "seek", 1,
                     [t = untabled_at(ms + 1), ms] { SeekBackTo(*t, ms); }, true});
    cases.push_back({"SeekBack/played/" + name, "seek", 1, [t = played, ms] { SeekBackTo(*t, ms); }});
    cases.push_back({"SeekBack/skipped_over/" + name, "seek", 1, [t = skipped, ms] { SeekBackTo(*t, ms); }});
    // A forward skip from the first data byte, and the seek back to it,
    // which reads nothing.
    cases.push_back({"SeekForward/from_start/" + name, "seek", 1,
                     [t = forward, ms] {
                       t->SetPosition(ms);
                       t->SetPosition(0);
                     },
                     true});
  }
  const auto targets = RandomTargets(played->length_ms);
  cases.push_back({"SeekRandom/no_table", "20 seeks", 1,
                   [t = untabled_at(targets.back()), targets] { SeekRandomly(*t, targets); }, true});
  cases.push_back({"SeekRandom/played", "20 seeks", 1, [t = played, targets] { SeekRandomly(*t, targets); }});
  cases.push_back(
      {"SeekDrag/no_table", "20 seeks", 1, [t = untabled_at(played->length_ms)] { DragBackward(*t); }, true});
  cases.push_back({"SeekDrag/played", "20 seeks", 1, [t = played] { DragBackward(*t); }});
}

void PrintSeekFigures(std::FILE* out, const std::map<std::string, double>& ns_per_unit) {
  const auto ms = [&](const std::string& name) -> std::optional<double> {
    const auto found = ns_per_unit.find(name);
    if (found == ns_per_unit.end()) return std::nullopt;
    return found->second / 1e6;
  };
  const auto text = [](std::optional<double> value, int decimals) {
    if (!value) return std::string("-");
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, *value);
    return std::string(buffer);
  };
  bool header = false;
  for (const std::uint32_t target : kTargetsMs) {
    const std::string name = TargetName(target);
    const auto before = ms("SeekBack/no_table/" + name);
    const auto after = ms("SeekBack/played/" + name);
    const auto skipped = ms("SeekBack/skipped_over/" + name);
    const auto forward = ms("SeekForward/from_start/" + name);
    if (!before && !after && !skipped && !forward) continue;
    if (!header) {
      std::fprintf(out, "\nSeek cost in ms, by the target's distance from the start of the hour in s\n");
      std::fprintf(
          out,
          "  (backward from 1 ms after the target; no table: a stream that records no state; played, "
          "skipped over:\n   through the module's record, after one full play or one seek to the end; "
          "forward: a skip from the first data byte)\n");
      std::fprintf(out, "  %-15s %10s %12s %12s %12s %12s\n", "", "no table", "played", "skipped over",
                   "forward", "no table/played");
      header = true;
    }
    const std::optional<double> ratio =
        before && after ? std::optional<double>(*before / *after) : std::nullopt;
    std::fprintf(out, "  seek-row %6u %10s %12s %12s %12s %11sx\n", target / 1000, text(before, 3).c_str(),
                 text(after, 4).c_str(), text(skipped, 4).c_str(), text(forward, 3).c_str(),
                 text(ratio, 0).c_str());
  }
  const auto pair = [&](const char* label, const std::string& base, double target_ms) {
    const auto before = ms(base + "/no_table");
    const auto after = ms(base + "/played");
    if (!before || !after) return;
    std::fprintf(out, "  %-42s %10.3f ms before, %8.4f ms after (%6.0fx)   <= %.0f ms %s\n", label, *before,
                 *after, *before / *after, target_ms, *after <= target_ms ? "met" : "MISSED");
  };
  pair("20 random seeks after one full play", "SeekRandom", 20);
  pair("20 seeks 5 s apart backward from the end", "SeekDrag", 20);
  std::optional<double> worst;
  for (const std::uint32_t target : kTargetsMs) {
    const auto after = ms("SeekBack/played/" + TargetName(target));
    if (after && (!worst || *after > *worst)) worst = after;
  }
  if (worst) {
    std::fprintf(out, "  %-42s %10.4f ms   <= 1 ms %s\n", "slowest backward seek after one full play", *worst,
                 *worst <= 1 ? "met" : "MISSED");
  }
}

}  // namespace opx::bench
