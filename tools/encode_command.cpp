// opxdec encode: makes stream files from audio files, mixed down to one
// channel, at the input's sample rate: 4-bit compressed by the encoder's
// search, or raw 16-bit or 8-bit samples.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "stream/stream_header.h"
#include "tools/audio_input.h"
#include "tools/batch.h"
#include "tools/commands.h"
#include "tools/diagnostics.h"
#include "tools/file_name.h"
#include "tools/interrupt.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/stream_encoding.h"
#include "tools/stream_file_facts.h"

namespace opx::tool {
namespace {

// The header's rate field is 16 bits.
constexpr std::uint32_t kMaxSampleRate = 65535;
// Values (frames times channels) read from the input at a time.
constexpr std::size_t kBlockValues = 1 << 16;
// Inputs at least this long get a progress bar even when encoded alone.
constexpr std::uint64_t kLongInputSeconds = 10;

// CLI11 writes the parsed values into these fields, apart from kind, which the command's callback
// derives from format. OutputPath and Conversion read kind, so it must be set before RunEncode.
struct EncodeOptions {
  std::string output;
  std::string format = "compressed";
  StreamEncodingKind kind = StreamEncodingKind::kCompressed;  // from format
  int quality = kDefaultQuality;
  bool force = false;
  bool verbose = false;
  std::vector<std::string> files;
};

// kRaw8 breaks out to the last return, so that the function ends in a return whatever value it is
// given.
const char* Extension(StreamEncodingKind kind) {
  switch (kind) {
    case StreamEncodingKind::kCompressed:
      return ".opx";
    case StreamEncodingKind::kRaw16:
      return ".opg";
    case StreamEncodingKind::kRaw8:
      break;
  }
  return ".opd";
}

// Without -o only the last extension is swapped: with raw16, a.b.wav becomes a.b.opg, and a name
// without an extension gains one.
std::string OutputPath(const EncodeOptions& options, const std::string& input) {
  if (!options.output.empty()) return options.output;
  std::filesystem::path path = PathOfName(input);
  path.replace_extension(Extension(options.kind));
  return NameOfPath(path);
}

// The ratio is of energies, hence the factor of ten: 1000000 against 100 gives 40.00 dB. Zeros are
// handled first, since they would mean a division by zero or the logarithm of zero.
std::string SnrText(std::uint64_t energy, std::uint64_t error) {
  if (error == 0) return "exact";
  if (energy == 0) return "silent input, error " + std::to_string(error);
  // Two 64-bit values keep the result within about 193 dB either way, so the text needs at most 14
  // characters.
  char text[32];
  std::snprintf(text, sizeof text, "SNR %.2f dB",
                10 * std::log10(static_cast<double>(energy) / static_cast<double>(error)));
  return text;
}

// Converts one input and serves for one Run only: the encoder's state and the byte count build up
// as blocks pass through and are not reset.
class Conversion {
 public:
  Conversion(const EncodeOptions& options, const std::string& input, std::string output)
      : options_(options), input_(input), output_path_(std::move(output)) {}

  // Writes a blank header, then the data, then the real header over the blank one, and commits
  // last. A return before the commit leaves the output to OutputFile's destructor, which removes
  // the temporary file.
  FileOutcome Run(Progress& progress, std::uint32_t index, std::uint32_t count) {
    // Tested before anything is opened or created: with --force, the commit would replace the
    // input itself.
    if (SameExistingFile(input_, output_path_)) return InputFailure(kOwnOutputError);
    std::string error;
    const std::unique_ptr<AudioReader> reader = OpenAudioFile(input_, error);
    if (!reader) return InputFailure(error);
    const AudioProperties& properties = reader->properties();
    // Makes the later cast of the rate to 16 bits lossless: 65535 passes, 96000 is refused. Coming
    // before Create, a refusal leaves no output behind.
    if (properties.sample_rate < kMinSampleRate || properties.sample_rate > kMaxSampleRate) {
      return InputFailure("a sample rate of " + std::to_string(properties.sample_rate) +
                          " Hz, outside what a stream file holds (" + std::to_string(kMinSampleRate) +
                          " to " + std::to_string(kMaxSampleRate) + " Hz)");
    }
    OutputFile output;
    if (!output.Create(output_path_, options_.force, error)) return OutputFailure(error);
    // Holds the header's place, since the data size is known only after encoding. The final header
    // has the same length, so rewriting it touches no data.
    const auto placeholder = MakeStreamHeader(options_.kind, 0, 0);
    if (!output.Write(placeholder.data(), placeholder.size(), error)) return OutputFailure(error);

    // Alone, a 44100 Hz input gets a bar from 441000 frames on; in a batch, any input with a frame
    // count above zero does.
    if (properties.frames > 0 &&
        (count > 1 || properties.frames >= kLongInputSeconds * properties.sample_rate))
      progress.Start(input_, index, count, properties.frames);
    const FileOutcome outcome = Encode(*reader, output, progress);
    // Comes before the outcome is tested, so that progress also ends after a failure or an
    // interruption.
    progress.Finish();
    if (outcome != FileOutcome::kDone) return outcome;

    const auto header = MakeStreamHeader(options_.kind, static_cast<std::uint16_t>(properties.sample_rate),
                                         static_cast<std::uint32_t>(data_bytes_));
    // The order matters: a failed rewrite skips Commit, so a file with the blank header never
    // takes the final name.
    if (!output.RewriteStart(header.data(), header.size(), error) || !output.Commit(error))
      return OutputFailure(error);
    if (options_.verbose) Report(header, properties);
    return FileOutcome::kDone;
  }

 private:
  // Passes the input through in blocks, so memory use does not grow with its length; data_bytes_
  // carries the total back to Run for the header.
  FileOutcome Encode(AudioReader& reader, OutputFile& output, Progress& progress) {
    const std::uint32_t channels = reader.properties().channels;
    // Counts frames, not values: 32768 for stereo, 10922 for six channels. The minimum of 1 keeps
    // a huge channel count from giving an empty block.
    const std::size_t block = std::max<std::size_t>(1, kBlockValues / channels);
    std::vector<double> frames(block * channels);
    std::vector<std::int16_t> mono(block);
    std::vector<std::uint8_t> data;
    std::uint64_t done = 0;
    std::string error;
    for (;;) {
      // Polled once a block, so an interruption takes effect after at most one more block of work.
      if (Interrupted()) return FileOutcome::kInterrupted;
      const std::size_t read = reader.Read(frames.data(), block, error);
      // Zero means either the end or a failure, and only the error text tells them apart; it is
      // still empty here unless Read has set it.
      if (read == 0) {
        if (!error.empty()) return InputFailure(error);
        break;
      }
      MixToMono(frames.data(), read, channels, mono.data());
      encoding_.Add(std::span(mono.data(), read), data);
      if (!WriteData(output, data, error)) return OutputFailure(error);
      done += read;
      progress.Update(done);
    }
    // Whatever Finish puts in data counts towards the header's size too, so it goes through
    // WriteData like the blocks.
    encoding_.Finish(data);
    if (!WriteData(output, data, error)) return OutputFailure(error);
    return FileOutcome::kDone;
  }

  // Adds to the total before writing, so that data beyond the limit is refused rather than
  // written. A total of 4294967295 bytes still passes, which keeps Run's cast to 32 bits lossless.
  bool WriteData(OutputFile& output, std::vector<std::uint8_t>& data, std::string& error) {
    data_bytes_ += data.size();
    if (data_bytes_ > UINT32_MAX) {
      error = "too long for a stream file, whose data size is a 32-bit count of bytes";
      return false;
    }
    const bool written = output.Write(data.data(), data.size(), error);
    // Emptied so that the next call does not count and write the same bytes again.
    data.clear();
    return written;
  }

  void Report(const std::array<std::uint8_t, kHeaderSize>& header, const AudioProperties& properties) const {
    // Read back from the finished header, so that the printed format is the one the file declares.
    std::uint8_t bytes[kHeaderSize];
    std::copy(header.begin(), header.end(), bytes);
    const StreamHeader parsed = StreamHeader::Parse(bytes);
    // Four-bit samples lie two to a byte: 1000 data bytes are 2000 samples compressed, 500 in
    // raw16 and 1000 in raw8.
    const std::uint64_t samples = parsed.compressed()              ? 2 * data_bytes_
                                  : parsed.bits_per_sample() == 16 ? data_bytes_ / 2
                                                                   : data_bytes_;
    std::printf("%s -> %s: %s, %u Hz, %llu samples from %u channel%s, %s\n", input_.c_str(),
                output_path_.c_str(), EncodingName(parsed), properties.sample_rate,
                static_cast<unsigned long long>(samples), properties.channels,
                properties.channels == 1 ? "" : "s",
                SnrText(encoding_.input_energy(), encoding_.squared_error()).c_str());
  }

  // The two failure helpers differ in the path they name; both return kFailed, so a caller can
  // report and leave in one statement.
  FileOutcome InputFailure(const std::string& error) {
    ReportFileError(input_, error);
    return FileOutcome::kFailed;
  }
  FileOutcome OutputFailure(const std::string& error) {
    ReportFileError(output_path_, error);
    return FileOutcome::kFailed;
  }

  // Held by reference, as is the input name: both must outlive the Conversion.
  const EncodeOptions& options_;
  const std::string& input_;
  std::string output_path_;
  // Initialized from options_, so it must stay declared after it: members are initialized in
  // declaration order.
  StreamEncoding encoding_{options_.kind, options_.quality};
  std::uint64_t data_bytes_ = 0;
};

int RunEncode(const EncodeOptions& options) {
  // Every input would otherwise get the same output path from OutputPath.
  if (!options.output.empty() && options.files.size() > 1) {
    return ReportUsageError("encode: -o takes one input file");
  }
  // Matches the bare dash only; "./-" still names a file.
  if (options.output == "-") {
    return ReportUsageError(
        "encode: a stream cannot go to standard output (its header needs the data's size)");
  }
  return ConvertEach(options.files, [&](const std::string& input, Progress& progress, std::uint32_t index,
                                        std::uint32_t count) {
    // Made anew for each input, so that the encoder and the byte count start afresh.
    Conversion conversion(options, input, OutputPath(options, input));
    return conversion.Run(progress, index, count);
  });
}

}  // namespace

// Only declares the command; the work runs from the callback during parsing. The callback's copy
// of the shared pointer keeps the options alive after this function returns, while context is held
// by reference and must outlive the parse.
void RegisterEncodeCommand(CLI::App& app, ToolContext& context) {
  auto options = std::make_shared<EncodeOptions>();
  CLI::App* command = app.add_subcommand(
      "encode", "Make stream files from audio files (mixed to mono, at the input's sample rate)");
  command->add_option("-o,--output", options->output,
                      "Output file (one input only; default: beside the input, named for the format: "
                      ".opx compressed, .opg raw16, .opd raw8)");
  // The check rejects other words, so the callback can take whatever is neither raw16 nor raw8 as
  // compressed.
  command->add_option("--format", options->format, "compressed (4-bit, the default), raw16 or raw8")
      ->check(CLI::IsMember({"compressed", "raw16", "raw8"}));
  command
      ->add_option("--quality", options->quality,
                   "Search effort for compressed output, " + std::to_string(kMinQuality) +
                       " (greedy, fastest) to " + std::to_string(kMaxQuality) +
                       "; each level about halves the speed")
      ->check(CLI::Range(kMinQuality, kMaxQuality))
      ->default_val(kDefaultQuality);
  command->add_flag("--force", options->force, "Replace existing output files");
  command->add_flag("-v,--verbose", options->verbose,
                    "Print what each file became, with its SNR against the mono input");
#if defined(_WIN32)
  const char* const kInputs = "WAV files";
#else
  const char* const kInputs = "Audio files: WAV, FLAC, AIFF, Ogg and whatever else libsndfile reads";
#endif
  command->add_option("FILE", options->files, kInputs)->required();
  // Runs once the options are parsed, and hands the result back through context, as a callback
  // returns nothing.
  command->callback([options, &context] {
    options->kind = options->format == "raw16"  ? StreamEncodingKind::kRaw16
                    : options->format == "raw8" ? StreamEncodingKind::kRaw8
                                                : StreamEncodingKind::kCompressed;
    context.exit_status = RunEncode(*options);
  });
}

}  // namespace opx::tool
