/*
 * Builds a fixed-size header for integer PCM, as plain RIFF or, when the sizes outgrow 32 bits, as
 * RF64. Both forms have the same length, because the RIFF form fills the place of the ds64 chunk
 * with a JUNK chunk of equal size. A header can therefore be replaced by the other form without
 * moving the data behind it. The streaming variant is the RIFF form with its sizes overwritten.
 */
#include "audio/wav_header.h"

#include <cstring>

namespace opx::tool {
namespace {

// Bytes of the header that follow the RIFF size field, before the data.
constexpr std::uint64_t kHeaderAfterRiffSize = kWavHeaderSize - 8;
// Three 64-bit values and the 32-bit table length: 8 + 8 + 8 + 4.
constexpr std::uint32_t kReservedChunkSize = 28;  // what a ds64 chunk without a table needs
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFFu;

// Writes fields one after another, little-endian, with no bounds check, so the fields
// MakeWavHeader emits must fit the array. They come to 12 + 36 + 24 + 8 = 80 bytes in either form.
class HeaderBuilder {
 public:
  explicit HeaderBuilder(WavHeaderBytes& bytes) : bytes_(bytes) {}

  // A four-letter literal has five characters with its terminator, which is not copied.
  void Tag(const char (&tag)[5]) { Raw(tag, 4); }
  void U16(std::uint32_t value) {
    for (int shift = 0; shift < 16; shift += 8) Byte(value >> shift);
  }
  void U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) Byte(value >> shift);
  }
  void U64(std::uint64_t value) {
    U32(static_cast<std::uint32_t>(value));
    U32(static_cast<std::uint32_t>(value >> 32));
  }
  void Zeros(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) Byte(0);
  }

 private:
  void Byte(std::uint32_t value) { bytes_[position_++] = static_cast<std::uint8_t>(value); }
  void Raw(const char* data, std::size_t count) {
    std::memcpy(bytes_.data() + position_, data, count);
    position_ += count;
  }

  WavHeaderBytes& bytes_;
  std::size_t position_ = 0;
};

}  // namespace

bool NeedsRf64(std::uint64_t data_bytes) {
  // The test is on the whole RIFF size, so data slightly below 4 GiB already needs RF64 once the
  // header and padding are added.
  return kHeaderAfterRiffSize + data_bytes + WavPadding(data_bytes) > 0xFFFFFFFFu;
}

WavHeaderBytes MakeStreamingWavHeader(const PcmFormat& format) {
  WavHeaderBytes bytes = MakeWavHeader(format, 0);
  constexpr std::size_t kRiffSizeOffset = 4;
  constexpr std::size_t kDataSizeOffset = kWavHeaderSize - 4;
  // The length is not known yet when streaming, so both size fields are set to all ones. The JUNK
  // chunk stays, as a data size of 0 selects the RIFF form.
  for (const std::size_t offset : {kRiffSizeOffset, kDataSizeOffset}) {
    for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = 0xFF;
  }
  return bytes;
}

WavHeaderBytes MakeWavHeader(const PcmFormat& format, std::uint64_t data_bytes) {
  // Padding counts towards the RIFF size but not towards the data chunk's own size.
  const std::uint64_t riff_size = kHeaderAfterRiffSize + data_bytes + WavPadding(data_bytes);
  const bool rf64 = NeedsRf64(data_bytes);
  const std::uint32_t frame_bytes = format.frame_bytes();

  WavHeaderBytes bytes{};
  HeaderBuilder out(bytes);
  out.Tag(rf64 ? "RF64" : "RIFF");
  // In RF64 this field and the data size hold all ones, and the real values stand in the ds64
  // chunk.
  out.U32(rf64 ? kSizeInDs64 : static_cast<std::uint32_t>(riff_size));
  out.Tag("WAVE");
  if (rf64) {
    out.Tag("ds64");
    out.U32(kReservedChunkSize);
    out.U64(riff_size);
    out.U64(data_bytes);
    // The number of frames; a format with empty frames gets 0 instead of a division by zero.
    out.U64(frame_bytes == 0 ? 0 : data_bytes / frame_bytes);
    out.U32(0);  // no table of other chunk sizes
  } else {
    out.Tag("JUNK");
    out.U32(kReservedChunkSize);
    out.Zeros(kReservedChunkSize);
  }
  out.Tag("fmt ");
  out.U32(16);
  out.U16(1);  // integer PCM
  out.U16(format.channels);
  out.U32(format.sample_rate);
  // Bytes per second: 48000 Hz with 2-byte frames gives 96000.
  out.U32(format.sample_rate * frame_bytes);
  out.U16(frame_bytes);
  out.U16(format.bits_per_sample);
  out.Tag("data");
  out.U32(rf64 ? kSizeInDs64 : static_cast<std::uint32_t>(data_bytes));
  return bytes;
}

}  // namespace opx::tool
