// encoder_reference QUALITY IN OUT: encodes the 16-bit little-endian mono
// samples of IN with the encoder at QUALITY and writes, in the same form, the
// samples the encoder predicts the decoder will make of its codes. The
// encoder's command-line tests hold what a player decodes to these.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec/encoder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: encoder_reference QUALITY IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);

  opx::Encoder encoder(opx::OptionsForQuality(std::atoi(argv[1])));
  opx::EncodedRun run;
  encoder.Encode(samples, run);
  encoder.Finish(run);

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  for (const std::int16_t sample : run.predicted) {
    const auto bits = static_cast<std::uint16_t>(sample);
    out.put(static_cast<char>(bits & 0xFF)).put(static_cast<char>(bits >> 8));
  }
  return in.bad() || !out ? 1 : 0;
}
