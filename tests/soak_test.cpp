// Load: many threads open, play, seek and close streams through the built
// module file, as a host does, several handles on the same files at once.
// Every byte and result is checked, and the process must hold no more
// descriptors (handles on Windows) and no more memory afterwards than before.
//
// The count of streams is OPX_SOAK_STREAMS: by default 100000 in a plain
// native build, 20000 under the sanitizers and under Wine, where every call
// costs many times more. The full count there:
//   OPX_SOAK_STREAMS=100000 ctest --preset mingw -R Soak
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "module_loader/module_loader.h"
#include "tests/soak_resources.h"
#include "tests/support/expected_stream.h"
#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;

constexpr unsigned kThreads = 8;
// Each thread plays its streams in groups that are open at the same time, all
// on one file.
constexpr unsigned kStreamsAtOnce = 3;

struct SoakFile {
  std::string path;
  bool compressed;
  std::uint32_t samples_per_ms;
  std::uint32_t bytes_per_sample;  // of the stored data, for raw streams
  Bytes expected;                  // every output byte of a straight play
  std::uint32_t length_ms = 0;

  // Where a seek to `ms` lands in the output, and the time it reports.
  std::size_t OutputOffset(std::uint32_t ms) const {
    return compressed ? 4 * std::size_t{samples_per_ms * ms / 2}
                      : std::size_t{bytes_per_sample} * samples_per_ms * ms;
  }
  std::uint32_t ReportedMs(std::uint32_t ms) const {
    return compressed ? samples_per_ms * ms / 2 * 2 / samples_per_ms : ms;
  }
};

std::vector<SoakFile> MakeFiles(const test::TempDir& dir) {
  struct Kind {
    std::uint8_t flags;
    std::uint16_t rate;
    std::size_t bytes;
  };
  // Both sides of the 64 KiB read-ahead, every encoding, odd rates.
  const Kind kinds[] = {{0x40, 8000, 40000},  {0x41, 44100, 100000}, {0x42, 16000, 30000},
                        {0x42, 22050, 70000}, {0x42, 11025, 20000},  {0x41, 11025, 5001}};
  std::vector<SoakFile> files;
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const Kind& kind = kinds[i];
    const Bytes data = test::SeededBytes(kind.bytes, static_cast<std::uint32_t>(100 + i));
    SoakFile file;
    file.path = dir.Write("soak" + std::to_string(i) + ".opx", test::MakeStream(kind.flags, kind.rate, data));
    file.compressed = (kind.flags & 0x02) != 0;
    file.samples_per_ms = kind.rate / 1000u;
    file.bytes_per_sample = (kind.flags & 0x01) != 0 ? 2 : 1;
    file.expected = file.compressed ? test::DecodeAll(data) : data;
    files.push_back(std::move(file));
  }
  return files;
}

// One thread's share of the work, and the first thing it found wrong.
class Player {
 public:
  Player(const ModuleRecord& module, const std::vector<SoakFile>& files) : module_(module), files_(files) {
    out_.reserve(4096);
  }

  // Plays the group of streams that starts at stream `first`.
  void PlayGroup(std::uint32_t first) {
    const SoakFile& file = files_[(first / kStreamsAtOnce) % files_.size()];
    StreamHandle handles[kStreamsAtOnce] = {};
    std::size_t positions[kStreamsAtOnce] = {};
    for (auto& handle : handles) {
      StreamInfo info{};
      handle = module_.open(file.path.c_str(), &info);
      if (handle == nullptr) return Fail("open failed: " + file.path);
      if (info.length_ms == 0 && file.expected.size() > 64) return Fail("open gave no length");
    }
    const std::uint32_t length_ms = [&] {
      StreamInfo info{};
      StreamHandle probe = module_.open(file.path.c_str(), &info);
      module_.close(probe);
      return info.length_ms;
    }();
    // The streams take turns, each with its own seeks, so that handles on one
    // file are interleaved.
    const std::uint32_t block = file.compressed ? 1024 : 4096;
    for (std::uint32_t step = 0; step < 6; ++step) {
      for (std::uint32_t s = 0; s < kStreamsAtOnce; ++s) {
        const std::uint32_t seed = (first + s) * 2654435761u + step;
        if (step == 2 || step == 4) {
          const std::uint32_t ms = (seed >> 8) % (length_ms + 50);
          if (module_.set_position(handles[s], ms) != file.ReportedMs(ms)) Fail("seek result");
          positions[s] = file.OutputOffset(ms);
        }
        Render(handles[s], block, file, positions[s]);
      }
    }
    for (auto handle : handles) module_.close(handle);
  }

  const std::string& failure() const { return failure_; }

 private:
  void Render(StreamHandle handle, std::uint32_t block, const SoakFile& file, std::size_t& position) {
    out_.resize(block);
    const std::uint32_t got = module_.render(handle, out_.data(), block);
    const std::size_t left = file.expected.size() - std::min(position, file.expected.size());
    if (got != std::min<std::size_t>(block, left)) return Fail("render count");
    if (got != 0 && std::memcmp(out_.data(), file.expected.data() + position, got) != 0) {
      return Fail("rendered bytes");
    }
    position += got;
  }

  void Fail(const std::string& what) {
    if (failure_.empty()) failure_ = what;
  }

  const ModuleRecord& module_;
  const std::vector<SoakFile>& files_;
  Bytes out_;
  std::string failure_;
};

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OPX_SOAK_SLOW_BUILD 1
#endif
#endif
#if defined(_WIN32) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OPX_SOAK_SLOW_BUILD 1
#endif
#if defined(OPX_SOAK_SLOW_BUILD)
constexpr long kDefaultStreams = 20000;
#else
constexpr long kDefaultStreams = 100000;
#endif

std::uint32_t StreamCount() {
  const char* requested = std::getenv("OPX_SOAK_STREAMS");
  const long count = requested != nullptr ? std::atol(requested) : kDefaultStreams;
  return static_cast<std::uint32_t>(count > 0 ? count : kDefaultStreams);
}

TEST(Soak, ManyStreamsOnManyThreadsLeaveNothingBehind) {
  ModuleLoader module;
  ASSERT_TRUE(module.Load(OPX_TEST_MODULE_PATH)) << module.error();
  test::TempDir dir;
  const std::vector<SoakFile> files = MakeFiles(dir);
  const std::uint32_t groups = std::max((StreamCount() + kStreamsAtOnce - 1) / kStreamsAtOnce, kThreads * 2);
  const std::uint32_t streams = groups * kStreamsAtOnce;

  // The threads meet the main thread after a first group each (so that every
  // thread's first allocations are behind it), and again before they end.
  std::barrier meeting(kThreads + 1);
  std::vector<Player> players;
  players.reserve(kThreads);
  for (unsigned t = 0; t < kThreads; ++t) players.emplace_back(*module.record(), files);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::uint32_t group = t;
      players[t].PlayGroup(group * kStreamsAtOnce);
      meeting.arrive_and_wait();  // warmed up
      meeting.arrive_and_wait();  // measured
      for (group += kThreads; group < groups; group += kThreads) players[t].PlayGroup(group * kStreamsAtOnce);
      meeting.arrive_and_wait();  // done
      meeting.arrive_and_wait();  // measured
    });
  }
  meeting.arrive_and_wait();
  const test::ProcessUsage before = test::ReadProcessUsage();
  meeting.arrive_and_wait();
  meeting.arrive_and_wait();
  test::ProcessUsage after = test::ReadProcessUsage();
  // A count is a snapshot, and under 64-bit Wine the threads library now and
  // then holds a handle for a moment while a thread waits at the barrier, so
  // either count can be one high. A leak stays: `after` is read again, with
  // the threads still waiting, before a count above `before` is one.
  for (int reread = 0; reread < 10 && after.handles > before.handles; ++reread) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    after.handles = test::ReadProcessUsage().handles;
  }
  meeting.arrive_and_wait();
  for (auto& thread : threads) thread.join();

  for (unsigned t = 0; t < kThreads; ++t) EXPECT_EQ(players[t].failure(), "") << "thread " << t;
  std::printf("soak: %u streams on %u threads, %u at once per thread, over %zu files\n", streams, kThreads,
              kStreamsAtOnce, files.size());
  std::printf("soak: %s before %ld, after %ld\n", test::HandleKind(), before.handles, after.handles);
  std::printf("soak: %s before %llu, after %llu; resident before %llu, after %llu\n", test::MemoryKind(),
              static_cast<unsigned long long>(before.memory_in_use),
              static_cast<unsigned long long>(after.memory_in_use),
              static_cast<unsigned long long>(before.resident),
              static_cast<unsigned long long>(after.resident));
  // Fewer after than before is a count that caught such a passing handle.
  // On Windows a critical section makes its event the first time two threads
  // contend for it, which on two processors can first happen after the
  // warm-up (seen under 32-bit Wine: one handle more, in both runs). A
  // handle left behind by each stream would add thousands.
#if defined(_WIN32)
  constexpr long kLateSynchronisationHandles = 1;
#else
  constexpr long kLateSynchronisationHandles = 0;
#endif
  EXPECT_LE(after.handles, before.handles + kLateSynchronisationHandles);
  // One stream that stayed allocated would hold its 64 KiB read-ahead; the
  // margin is for the allocator's and the runtime's own bookkeeping.
  EXPECT_LT(after.memory_in_use, before.memory_in_use + 32 * 1024);
}

}  // namespace
}  // namespace opx
