/*
 * Parses the header of a RIFF or RF64 file and decodes its sample data to doubles, integer full
 * scale becoming -1 to just under 1. Open rewinds the source and runs ReadHeader, which walks the
 * chunks, passes the format chunk to TakeFormat and leaves the source at the first data byte. Read
 * continues from wherever the source stands and does not seek, so nothing else may move it between
 * calls. The value width and encoding that TakeFormat sets decide both the frame count and how
 * Read decodes.
 */
#include "audio/wav_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "stream/stream_header.h"

namespace opx::tool {
namespace {

// The float whose bits these are. A copy rather than std::bit_cast, which the
// C++ library of the web build's toolchain lacks.
template <class Value, class Bits>
Value ValueOfBits(Bits bits) {
  static_assert(sizeof(Value) == sizeof(Bits));
  Value value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

constexpr std::uint32_t kFormatPcm = 0x0001;
constexpr std::uint32_t kFormatFloat = 0x0003;
constexpr std::uint32_t kFormatExtensible = 0xFFFE;
// An extensible format's subformat is a GUID whose first two bytes hold the
// plain format code; these are its other fourteen.
constexpr std::uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// More than any format chunk holds; the rest of a longer one is skipped.
constexpr std::size_t kMaxFormatBytes = 64;
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFFu;

std::uint64_t LoadLe64(const std::uint8_t* bytes) {
  // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return std::uint64_t{LoadLe32(bytes)} | std::uint64_t{LoadLe32(bytes + 4)} << 32;
}

std::string Hex16(std::uint32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
  return text;
}

}  // namespace

std::unique_ptr<WavReader> WavReader::Open(ByteSource& source, std::string& error) {
  // The constructor is private, so std::make_unique cannot reach it; nothrow turns a failed
  // allocation into an error message.
  std::unique_ptr<WavReader> reader(new (std::nothrow) WavReader(source));
  if (!reader) {
    error = "not enough memory";
    return nullptr;
  }
  if (!source.Seek(0)) {
    error = "cannot read: the input cannot go back to its start";
    return nullptr;
  }
  // A source that cannot tell its size ends where its reads do.
  if (!reader->ReadHeader(source.Size(), error)) return nullptr;
  return reader;
}

// One Read may return fewer bytes than asked, so this loops until `count` is met; a Read of 0
// bytes ends it with false, with the bytes so far already stored.
bool WavReader::ReadExactly(void* destination, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(destination);
  while (count > 0) {
    const auto asked = static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX));
    const std::uint32_t got = source_.Read(bytes, asked);
    if (got == 0) return false;
    bytes += got;
    count -= got;
  }
  return true;
}

bool WavReader::ReadHeader(std::uint64_t file_size, std::string& error) {
  std::uint8_t riff[12];
  // The RIFF size in bytes 4 to 7 is not checked, so a streamed header with a placeholder there
  // still opens.
  if (!ReadExactly(riff, sizeof riff) || std::memcmp(riff + 8, "WAVE", 4) != 0 ||
      (std::memcmp(riff, "RIFF", 4) != 0 && std::memcmp(riff, "RF64", 4) != 0)) {
    error = "not a WAV file";
    return false;
  }
  // RF64, the form past 4 GiB, gives 0xFFFFFFFF for sizes that do not fit
  // and the data chunk's true size in a ds64 chunk that comes first.
  const bool rf64 = std::memcmp(riff, "RF64", 4) == 0;
  std::optional<std::uint64_t> ds64_data_size;
  if (rf64) {
    // The chunk's 8-byte header and its first two 64-bit fields, of which the second is the data
    // size. The loop below starts at offset 12, meets this chunk again and steps over it whole.
    std::uint8_t ds64[8 + 16];
    if (!ReadExactly(ds64, sizeof ds64) || std::memcmp(ds64, "ds64", 4) != 0 || LoadLe32(ds64 + 4) < 16) {
      error = "an RF64 file without its ds64 chunk";
      return false;
    }
    ds64_data_size = LoadLe64(ds64 + 8 + 8);
  }
  bool have_format = false;
  bool have_data = false;
  std::uint64_t data_offset = 0;
  std::uint64_t data_size = 0;
  // Chunks may come in any order; each is padded to an even size.
  for (std::uint64_t offset = 12; offset + 8 <= file_size && !(have_format && have_data);) {
    std::uint8_t chunk_header[8];
    // A failure here only ends the walk; the checks after the loop then report which chunk was not
    // found.
    if (!source_.Seek(offset) || !ReadExactly(chunk_header, 8)) break;
    std::uint64_t size = LoadLe32(chunk_header + 4);
    const std::uint64_t body = offset + 8;
    if (ds64_data_size && size == kSizeInDs64 && std::memcmp(chunk_header, "data", 4) == 0)
      size = *ds64_data_size;
    if (std::memcmp(chunk_header, "fmt ", 4) == 0 && !have_format) {
      std::vector<std::uint8_t> format(
          static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxFormatBytes)));
      if (!ReadExactly(format.data(), format.size())) break;
      if (!TakeFormat(format, error)) return false;
      have_format = true;
    } else if (std::memcmp(chunk_header, "data", 4) == 0 && !have_data) {
      data_offset = body;
      // The loop condition keeps `body` within the file, so the subtraction cannot wrap. A size of
      // 0xFFFFFFFF with the body at 80 in a 1000-byte file becomes 920.
      data_size = std::min(size, file_size - body);
      have_data = true;
    }
    offset = body + size + (size & 1);
  }
  if (!have_format) {
    error = "a WAV file without a format chunk";
    return false;
  }
  if (!have_data) {
    error = "a WAV file without a data chunk";
    return false;
  }
  // TakeFormat has refused 0 channels and 0 bits, so the divisor is at least 1. The division drops
  // a partial last frame: 922 bytes of 4-byte frames give 230.
  frames_left_ = data_size / (std::uint64_t{properties_.channels} * bytes_per_value_);
  properties_.frames = frames_left_;
  // The walk may have ended elsewhere, for example at a format chunk that follows the data.
  if (!source_.Seek(data_offset)) {
    error = "cannot read: the input cannot go to its data";
    return false;
  }
  return true;
}

bool WavReader::TakeFormat(const std::vector<std::uint8_t>& chunk, std::string& error) {
  if (chunk.size() < 16) {
    error = "a WAV format chunk shorter than 16 bytes";
    return false;
  }
  std::uint32_t tag = LoadLe16(chunk.data());
  const std::uint32_t channels = LoadLe16(chunk.data() + 2);
  const std::uint32_t block_align = LoadLe16(chunk.data() + 12);
  const std::uint32_t bits = LoadLe16(chunk.data() + 14);
  if (tag == kFormatExtensible) {
    // The subformat GUID fills bytes 24 to 39: the format code, then the 14-byte tail.
    if (chunk.size() < 40 || std::memcmp(chunk.data() + 26, kSubformatTail, sizeof kSubformatTail) != 0) {
      error = "a WAVE_FORMAT_EXTENSIBLE file with a subformat this build does not read";
      return false;
    }
    tag = LoadLe16(chunk.data() + 24);
  }
  if (tag == kFormatPcm && bits >= 1 && bits <= 32) {
    // Rounded up to whole bytes: 12 bits take 2, 20 bits take 3.
    bytes_per_value_ = (bits + 7) / 8;
    encoding_ = bytes_per_value_ == 1 ? Encoding::kUnsigned8 : Encoding::kSignedInteger;
  } else if (tag == kFormatFloat && (bits == 32 || bits == 64)) {
    bytes_per_value_ = bits / 8;
    encoding_ = Encoding::kFloat;
  } else {
    error = "a WAV encoding this build does not read (format " + Hex16(tag) + ", " + std::to_string(bits) +
            " bits)";
    return false;
  }
  // Values must be packed with no spare bytes: stereo 24-bit needs a block of 6, and one of 8 is
  // refused.
  if (channels == 0 || block_align != channels * bytes_per_value_) {
    error = "a WAV format chunk whose block size (" + std::to_string(block_align) + ") does not fit " +
            std::to_string(channels) + " channels of " + std::to_string(bits) + " bits";
    return false;
  }
  properties_.channels = channels;
  properties_.sample_rate = LoadLe32(chunk.data() + 4);
  return true;
}

// `samples` needs room for frames times channels values, stored interleaved as in the file.
// Returns 0 once no frames are left.
std::size_t WavReader::Read(double* samples, std::size_t frames, std::string&) {
  const std::size_t frame_bytes = std::size_t{properties_.channels} * bytes_per_value_;
  std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, frames_left_));
  buffer_.resize(count * frame_bytes);
  std::size_t read = 0;
  while (read < buffer_.size()) {
    const auto asked = static_cast<std::uint32_t>(std::min<std::size_t>(buffer_.size() - read, UINT32_MAX));
    const std::uint32_t got = source_.Read(buffer_.data() + read, asked);
    if (got == 0) break;
    read += got;
  }
  if (read < buffer_.size()) {
    count = read / frame_bytes;  // the file shrank since it was opened
    // The subtraction below then leaves 0, so later calls return 0 without reading.
    frames_left_ = count;
  }
  frames_left_ -= count;
  const std::size_t values = count * properties_.channels;
  const std::uint8_t* bytes = buffer_.data();
  for (std::size_t i = 0; i < values; ++i, bytes += bytes_per_value_) {
    switch (encoding_) {
      case Encoding::kUnsigned8:
        // Unsigned with its midpoint at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
        samples[i] = (bytes[0] - 128) / 128.0;
        break;
      case Encoding::kSignedInteger: {
        // Left-justified in 32 bits, so every width shares one full scale.
        std::uint32_t word = 0;
        // For 2-byte values the shifts are 16 and 24, so the bytes 00 40 make 0x40000000, which is
        // 0.5 after the division.
        for (std::uint32_t b = 0; b < bytes_per_value_; ++b)
          word |= std::uint32_t{bytes[b]} << (8 * (4 - bytes_per_value_ + b));
        samples[i] = static_cast<std::int32_t>(word) / 2147483648.0;
        break;
      }
      case Encoding::kFloat:
        // Floats are neither scaled nor clamped, so values beyond full scale reach the caller as
        // stored.
        samples[i] = bytes_per_value_ == 4 ? double{ValueOfBits<float>(LoadLe32(bytes))}
                                           : ValueOfBits<double>(LoadLe64(bytes));
        break;
    }
  }
  return count;
}

}  // namespace opx::tool
