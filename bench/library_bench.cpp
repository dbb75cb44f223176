// An hour of each encoding decoded from a file through libopxdec and through
// the module file's record, as a host drives it, side by side in one run,
// with the library's time as a ratio of the module's. Both read the same
// file into blocks of the same size.
#include <benchmark/benchmark.h>
#include <opxdec/opxdec.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "module_loader/module_loader.h"
#include "stream/stream_header_writer.h"

namespace {

// Sizes the buffers of every reader: the byte readers get 16384 bytes per call and the s16 readers
// 16384 / 2 = 8192 values, which is the same amount of memory.
constexpr std::uint32_t kBlockBytes = 16384;
constexpr std::uint32_t kRate = 16000;
// 16000 * 3600 = 57,600,000 samples.
constexpr std::uint64_t kHourSamples = std::uint64_t{kRate} * 3600;

struct Encoding {
  const char* name;
  // Written to the stream header and also used by HourFile to choose the data size, so a new
  // encoding needs both an entry here and a branch there; a value other than 0x02 or 0x01 is sized
  // at one byte per sample.
  std::uint8_t flags;
};
constexpr Encoding kEncodings[] = {{"adpcm4", 0x02}, {"pcm_s16", 0x01}, {"pcm_u8", 0x00}};

std::string HourFile(const Encoding& encoding) {
  // Half a byte, two bytes or one byte per sample: 28,800,000, 115,200,000 or 57,600,000 bytes.
  // The largest still fits the header's 32-bit data_size.
  const std::uint64_t bytes = encoding.flags == 0x02   ? kHourSamples / 2
                              : encoding.flags == 0x01 ? kHourSamples * 2
                                                       : kHourSamples;
  const std::string path =
      (std::filesystem::temp_directory_path() / ("opxdec-bench-hour-" + std::string(encoding.name) + ".opx"))
          .string();
  opx::StreamHeader header;
  header.magic = opx::kStreamMagic;
  header.data_size = static_cast<std::uint32_t>(bytes);
  header.flags = encoding.flags;
  const auto header_bytes = opx::WriteStreamHeader(header);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header_bytes.data()), header_bytes.size());
  // The fixed seed gives the same bytes on every run, so times from separate runs measure the same
  // input.
  std::mt19937 random(7);
  std::vector<char> block(1 << 20);
  // The last block is cut to what remains: for adpcm4, 27 full blocks make 28,311,552 bytes and
  // the 28th writes 488,448.
  for (std::uint64_t written = 0; written < bytes; written += block.size()) {
    for (auto& byte : block) byte = static_cast<char>(random() >> 24);
    out.write(block.data(),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - written)));
  }
  return path;
}

const opx::ModuleRecord* Module() {
  // Static, so the module is loaded once, on the first call, and its record stays usable for the
  // later benchmarks. After a failed load the record is still null and the next call tries again.
  static opx::ModuleLoader loader;
  if (loader.record() == nullptr && !loader.Load(OPX_BENCH_MODULE_PATH)) return nullptr;
  return loader.record();
}

void ThroughModule(benchmark::State& state, const std::string& path) {
  const opx::ModuleRecord* module = Module();
  if (module == nullptr) return state.SkipWithError("cannot load the module");
  std::vector<std::uint8_t> block(kBlockBytes);
  std::uint64_t total = 0;
  for (auto _ : state) {
    opx::StreamInfo info{};
    // Rendering runs the stream to its end, so each iteration opens a new one; the time measured
    // therefore includes open and close.
    opx::StreamHandle stream = module->open(path.c_str(), &info);
    if (stream == nullptr) return state.SkipWithError("the module cannot open the file");
    while (const std::uint32_t got = module->render(stream, block.data(), kBlockBytes)) total += got;
    module->close(stream);
  }
  benchmark::DoNotOptimize(total);
}

void ThroughLibrary(benchmark::State& state, const std::string& path, bool frames) {
  std::vector<std::uint8_t> block(kBlockBytes);
  std::vector<std::int16_t> frame_block(kBlockBytes / 2);
  std::uint64_t total = 0;
  for (auto _ : state) {
    opx_stream* stream = nullptr;
    if (opx_open_file(path.c_str(), &stream) != OPX_OK) return state.SkipWithError("cannot open the file");
    std::size_t got = 0;
    // The byte path is the counterpart of the module's render. Here total counts what each call
    // reports in its own unit, and serves only to keep the results in use.
    if (frames) {
      while (opx_read_s16(stream, frame_block.data(), frame_block.size(), &got) == OPX_OK && got > 0)
        total += got;
    } else {
      while (opx_read_rendered(stream, block.data(), block.size(), &got) == OPX_OK && got > 0) total += got;
    }
    opx_close(stream);
  }
  benchmark::DoNotOptimize(total);
}

// The feed handle given the file as it would arrive, its frames read out
// after each read: read into the handle's own room (no copy), or into the
// caller's 64 KiB and copied by opx_feed. The push decoder against the pull
// handle.
void ThroughFeed(benchmark::State& state, const std::string& path, bool into_space) {
  std::vector<std::uint8_t> chunk(64 * 1024);
  std::vector<std::int16_t> frame_block(kBlockBytes / 2);
  std::uint64_t total = 0;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    opx_feed_stream* feed = nullptr;
    if (file == nullptr || opx_feed_new(&feed) != OPX_OK) return state.SkipWithError("cannot open the file");
    std::size_t got = 0;
    // Reads until the handle has no more frames to give. It runs after every commit or feed, so
    // decoded frames are taken out before more input goes in.
    auto drain = [&] {
      while (opx_feed_read_s16(feed, frame_block.data(), frame_block.size(), &got) == OPX_OK && got > 0)
        total += got;
    };
    // Reading from the descriptor goes around stdio's buffer, which would add a copy to the path
    // meant to have none. The two ways of reading never mix on one file, since into_space selects
    // just one loop.
    const int descriptor = fileno(file);
    while (into_space) {
      void* space = nullptr;
      std::size_t room = 0;
      // Asked for again on each pass, because the commit and the drain change the room; only the
      // bytes actually read are committed.
      opx_feed_space(feed, &space, &room);
      const ssize_t read = ::read(descriptor, space, room);
      if (read <= 0) break;
      opx_feed_commit(feed, static_cast<std::size_t>(read));
      drain();
    }
    // With into_space set the count is 0 at once and this loop is passed over.
    while (const std::size_t read = into_space ? 0 : std::fread(chunk.data(), 1, chunk.size(), file)) {
      // opx_feed may take less than it is offered: if it accepts 40,000 of 65,536 bytes, the
      // frames are drained and the other 25,536 offered next.
      for (std::size_t offset = 0; offset < read;) {
        std::size_t accepted = 0;
        opx_feed(feed, chunk.data() + offset, read - offset, &accepted);
        offset += accepted;
        drain();
      }
    }
    // The end must be announced after the last bytes and before the final drain, which collects
    // whatever the handle still yields.
    opx_feed_end(feed);
    drain();
    opx_feed_free(feed);
    std::fclose(file);
  }
  benchmark::DoNotOptimize(total);
}

// Prints the runs as the console does, then each library run's time as a
// ratio of the module's on the same encoding.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the fastest stands for the run: on a busy machine
      // the others measure the other programs as well.
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      // One time is kept per benchmark: the "min" aggregate when there are repetitions, or the
      // plain run when there is one. The name "min" must match the statistic registered in main.
      if (aggregate ? run.aggregate_name != "min" : run.repetitions > 1) continue;
      times_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nlibrary time / module time, an hour at %u Hz in %u-byte blocks:\n", kRate, kBlockBytes);
    for (const auto& [name, time] : times_) {
      const std::string::size_type at = name.find("/library");
      if (at == std::string::npos) continue;
      // "hour/adpcm4/library_s16" is cut to "hour/adpcm4" and looked up as "hour/adpcm4/module".
      // With 200 ms against 250 ms it prints 0.800x, so below 1 the library is faster. A
      // filtered-out partner leaves the line out.
      const auto module = times_.find(name.substr(0, at) + "/module");
      if (module != times_.end()) std::printf("  %-28s %.3fx\n", name.c_str(), time / module->second);
    }
    std::printf("\nfeed handle time / pull handle time (frames):\n");
    for (const auto& [name, time] : times_) {
      // Also matches "/feed_s16_copied", so both feed variants are set against the same pull run.
      const std::string::size_type at = name.find("/feed_s16");
      if (at == std::string::npos) continue;
      const auto pull = times_.find(name.substr(0, at) + "/library_s16");
      if (pull != times_.end()) std::printf("  %-28s %.3fx\n", name.c_str(), time / pull->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

// Needs at least one time, as the minimum of an empty vector cannot be dereferenced.
double Fastest(const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (const Encoding& encoding : kEncodings) {
    const std::string path = HourFile(encoding);
    paths.push_back(path);
    const std::string name = std::string("hour/") + encoding.name;
    // The name endings are what RatioReporter searches for, and the shared unit makes its
    // divisions valid; change them together.
    benchmark::RegisterBenchmark((name + "/module").c_str(), ThroughModule, path)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((name + "/library_bytes").c_str(), ThroughLibrary, path, false)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((name + "/library_s16").c_str(), ThroughLibrary, path, true)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((name + "/feed_s16").c_str(), ThroughFeed, path, true)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
    benchmark::RegisterBenchmark((name + "/feed_s16_copied").c_str(), ThroughFeed, path, false)
        ->Unit(benchmark::kMillisecond)
        ->ComputeStatistics("min", Fastest);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The benchmarks reopen the files by path in every iteration, so removal has to wait until all
  // have run.
  for (const std::string& path : paths) std::remove(path.c_str());
  return 0;
}
