/*
 * Builds stream files in memory and writes them to a folder of the test's own. MakeStream puts a
 * header from MakeHeader before the data, SeededBytes supplies repeatable data, and TempDir.Write
 * turns the bytes into a file. The folder and its contents last as long as the TempDir object.
 */
#include "tests/support/stream_file.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>

namespace opx::test {

Bytes MakeHeader(std::uint32_t data_size, std::uint8_t flags, std::uint16_t sample_rate) {
  Bytes header(28, 0);
  const std::uint32_t magic = 0x4F50434D;
  // Both fields are stored low byte first: a data_size of 6001, 0x1771, becomes 71 17 00 00.
  for (int i = 0; i < 4; ++i) {
    header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(magic >> (8 * i));
    header[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(data_size >> (8 * i));
  }
  header[9] = flags;
  header[10] = static_cast<std::uint8_t>(sample_rate);
  header[11] = static_cast<std::uint8_t>(sample_rate >> 8);
  return header;
}

Bytes MakeStream(std::uint8_t flags, std::uint16_t sample_rate, const Bytes& data) {
  const Bytes header = MakeHeader(static_cast<std::uint32_t>(data.size()), flags, sample_rate);
  Bytes file(header.size() + data.size());
  std::copy(header.begin(), header.end(), file.begin());
  std::copy(data.begin(), data.end(), file.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return file;
}

Bytes SeededBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  // The standard fixes the mt19937 sequence, so a seed gives the same bytes with every library;
  // the top 8 of each 32 bits are used.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() >> 24);
  return bytes;
}

TempDir::TempDir() {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("opxdec-test-" + std::to_string(entropy()) + "-" + std::to_string(entropy()));
    // False means the folder already exists, perhaps another test's, so a new name is tried.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal without throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, const Bytes& contents) const {
  const auto file = path_ / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file.string();
}

}  // namespace opx::test
