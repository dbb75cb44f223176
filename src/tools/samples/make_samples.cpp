// Writes the bundled sample files into a folder: opxdec_make_samples DIR.
// The files depend on nothing but this program, so running it again must
// reproduce the committed samples byte for byte.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "audio/stream_encoder.h"
#include "stream/stream_header.h"
#include "tools/samples/sample_signals.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using opx::StreamEncodingKind;

struct Sample {
  const char* name;
  StreamEncodingKind encoding;
  std::uint32_t sample_rate;
  bool rate_in_header;  // without it the stream plays at the default rate
  std::uint32_t duration_ms;
  std::vector<std::int16_t> (*signal)(std::uint32_t sample_rate, std::uint32_t count);
};

constexpr Sample kSamples[] = {
    {"chord-8k.opd", StreamEncodingKind::kRaw8, 8000, true, 2000, opx::tool::Chord},
    {"sweep-11k.opg", StreamEncodingKind::kRaw16, 11025, true, 1500, opx::tool::Sweep},
    {"speech-16k.opx", StreamEncodingKind::kCompressed, opx::kDefaultSampleRate, false, 3000,
     opx::tool::Speech},
    {"sweep-22k.opx", StreamEncodingKind::kCompressed, 22050, true, 2000, opx::tool::Sweep},
    {"chord-44k.opx", StreamEncodingKind::kCompressed, 44100, true, 1500, opx::tool::Chord},
};

Bytes StreamFile(const Sample& sample) {
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::uint64_t{sample.sample_rate} * sample.duration_ms / 1000);
  const std::vector<std::int16_t> signal = sample.signal(sample.sample_rate, count);
  Bytes data;
  opx::tool::StreamEncoder encoding(sample.encoding, opx::kDefaultQuality);
  encoding.Add(signal, data);
  encoding.Finish(data);

  opx::StreamHeader header =
      opx::tool::StreamHeaderFor(sample.encoding, static_cast<std::uint16_t>(sample.sample_rate),
                                 static_cast<std::uint32_t>(data.size()));
  if (!sample.rate_in_header) {
    // A file that relies on the default rate has neither the flag nor the field.
    header.flags = static_cast<std::uint8_t>(header.flags & ~opx::kFlagHasRate);
    header.sample_rate = 0;
  }
  const auto header_bytes = opx::WriteStreamHeader(header);
  Bytes file(header_bytes.begin(), header_bytes.end());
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "opxdec_make_samples: %s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
