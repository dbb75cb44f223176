#include "bench/summary.h"

#include <optional>

#include "bench/seek_cases.h"

namespace opx::bench {
namespace {

// What this build is and the bounds it is held to against its floor.
struct BuildTargets {
  const char* name;
  double decode;
  double skip;
};
#if defined(_WIN64)
// x64 has the registers of the native x86-64 build, and the same compiler
// family makes its kernel, so it is held to the native bounds.
constexpr BuildTargets kBuild{"64-bit Windows (x64)", 1.08, 1.03};
#elif defined(_WIN32)
// The 32-bit build has seven registers for what the 64-bit one keeps in
// fifteen, so its kernel gets a looser bound against its own floor.
constexpr BuildTargets kBuild{"32-bit Windows (x86)", 1.15, 1.15};
#else
constexpr BuildTargets kBuild{"native", 1.08, 1.03};
#endif
constexpr double kRawPlayTarget = 3.0;          // against the ideal in-memory source
constexpr double kCompressedPlayTarget = 1.15;  // against decoding alone
constexpr double kSecondsPerHour = 3600;

class Table {
 public:
  Table(std::FILE* out, const std::map<std::string, double>& ns) : out_(out), ns_(ns) {}

  std::optional<double> Get(const std::string& name) const {
    const auto found = ns_.find(name);
    if (found == ns_.end()) return std::nullopt;
    return found->second;
  }

  // A decoder case against its floor. The target is judged on the ratio
  // measured side by side when there is one.
  void AgainstFloor(const std::string& label, const std::string& name, const std::string& floor_name,
                    const std::map<std::string, double>& floor_ratios, double target) const {
    const auto value = Get(name);
    const auto floor = Get(floor_name);
    if (!value || !floor) return;
    const auto side_by_side = floor_ratios.find(name);
    std::fprintf(out_, "  %-32s %8.3f %8.3f %9.3fx", label.c_str(), *floor, *value, *value / *floor);
    const double judged = side_by_side != floor_ratios.end() ? side_by_side->second : *value / *floor;
    if (side_by_side != floor_ratios.end()) std::fprintf(out_, " %9.3fx", side_by_side->second);
    if (target > 0) std::fprintf(out_, "   <= %.2fx %s", target, judged <= target ? "met" : "MISSED");
    std::fprintf(out_, "\n");
  }

  // A second of audio in nanoseconds is an hour of audio in microseconds.
  static double SecondsPerHour(double ns_per_audio_second) {
    return ns_per_audio_second * kSecondsPerHour / 1e9;
  }

  void Playback(const char* label, const std::string& encoding, const char* reference_name,
                const std::string& reference, double target) const {
    const auto before = Get("PlayOneReadPerRender/" + encoding);
    const auto after = Get("Play/" + encoding);
    const auto base = Get(reference);
    if (!before || !after || !base) return;
    const double ratio = *after / *base;
    std::fprintf(out_, "  %-22s %10.3f s %10.3f s %10.3f s (%s)  before %7.2fx  after %6.2fx   <= %.2fx %s\n",
                 label, SecondsPerHour(*before), SecondsPerHour(*after), SecondsPerHour(*base),
                 reference_name, *before / *base, ratio, target, ratio <= target ? "met" : "MISSED");
  }

 private:
  std::FILE* out_;
  const std::map<std::string, double>& ns_;
};

}  // namespace

void PrintSummary(std::FILE* out, const std::map<std::string, double>& ns_per_unit,
                  const std::map<std::string, double>& floor_ratios, const std::vector<SeekMemory>& memory) {
  const Table table(out, ns_per_unit);
  std::fprintf(out, "\nopxdec figures, %s build (medians of the repetitions)\n", kBuild.name);
  std::fprintf(out, "targets of this build: Decode <= %.2fx, Skip <= %.2fx of the floor\n", kBuild.decode,
               kBuild.skip);

  std::fprintf(out, "\nDecoder, per stored byte, against the floor of its step chain\n");
  std::fprintf(out, "  %-32s %8s %8s %10s %10s\n", "", "floor ns", "ns", "/ floor", "side by side");
  for (const char* data : {"random", "signal"}) {
    for (const char* block : {"256", "65536"}) {
      const std::string suffix = std::string("/") + data + "/" + block;
      const std::string size = std::string(", ") + data + ", " + block + " B";
      table.AgainstFloor("Decode" + size, "Decode" + suffix, "Floor" + suffix, floor_ratios, kBuild.decode);
      table.AgainstFloor("Skip" + size, "Skip" + suffix, "Floor" + suffix, floor_ratios, kBuild.skip);
      table.AgainstFloor("plain decoder" + size, "PlainDecode" + suffix, "Floor" + suffix, floor_ratios, 0);
    }
  }
  std::fprintf(
      out, "  (side by side: the median over rounds that time the floor, the case and the floor again)\n");

  std::fprintf(out, "\nThe host's call pattern at 44.1 kHz, cost per hour of audio\n");
  std::fprintf(out, "  %-22s %12s %12s %12s\n", "stream, render unit", "one read", "read-ahead", "reference");
  table.Playback("raw 8-bit, 1 B", "raw8", "ideal", "IdealSource/raw8", kRawPlayTarget);
  table.Playback("raw 16-bit, 2 B", "raw16", "ideal", "IdealSource/raw16", kRawPlayTarget);
  table.Playback("compressed, 1024 B", "compressed", "decode", "DecodeAlone/compressed",
                 kCompressedPlayTarget);

  std::fprintf(out, "\nSeeks in an hour of 44.1 kHz compressed audio (%u stored bytes)\n", kHourStoredBytes);
  const auto skip = table.Get("Skip/random/65536");
  for (const SeekMemory& seek : memory) {
    const auto ns = table.Get(seek.name);
    if (!ns) continue;
    std::fprintf(out, "  %-24s %10.3f ms", seek.name.c_str(), *ns / 1e6);
    if (skip) std::fprintf(out, "  %6.3fx Skip per stored byte", *ns / kHourStoredBytes / *skip);
    std::fprintf(out, "  heap in use during the seek %llu B, stream object %llu B\n",
                 static_cast<unsigned long long>(seek.peak_heap_bytes),
                 static_cast<unsigned long long>(seek.stream_object_bytes));
  }
  PrintSeekFigures(out, ns_per_unit);
}

}  // namespace opx::bench
