// Writes the bundled sample files into a folder: opxdec_make_samples DIR.
// The files depend on nothing but this program, so running it again must
// reproduce the committed samples byte for byte.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "stream/stream_header.h"
#include "tools/sample_signals.h"
#include "tools/stream_encoding.h"

namespace {

using opx::kHeaderSize;
using Bytes = std::vector<std::uint8_t>;
enum class Encoding { kRaw8, kRaw16, kCompressed };

// One row describes a whole file: its name, how it is stored, and the signal function that fills
// it. The rate is used to generate the signal even when the header leaves it out, so a row with
// rate_in_header false must use the default rate or the stream would play at the wrong speed.
struct Sample {
  const char* name;
  Encoding encoding;
  std::uint32_t sample_rate;
  bool rate_in_header;  // without it the stream plays at the default rate
  std::uint32_t duration_ms;
  std::vector<std::int16_t> (*signal)(std::uint32_t sample_rate, std::uint32_t count);
};

constexpr Sample kSamples[] = {
    {"chord-8k.opd", Encoding::kRaw8, 8000, true, 2000, opx::tool::Chord},
    {"sweep-11k.opg", Encoding::kRaw16, 11025, true, 1500, opx::tool::Sweep},
    {"speech-16k.opx", Encoding::kCompressed, opx::kDefaultSampleRate, false, 3000, opx::tool::Speech},
    {"sweep-22k.opx", Encoding::kCompressed, 22050, true, 2000, opx::tool::Sweep},
    {"chord-44k.opx", Encoding::kCompressed, 44100, true, 1500, opx::tool::Chord},
};

// Overwrites bytes in place, lowest first, so the vector must already reach offset + size. Bits
// above the chosen size are dropped: 22050 (0x5622) in 2 bytes is stored as 22 56.
void StoreLe(Bytes& bytes, std::size_t offset, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes SampleData(const Sample& sample) {
  // The 64-bit product keeps long durations from wrapping, which at 44100 Hz would begin near 97
  // seconds. The division rounds down: 11025 Hz for 1500 ms gives 16537 samples.
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::uint64_t{sample.sample_rate} * sample.duration_ms / 1000);
  const std::vector<std::int16_t> signal = sample.signal(sample.sample_rate, count);
  Bytes data;
  switch (sample.encoding) {
    case Encoding::kRaw8:
      // Unsigned, centred on 128, rounded to the nearest level.
      for (const std::int16_t value : signal) {
        // Adding 32768 moves the range to start at 0 and 128 is half a level, so -32768 becomes 0
        // and 0 becomes 128. From 32640 up the result is 256, which would wrap to 0 in a byte
        // without the cap.
        const int level = (value + 32768 + 128) >> 8;
        data.push_back(static_cast<std::uint8_t>(level > 255 ? 255 : level));
      }
      break;
    case Encoding::kRaw16:
      for (const std::int16_t value : signal) {
        const auto bits = static_cast<std::uint16_t>(value);
        data.push_back(static_cast<std::uint8_t>(bits));
        data.push_back(static_cast<std::uint8_t>(bits >> 8));
      }
      break;
    case Encoding::kCompressed: {
      opx::tool::StreamEncoding encoding(opx::tool::StreamEncodingKind::kCompressed, opx::kDefaultQuality);
      encoding.Add(signal, data);
      encoding.Finish(data);
      break;
    }
  }
  return data;
}

Bytes StreamFile(const Sample& sample) {
  const Bytes data = SampleData(sample);
  // Zero-filled to full size first, since StoreLe needs the room and fields not set below, such as
  // an omitted rate, must read as zero.
  Bytes file(kHeaderSize, 0);
  StoreLe(file, 0, opx::kStreamMagic, 4);
  // The length counts stored bytes, not samples: 16537 samples of 16 bits give 33074.
  StoreLe(file, 4, static_cast<std::uint32_t>(data.size()), 4);
  std::uint8_t flags = sample.encoding == Encoding::kCompressed ? opx::kFlagCompressed
                       : sample.encoding == Encoding::kRaw16    ? opx::kFlag16Bit
                                                                : 0;
  if (sample.rate_in_header) {
    flags |= opx::kFlagHasRate;
    // The field has two bytes, so a rate in the header can be at most 65535.
    StoreLe(file, 10, sample.sample_rate, 2);
  }
  file[9] = flags;
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: opxdec_make_samples DIR\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (const Sample& sample : kSamples) {
    const std::string path = folder + "/" + sample.name;
    const Bytes file = StreamFile(sample);
    // Truncation replaces an older sample completely, but the folder itself must exist, as opening
    // a stream does not create it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Closing flushes what is still buffered, so a failure such as a full disk may show only after
    // it; the check has to follow.
    out.close();
    if (!out) {
      std::fprintf(stderr, "opxdec_make_samples: %s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
