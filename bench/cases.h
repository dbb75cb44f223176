// Every measurement of the benchmark binary, written once and timed by either
// driver: Google Benchmark natively, a small harness of our own in the 32-bit
// Windows build, which has no Google Benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace opx::bench {

// Every stream played or sought is at 44.1 kHz; the seeks go through an hour.
inline constexpr std::uint16_t kRate = 44100;
inline constexpr std::uint32_t kHourStoredBytes = 3600u * kRate / 2;

struct Case {
  std::string name;
  // What one operation is measured in ("stored byte", "second of audio",
  // "seek") and how many of them one operation does.
  std::string unit;
  double units_per_op = 1;
  std::function<void()> op;
  // Cases that take a large part of a second per operation are repeated less.
  bool slow = false;
};

// Memory a seek holds at its worst, measured outside the timed runs.
struct SeekMemory {
  std::string name;
  std::uint64_t peak_heap_bytes = 0;
  std::uint64_t stream_object_bytes = 0;
};

struct FixtureFiles;

// The files and buffers behind the cases. Files are written once into a
// temporary folder (so they are in the page cache when timed) and removed
// with the fixture.
class Fixture {
 public:
  Fixture();
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  std::vector<Case> MakeCases();
  std::vector<SeekMemory> MeasureSeekMemory();

 private:
  std::unique_ptr<FixtureFiles> files_;
};

}  // namespace opx::bench
