// The encoder's quality table: SNR of encode then decode against the input,
// for the greedy choice and each quality level, beside other encoders'
// decoded output, with the encoding speed. scripts/snr-table.sh runs it.
//
//   opx_encoder_quality signals DIR         writes the fixed signals as DIR/NAME.wav
//   opx_encoder_quality table [LABEL=DIR]... prints the table; each LABEL=DIR adds a
//                                           row from DIR/NAME.raw (16-bit little-endian
//                                           mono, the other encoder's decoded output)
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/encoder_signals.h"
#include "codec/decoder.h"
#include "codec/encoder.h"

namespace opx::bench {
namespace {

using Samples = std::vector<std::int16_t>;

// Appends the low `size` bytes of the value, least significant first, whatever the host's byte
// order: 16000 with size 4 becomes 80 3E 00 00. The size must not pass 4, since a shift by 32 or
// more is undefined.
void PutLe(std::vector<char>& bytes, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

bool WriteWav(const std::string& path, const Samples& samples) {
  const auto data_bytes = static_cast<std::uint32_t>(2 * samples.size());
  std::vector<char> bytes = {'R', 'I', 'F', 'F'};
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk, 8 of the data
  // chunk's header, then the samples.
  PutLe(bytes, 36 + data_bytes, 4);
  for (const char c : std::string("WAVEfmt ")) bytes.push_back(c);
  PutLe(bytes, 16, 4);
  PutLe(bytes, 1, 2);  // PCM
  PutLe(bytes, 1, 2);  // mono
  PutLe(bytes, kSignalRate, 4);
  // Bytes per second, then bytes per sample frame, then bits per sample; the three must agree with
  // the mono 16-bit data.
  PutLe(bytes, 2 * kSignalRate, 4);
  PutLe(bytes, 2, 2);
  PutLe(bytes, 16, 2);
  for (const char c : std::string("data")) bytes.push_back(c);
  PutLe(bytes, data_bytes, 4);
  for (const std::int16_t sample : samples) PutLe(bytes, static_cast<std::uint16_t>(sample), 2);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Replaces the samples with the file's contents. An odd last byte is dropped, and an empty file
// succeeds with no samples, which Snr then scores as silence.
bool ReadRaw(const std::string& path, Samples& samples) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  samples.resize(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The bytes are unsigned, so a low byte of 0x80 or more cannot spread its sign into the high
    // half: 18 FC gives 0xFC18, which is -1000.
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return true;
}

// Missing decoded samples count as silence, extra ones are ignored.
double Snr(const Samples& input, const Samples& decoded) {
  // Sums of energy over the input's length; the length cancels in the ratio. An input of 1000
  // decoded as 990 gives 1000000 against 100, or 40 dB, and all-silent output gives 0 dB.
  double signal = 0;
  double noise = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const double x = input[i];
    const double y = i < decoded.size() ? decoded[i] : 0.0;
    signal += x * x;
    noise += (x - y) * (x - y);
  }
  // An exact match has no noise to divide by and counts as infinite.
  return noise == 0 ? INFINITY : 10 * std::log10(signal / noise);
}

// Our decoder's output for the codes: what the file would play as.
Samples Decode(const std::vector<std::uint8_t>& codes) {
  // The encoder's codes come one per element; storage packs two in a byte, the earlier in the high
  // half, so 3 then 10 become 0x3A. A code without a partner is left out.
  std::vector<std::uint8_t> stored(codes.size() / 2);
  for (std::size_t i = 0; i < stored.size(); ++i)
    stored[i] = static_cast<std::uint8_t>(codes[2 * i] << 4 | codes[2 * i + 1]);
  // Each stored byte decodes to two 16-bit samples, hence four bytes of output.
  std::vector<std::uint8_t> out(4 * stored.size());
  DecoderState state;
  state.Decode(out.data(), stored.data(), static_cast<std::uint32_t>(stored.size()));
  Samples samples(2 * stored.size());
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(out[2 * i] | out[2 * i + 1] << 8);
  return samples;
}

// One line of the table. The ratios stand in the order of the signals, which is also the order of
// the columns.
struct Row {
  std::string label;
  std::vector<double> snr;
  double speed = 0;  // times real time; 0 when not measured
};

Row MeasureQuality(int quality, const std::vector<Signal>& signals) {
  Row row{
      quality == kMinQuality ? "greedy (quality 0)" : "search, quality " + std::to_string(quality), {}, 0};
  double seconds = 0;
  double audio = 0;
  for (const Signal& signal : signals) {
    // A new encoder for each signal keeps one signal's ending state from affecting the next.
    Encoder encoder(OptionsForQuality(quality));
    EncodedRun run;
    const auto start = std::chrono::steady_clock::now();
    encoder.Encode(signal.samples, run);
    // Finish belongs to the encoding, so it is timed too, and it runs before the codes are read.
    // Decoding and scoring stay outside the clock.
    encoder.Finish(run);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    audio += static_cast<double>(signal.samples.size()) / kSignalRate;
    row.snr.push_back(Snr(signal.samples, Decode(run.codes)));
  }
  // One figure over all the signals together: 20 s of audio encoded in 0.5 s is 40 times real
  // time.
  row.speed = audio / seconds;
  return row;
}

// Gathers every row before printing, so a bad argument or unreadable file leaves standard output
// empty. Returns 2 for a malformed argument and 1 for a file that cannot be read.
int PrintTable(const std::vector<Signal>& signals, int argc, char** argv) {
  std::vector<Row> rows;
  for (int quality = kMinQuality; quality <= kMaxQuality; ++quality)
    rows.push_back(MeasureQuality(quality, signals));
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    // The first equals sign splits the argument, so the folder may contain others but the label
    // may not.
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "opx_encoder_quality: %s: expected LABEL=DIR\n", argument.c_str());
      return 2;
    }
    Row row{argument.substr(0, equals), {}, 0};
    for (const Signal& signal : signals) {
      const std::string path = argument.substr(equals + 1) + "/" + signal.name + ".raw";
      Samples decoded;
      if (!ReadRaw(path, decoded)) {
        std::fprintf(stderr, "opx_encoder_quality: %s: cannot read\n", path.c_str());
        return 1;
      }
      row.snr.push_back(Snr(signal.samples, decoded));
    }
    rows.push_back(row);
  }

  std::printf("| encoder |");
  for (const Signal& signal : signals) std::printf(" %s |", signal.description.c_str());
  std::printf(" speed (x real time) |\n|---|");
  for (std::size_t i = 0; i < signals.size(); ++i) std::printf("---:|");
  std::printf("---:|\n");
  for (const Row& row : rows) {
    std::printf("| %s |", row.label.c_str());
    for (const double snr : row.snr) std::printf(" %.2f |", snr);
    if (row.speed > 0) {
      // Whole numbers from 10 up, one decimal below: 42.3 prints as 42, and 3.21 as 3.2.
      std::printf(row.speed >= 10 ? " %.0f |\n" : " %.1f |\n", row.speed);
    } else {
      std::printf(" |\n");
    }
  }
  // The length is read from the first signal and stands for all, so the list must not be empty and
  // the signals must be equally long.
  std::printf("\nSNR in dB of the decoded output against the input; %u Hz mono, %zu signals of %.0f s.\n",
              kSignalRate, signals.size(), static_cast<double>(signals[0].samples.size()) / kSignalRate);
  return 0;
}

// Stops at the first file that fails, leaving the earlier ones in place. The folder must already
// exist.
int WriteSignals(const std::vector<Signal>& signals, const std::string& folder) {
  for (const Signal& signal : signals) {
    const std::string path = folder + "/" + signal.name + ".wav";
    if (!WriteWav(path, signal.samples)) {
      std::fprintf(stderr, "opx_encoder_quality: %s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace
}  // namespace opx::bench

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  const auto signals = opx::bench::EncoderSignals();
  if (mode == "signals" && argc == 3) return opx::bench::WriteSignals(signals, argv[2]);
  if (mode == "table") return opx::bench::PrintTable(signals, argc, argv);
  std::fprintf(stderr, "usage: opx_encoder_quality signals DIR | table [LABEL=DIR]...\n");
  return 2;
}
