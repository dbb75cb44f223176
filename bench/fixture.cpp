/*
 * Builds the benchmark's inputs once, in a temporary folder, and removes them at the end. The
 * constructor first generates the bytes in memory, then writes them out behind stream headers,
 * keeping the paths beside the data. The hour-long stream is the exception: its data goes straight
 * to disk and is not kept. Differing seeds keep the random inputs distinct yet the same on every
 * run.
 */
#include "bench/fixture.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "bench/cases.h"
#include "stream/pcm_stream.h"
#include "stream/stream_header.h"
#include "stream/stream_header_writer.h"

namespace opx::bench {
namespace {

// Decoding cycles through this much input, so that it comes from the cache
// the way a render's bytes do, but never the same bytes twice in a row.
constexpr std::uint32_t kRegionBytes = 4 * PcmStream::kReadAheadSize;

// Must come first in the file, with the data size already known. The rate flag is added here, so
// callers pass just the format flags.
void WriteHeader(std::ofstream& out, std::uint8_t flags, std::uint32_t data_size) {
  const auto header = WriteStreamHeader({.magic = kStreamMagic,
                                         .data_size = data_size,
                                         .flags = static_cast<std::uint8_t>(flags | kFlagHasRate),
                                         .sample_rate = kRate});
  out.write(reinterpret_cast<const char*>(header.data()), kHeaderSize);
}

std::string WriteStream(const std::filesystem::path& path, std::uint8_t flags, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  WriteHeader(out, flags, static_cast<std::uint32_t>(data.size()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Stream errors persist, so this one check also covers a failed open or header.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

// An hour of 44.1 kHz compressed audio, written a block at a time.
std::string WriteHourStream(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  WriteHeader(out, kFlagCompressed, kHourStoredBytes);
  const Bytes block = SeededBytes(PcmStream::kReadAheadSize, 5);
  for (std::uint32_t left = kHourStoredBytes; left > 0;) {
    // The same block repeats, keeping memory small; the last write is cut to whatever is left.
    const std::uint32_t count = left < block.size() ? left : static_cast<std::uint32_t>(block.size());
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
    left -= count;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

}  // namespace

Fixture::Fixture() : files_(std::make_unique<FixtureFiles>()) {
  std::random_device entropy;
  // The random number keeps runs at the same time out of each other's folders.
  files_->folder = std::filesystem::temp_directory_path() / ("opxdec-bench-" + std::to_string(entropy()));
  std::filesystem::create_directories(files_->folder);
  FixtureFiles& f = *files_;
  f.random = SeededBytes(kRegionBytes, 1);
  f.signal = EncodedSignal(kRegionBytes);
  f.raw8_data = SeededBytes(kRawPlaySeconds * kRate, 2);
  f.raw16_data = SeededBytes(2 * kRawPlaySeconds * kRate, 3);
  // Two samples share a stored byte, so a second takes half as many bytes as the rate.
  f.compressed_data = SeededBytes(kCompressedPlaySeconds * kRate / 2, 4);
  f.raw8 = WriteStream(f.folder / "raw8.opd", 0, f.raw8_data);
  f.raw16 = WriteStream(f.folder / "raw16.opg", kFlag16Bit, f.raw16_data);
  f.compressed = WriteStream(f.folder / "compressed.opx", kFlagCompressed, f.compressed_data);
  f.hour = WriteHourStream(f.folder / "hour.opx");
}

Fixture::~Fixture() {
  // Taking an error code makes the removal report failure without throwing, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(files_->folder, ignored);
}

}  // namespace opx::bench
