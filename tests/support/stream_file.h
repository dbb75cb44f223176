// Test fixtures: stream files written into a temporary folder that goes away
// with the fixture.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace opx::test {

using Bytes = std::vector<std::uint8_t>;

// A 28-byte header with the given fields; every uninterpreted byte is zero.
Bytes MakeHeader(std::uint32_t data_size, std::uint8_t flags, std::uint16_t sample_rate = 0);

// Header plus data, the header's data_size set to the data's length.
Bytes MakeStream(std::uint8_t flags, std::uint16_t sample_rate, const Bytes& data);

// Bytes from a fixed seed, so that every run sees the same data.
Bytes SeededBytes(std::size_t count, std::uint32_t seed);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Writes `contents` to a new file of that name in the folder; returns its path.
  std::string Write(const std::string& name, const Bytes& contents) const;
  std::filesystem::path path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace opx::test
