// The three ways a stream file stores its samples, each described once: the
// header flags that choose it, what its bytes hold, the words the programs
// name it by and the extension its files are given. Also the sample rates a
// stream file can hold, for the programs that make them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/stream_header.h"

namespace opx {

// In the order of the flags' values, which is also the order of the
// extensions in the module's record.
enum class StreamEncodingKind { kRaw8, kRaw16, kCompressed };

struct StreamEncodingFacts {
  StreamEncodingKind kind;
  std::uint8_t flags;         // its bits of kFlag16Bit and kFlagCompressed
  std::uint32_t stored_bits;  // of one sample in the data
  const char* info_name;      // what `opxdec info` and the web page call it
  const char* format_name;    // the word `opxdec encode --format` takes
  const char* extension;      // of a file the encoder names itself
};

inline constexpr StreamEncodingFacts kStreamEncodings[] = {
    // A byte is one sample, unsigned, centred on 128.
    {StreamEncodingKind::kRaw8, 0, 8, "raw 8-bit", "raw8", ".opd"},
    // Two bytes are one sample, signed, little-endian.
    {StreamEncodingKind::kRaw16, kFlag16Bit, 16, "raw 16-bit", "raw16", ".opg"},
    // A byte is two 4-bit codes, the earlier in the high nibble; they decode
    // to 16-bit samples.
    {StreamEncodingKind::kCompressed, kFlagCompressed, 4, "4-bit compressed", "compressed", ".opx"},
};

constexpr const StreamEncodingFacts& FactsOf(StreamEncodingKind kind) {
  return kStreamEncodings[static_cast<int>(kind)];
}

// The encoding a header declares: the compressed flag wins over the 16-bit
// one, and other bits do not count.
constexpr const StreamEncodingFacts& FactsOf(const StreamHeader& header) {
  if ((header.flags & kFlagCompressed) != 0) return FactsOf(StreamEncodingKind::kCompressed);
  return FactsOf((header.flags & kFlag16Bit) != 0 ? StreamEncodingKind::kRaw16 : StreamEncodingKind::kRaw8);
}

// The encoding that `opxdec encode --format` names; the compressed one for a
// word that names none.
constexpr StreamEncodingKind EncodingKindNamed(std::string_view format_name) {
  for (const StreamEncodingFacts& facts : kStreamEncodings) {
    if (format_name == facts.format_name) return facts.kind;
  }
  return StreamEncodingKind::kCompressed;
}

// The data bytes of `samples` samples, a compressed stream's odd count
// padded to a whole byte. Whole bytes a sample or whole samples a byte, so
// that no product wraps before the count itself would.
constexpr std::uint64_t DataBytesOf(StreamEncodingKind kind, std::uint64_t samples) {
  const std::uint32_t bits = FactsOf(kind).stored_bits;
  return bits >= 8 ? samples * (bits / 8) : (samples + 8 / bits - 1) / (8 / bits);
}

// The whole samples in `data_bytes` bytes of data.
constexpr std::uint64_t SamplesIn(StreamEncodingKind kind, std::uint64_t data_bytes) {
  const std::uint32_t bits = FactsOf(kind).stored_bits;
  return bits >= 8 ? data_bytes / (bits / 8) : data_bytes * (8 / bits);
}

// The samples a header declares; a stream renders to the end of its data,
// which may hold more or fewer.
constexpr std::uint64_t DeclaredSamples(const StreamHeader& header) {
  return SamplesIn(FactsOf(header).kind, header.data_size);
}

// The header's rate field is 16 bits.
inline constexpr std::uint32_t kMaxSampleRate = 65535;

// Why audio at `sample_rate` cannot become a stream file; empty when it can.
std::string SampleRateRefusal(std::uint32_t sample_rate);

// Why data past 4 GiB cannot: the header counts its bytes in 32 bits.
inline constexpr const char* kTooLongForStream =
    "too long for a stream file, whose data size is a 32-bit count of bytes";

}  // namespace opx
