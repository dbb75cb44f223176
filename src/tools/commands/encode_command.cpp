// opxdec encode: makes stream files from audio files, mixed down to one
// channel, at the input's sample rate: 4-bit compressed by the encoder's
// search, or raw 16-bit or 8-bit samples.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_block_encoder.h"
#include "audio/audio_input.h"
#include "audio/rate_conversion.h"
#include "audio/stream_encoder.h"
#include "codec/encoder.h"
#include "platform/file_name.h"
#include "report/stream_file_facts.h"
#include "stream/stream_encodings.h"
#include "stream/stream_header.h"
#include "tools/batch/batch.h"
#include "tools/batch/diagnostics.h"
#include "tools/batch/ordered_messages.h"
#include "tools/batch/progress.h"
#include "tools/commands/commands.h"
#include "tools/commands/jobs_option.h"
#include "tools/files/input_bytes.h"
#include "tools/files/input_check.h"
#include "tools/files/output_target.h"
#include "tools/process/interrupt.h"

namespace opx::tool {
namespace {

// Values (frames times channels) read from the input at a time.
constexpr std::size_t kBlockValues = 1 << 16;
// Inputs at least this long get a progress bar even when encoded alone.
constexpr std::uint64_t kLongInputSeconds = 10;

// Filled during parsing, then read by all conversions through const references. `format` keeps the
// name as typed; the callback turns it into `kind` before RunEncode starts, and the conversions
// read only `kind`.
struct EncodeOptions {
  std::string output;
  std::string format = "compressed";
  StreamEncodingKind kind = StreamEncodingKind::kCompressed;  // from format
  int quality = kDefaultQuality;
  std::uint32_t rate = 0;  // of the streams made; 0: the input's
  bool force = false;
  bool verbose = false;
  std::uint32_t jobs = 1;
  std::vector<std::string> files;
};

// Uses the -o name as given, or replaces the input's last extension, so dir/song.wav becomes
// dir/song.opx for compressed output.
std::string OutputPath(const EncodeOptions& options, const std::string& input) {
  if (!options.output.empty()) return options.output;
  std::filesystem::path path = PathOfName(input);
  path.replace_extension(FactsOf(options.kind).extension);
  return NameOfPath(path);
}

std::string SnrText(std::uint64_t energy, std::uint64_t error) {
  if (error == 0) return "exact";
  if (energy == 0) return "silent input, error " + std::to_string(error);
  char text[32];
  std::snprintf(text, sizeof text, "SNR %.2f dB",
                10 * std::log10(static_cast<double>(energy) / static_cast<double>(error)));
  return text;
}

// Turns one input into one stream file. Run prepares the reader and the output, Encode moves the
// samples, and WriteData counts the bytes that the final header declares. The counters and the
// encoder start fresh with the object and are not reset, so it serves a single run.
class Conversion {
 public:
  // The item's names are kept by reference, so the item must outlive this object.
  Conversion(const EncodeOptions& options, const BatchItem& item)
      : options_(options), input_(item.input), output_path_(item.output), output_(item.output) {}

  // Opens the input, settles the rate, opens the output, writes a header, then the data, and
  // commits last. An input that cannot be used is refused before the output is opened. Every
  // return before Commit leaves the output uncommitted.
  FileOutcome Run(Progress& progress, std::uint32_t index, std::uint32_t count) {
    progress_ = &progress;
    if (const auto refusal = output_.RefusalFor(input_)) return InputFailure(*refusal);
    std::string error;
    // A pipe skips the check for a readable file and goes straight to opening.
    if (!IsPipeInput(input_) && !IsReadableAsFile(input_, error)) return InputFailure(error);
    input_bytes_ = OpenInputBytes(input_, error);
    // Opening may end because of an interruption, which is no failure of the input and gets no
    // error line here.
    if (!input_bytes_) return Interrupted() ? FileOutcome::kInterrupted : InputFailure(error);
    std::unique_ptr<AudioReader> reader = OpenAudio(*input_bytes_, error);
    if (!reader) return InputFailure(error);
    input_rate_ = reader->properties().sample_rate;
    // A rate of 0 follows the input. Where the build cannot convert, a rate that is too high stays
    // as it is, and SampleRateRefusal below turns the input down.
    std::uint32_t stream_rate = options_.rate != 0 ? options_.rate : input_rate_;
    // A rate above what a stream holds is converted where the build can, with a note.
    if (options_.rate == 0 && input_rate_ > kMaxSampleRate && !RateConversionUnavailable()) {
      stream_rate = StandardRateFor(input_rate_);
      ReportFileError(input_, std::to_string(input_rate_) + " Hz is above the " +
                                  std::to_string(kMaxSampleRate) + " Hz a stream file holds: converted to " +
                                  std::to_string(stream_rate) + " Hz");
    }
    if (stream_rate != input_rate_) {
      // The old reader is handed over and replaced by the converting one.
      reader = ConvertRate(std::move(reader), stream_rate, error);
      if (!reader) return InputFailure(error);
    }
    // Taken only now, since a conversion replaces the reader; from here on, rate and frames are
    // those of the stream to be made.
    const AudioProperties& properties = reader->properties();
    if (const std::string refusal = SampleRateRefusal(properties.sample_rate); !refusal.empty())
      return InputFailure(refusal);
    // Narrowed to 16 bits only after SampleRateRefusal has accepted the value.
    const auto rate = static_cast<std::uint16_t>(properties.sample_rate);
    if (!output_.Open(options_.force, error))
      return Interrupted() ? FileOutcome::kInterrupted : OutputFailure(error);
    // An output that cannot go back (a pipe, a terminal) gets the final
    // header first, its data size worked out from the input's frame count.
    std::optional<std::uint64_t> announced;
    if (!output_.can_rewrite_start()) {
      announced = DataBytesOf(options_.kind, properties.frames);
      // The header's data size has 32 bits, so a stream too long for it is refused before any byte
      // goes out.
      if (*announced > UINT32_MAX) return OutputFailure(kTooLongForStream);
    }
    // An output that can be rewritten first gets a header with rate 0 and size 0, which holds the
    // place until RewriteStart puts the real one there.
    const auto first_header = MakeStreamHeader(options_.kind, announced ? rate : 0,
                                               static_cast<std::uint32_t>(announced.value_or(0)));
    if (!output_.Write(first_header.data(), first_header.size(), error)) return OutputFailure(error);

    // The bar counts frames, and a frame count of 0 gives it no total to measure against. At 48000
    // Hz a lone input needs 480000 frames to get one.
    if (properties.frames > 0 &&
        (count > 1 || properties.frames >= kLongInputSeconds * properties.sample_rate))
      progress.Start(input_, index, count, properties.frames);
    const FileOutcome outcome = Encode(*reader, output_);
    progress.Finish();
    if (outcome == FileOutcome::kInterrupted) return StoppedByRequest(output_);
    if (outcome != FileOutcome::kDone) return outcome;

    // The cast keeps the whole value, because WriteData fails once the count passes UINT32_MAX.
    const auto header = MakeStreamHeader(options_.kind, rate, static_cast<std::uint32_t>(data_bytes_));
    // The announced header has already gone out and cannot be corrected, so a different length
    // fails the input instead of being committed.
    if (announced && data_bytes_ != *announced) {
      return InputFailure("gave " + std::to_string(data_bytes_) + " data bytes where its declared length " +
                          "announced " + std::to_string(*announced));
    }
    // An announced header is already final and skips the rewrite. Otherwise the rewrite must
    // succeed before Commit, or the placeholder header would stay in the finished file.
    if ((!announced && !output_.RewriteStart(header.data(), header.size(), error)) || !output_.Commit(error))
      return OutputFailure(error);
    // With the stream itself on standard output, the line goes to standard error so that text does
    // not mix with the data.
    if (options_.verbose) Report(header, properties, output_.is_standard_output() ? stderr : stdout);
    return FileOutcome::kDone;
  }

 private:
  // A file under a temporary name is removed; what went into standard output
  // or a device stays there, so the line says how much.
  FileOutcome StoppedByRequest(const OutputTarget& output) {
    // An empty answer leaves the input to be named by the batch; otherwise the line is written
    // here and the outcome says so.
    const auto left = output.WhatAStopLeft();
    if (!left) return FileOutcome::kInterrupted;
    ReportFileError(input_, *left);
    return FileOutcome::kInterruptedReported;
  }

  // Moves the input through the encoder block by block until it ends, fails or is interrupted.
  // Interruption is tested before each block, so a stop waits for at most the block in hand. Run
  // does the header and the commit around it.
  FileOutcome Encode(AudioReader& reader, OutputTarget& output) {
    // The block is measured in values, so its frames depend on the channels: 65536 for mono, 32768
    // for stereo.
    AudioBlockEncoder block_encoder(reader, kBlockValues / reader.properties().channels, encoding_);
    std::vector<std::uint8_t> data;
    std::uint64_t done = 0;
    std::string error;
    for (;;) {
      if (Interrupted()) return FileOutcome::kInterrupted;
      const std::size_t read = block_encoder.EncodeNext(data, error);
      // A count of 0 means the end of the input or a failure. The decoder's own error is looked at
      // first, then a failed read of the underlying bytes; only when neither is found has the
      // input ended.
      if (read == 0) {
        if (!error.empty()) return InputFailure(error);
        if (input_bytes_->failed()) return InputFailure(std::string("cannot read: ") + std::strerror(errno));
        break;
      }
      if (!WriteData(output, data, error))
        return Interrupted() ? FileOutcome::kInterrupted : OutputFailure(error);
      done += read;
      progress_->Update(done);
    }
    // Set before Finish, so that a sample added as padding is not counted as input.
    input_frames_ = done;
    // Lets the encoder give out what it still holds; without this step and the write after it, the
    // end of the stream could be lost.
    encoding_.Finish(data);
    if (!WriteData(output, data, error))
      return Interrupted() ? FileOutcome::kInterrupted : OutputFailure(error);
    return FileOutcome::kDone;
  }

  // Writes and empties `data`, which the caller fills again. The bytes are counted before the
  // test, so a block that would take the total past 4294967295 is not written at all.
  bool WriteData(OutputTarget& output, std::vector<std::uint8_t>& data, std::string& error) {
    data_bytes_ += data.size();
    if (data_bytes_ > UINT32_MAX) {
      error = kTooLongForStream;
      return false;
    }
    const bool written = output.Write(data.data(), data.size(), error);
    data.clear();
    return written;
  }

  // Runs after Commit, when the bar has been cleared and the counters are final. The whole line
  // goes out in one EmitMessage call.
  void Report(const std::array<std::uint8_t, kHeaderSize>& header, const AudioProperties& properties,
              std::FILE* to) const {
    const std::string converted = properties.sample_rate == input_rate_
                                      ? ""
                                      : " (converted from " + std::to_string(input_rate_) + " Hz)";
    std::uint8_t bytes[kHeaderSize];
    std::copy(header.begin(), header.end(), bytes);
    // Read back from the header just written, so the line describes the file and not the options.
    const StreamHeader parsed = StreamHeader::Parse(bytes);
    // Two codes fill a byte: an odd count gets a copy of its last sample.
    const std::uint64_t padding = SamplesIn(FactsOf(parsed).kind, data_bytes_) - input_frames_;
    EmitMessage(to == stderr ? MessageStream::kError : MessageStream::kOutput,
                input_ + " -> " + output_path_ + ": " + EncodingName(parsed) + ", " +
                    std::to_string(properties.sample_rate) + " Hz" + converted + ", " +
                    std::to_string(input_frames_) + (input_frames_ == 1 ? " sample" : " samples") + " from " +
                    std::to_string(properties.channels) + " channel" + (properties.channels == 1 ? "" : "s") +
                    ", " + (padding == 1 ? "1 sample of padding added, " : "") +
                    SnrText(encoding_.input_energy(), encoding_.squared_error()) + "\n");
  }

  // Every line clears the progress bar first, so that it starts a line of its own.
  FileOutcome InputFailure(const std::string& error) {
    // Needs no null check, as Run sets the pointer before its first possible failure.
    progress_->Finish();
    ReportFileError(input_, error);
    return FileOutcome::kFailed;
  }
  FileOutcome OutputFailure(const std::string& error) {
    progress_->Finish();
    ReportFileError(output_.display_name(), error);
    return FileOutcome::kFailed;
  }

  const EncodeOptions& options_;
  const std::string& input_;
  const std::string& output_path_;
  OutputTarget output_;
  // The reader is a local of Run and so is destroyed before this source, which it reads from.
  std::unique_ptr<StdioSource> input_bytes_;  // read by the audio reader while it lasts
  Progress* progress_ = nullptr;
  // Initialized from options_, which therefore has to stay declared above it.
  StreamEncoder encoding_{options_.kind, options_.quality};
  std::uint64_t data_bytes_ = 0;
  std::uint64_t input_frames_ = 0;  // as read (at the stream's rate), before any padding
  // The rate before any conversion; Report compares it with the stream's to mention a conversion.
  std::uint32_t input_rate_ = 0;
};

// Refuses option combinations that cannot work before any input is opened, then gives the batch
// one Conversion per input.
int RunEncode(const EncodeOptions& options) {
  if (!options.output.empty() && options.files.size() > 1) {
    return ReportUsageError("encode: -o takes one input file");
  }
  // An output is otherwise named after its input, and standard input has no file name to start
  // from.
  if (options.output.empty() &&
      std::find(options.files.begin(), options.files.end(), kStandardInputName) != options.files.end()) {
    return ReportUsageError("encode: standard input (-) needs -o to name its output");
  }
  // Without rate conversion, --rate is refused for the whole batch, whatever the inputs' rates, as
  // none has been opened yet.
  if (const auto unavailable = RateConversionUnavailable(); unavailable && options.rate != 0) {
    ReportFileError("--rate " + std::to_string(options.rate), *unavailable);
    return kExitFailure;
  }
  std::vector<BatchItem> items;
  for (const std::string& input : options.files) items.push_back({input, OutputPath(options, input)});
  // Each call builds its own Conversion with its own encoder, so concurrent calls share only the
  // options.
  return ConvertEach(
      items, options.jobs,
      [&](const BatchItem& item, Progress& progress, std::uint32_t index, std::uint32_t count) {
        Conversion conversion(options, item);
        return conversion.Run(progress, index, count);
      });
}

}  // namespace

void RegisterEncodeCommand(CLI::App& app, ToolContext& context) {
  // The callback holds a share, which keeps the fields alive for the parser after this function
  // returns.
  auto options = std::make_shared<EncodeOptions>();
  CLI::App* command = app.add_subcommand(
      "encode", "Make stream files from audio files (mixed to mono, at the input's sample rate or --rate)");
  command->add_option(
      "-o,--output", options->output,
      "Output file, - for standard output (one input only; default: beside the input, named for the format: "
      ".opx compressed, .opg raw16, .opd raw8)");
  command->add_option("--format", options->format, "compressed (4-bit, the default), raw16 or raw8")
      ->check(CLI::IsMember({"compressed", "raw16", "raw8"}));
  command
      ->add_option("--quality", options->quality,
                   "Search effort for compressed output, " + std::to_string(kMinQuality) +
                       " (greedy, fastest) to " + std::to_string(kMaxQuality) +
                       "; each level about halves the speed")
      ->check(CLI::Range(kMinQuality, kMaxQuality))
      ->default_val(kDefaultQuality);
  // The range applies to a value that was given; the default of 0 lies outside the option's use
  // and keeps the meaning "the input's rate".
  command
      ->add_option("--rate", options->rate,
                   "Sample rate of the streams made, " + std::to_string(kMinSampleRate) + " to " +
                       std::to_string(kMaxSampleRate) +
                       " Hz (default: the input's; an input above the highest is converted to 48000 Hz, or "
                       "44100 Hz from a multiple of it)")
      ->check(CLI::Range(kMinSampleRate, kMaxSampleRate));
  command->add_flag("--force", options->force,
                    std::string("Replace existing output files") + kReplacedFileKeeps);
  command->add_flag("-v,--verbose", options->verbose,
                    "Print what each file became, with its SNR against the mono input");
  AddJobsOption(*command, options->jobs, "");
#if defined(_WIN32)
  const char* const kInputs = "WAV files";
#else
  const char* const kInputs = "Audio files: WAV, FLAC, AIFF, Ogg and whatever else libsndfile reads";
#endif
  command->add_option("FILE", options->files, std::string(kInputs) + "; - (with -o) reads standard input")
      ->required();
  // Runs once the options are parsed. IsMember has limited the name to the three known ones before
  // it is turned into a kind, and main finds the result in `context`, which must still exist then.
  command->callback([options, &context] {
    options->kind = EncodingKindNamed(options->format);
    context.exit_status = RunEncode(*options);
  });
}

}  // namespace opx::tool
