// opxdec decode: renders each stream through the module into a WAV file (or
// raw bytes, FLAC, Ogg Vorbis or Opus), from an optional start time to an
// optional end time.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/wav_header.h"
#include "platform/file_name.h"
#include "report/stream_file_facts.h"
#include "report/text_format.h"
#include "stream/stream_header.h"
#include "tools/batch/batch.h"
#include "tools/batch/diagnostics.h"
#include "tools/batch/progress.h"
#include "tools/commands/commands.h"
#include "tools/commands/jobs_option.h"
#include "tools/files/input_check.h"
#include "tools/files/output_target.h"
#include "tools/module/host_module.h"
#include "tools/module/host_stream.h"
#include "tools/module/render_loop.h"
#include "tools/module/stream_reach.h"
#include "tools/output/ogg_pages.h"
#include "tools/output/pcm_sink.h"
#include "tools/process/interrupt.h"

namespace opx::tool {
namespace {

// Files at least this long get a progress bar even when converted alone.
constexpr std::uint32_t kLongFileMs = 10000;
// The block used when a module gives no render unit.
constexpr std::uint32_t kFallbackBlock = 4096;
// The upper bound for --block, 67108864 bytes; the range check in RegisterDecodeCommand refuses
// more, and refuses 0.
constexpr std::uint32_t kMaxBlock = 64u << 20;

// Filled while the command line is parsed and then only read: RunDecode and the conversions share
// one instance through const references. The option pointers tell a value that was given from a
// default, so --end 0 is a limit while a missing --end is none.
struct DecodeOptions {
  std::string output;
  std::string directory;
  bool raw = false;
  std::string format_name;
  OutputFormat format = OutputFormat::kWav;  // from --raw or --format
  std::uint32_t start_ms = 0;
  std::uint32_t end_ms = 0;
  std::uint32_t block = 0;
  bool force = false;
  std::uint32_t jobs = 1;
  std::vector<std::string> files;
  // Whether each option was given.
  CLI::Option* output_option = nullptr;
  CLI::Option* start_option = nullptr;
  CLI::Option* end_option = nullptr;
  CLI::Option* block_option = nullptr;
  CLI::Option* format_option = nullptr;
};

// Names the output of one input. A name from -o is used as it stands; otherwise the last extension
// gives way to the format's, so a/song.opx becomes a/song.wav, or out/song.wav with -d out.
// RunDecode refuses -o with several inputs first, since all of them would get the same name here.
std::string OutputPath(const DecodeOptions& options, const std::string& input) {
  if (!options.output.empty()) return options.output;
  std::filesystem::path name = PathOfName(input).filename();
  name.replace_extension(FactsOf(options.format).extension);
  if (!options.directory.empty()) return NameOfPath(PathOfName(options.directory) / name);
  return NameOfPath(PathOfName(input).parent_path() / name);
}

// The conversion of one opened stream, with what it needs from the options.
class Conversion {
 public:
  // Keeps references to the options, the module and the item's input name, so these must outlive
  // the conversion. The stream and the output are opened later, in Run, where a failure becomes an
  // outcome.
  Conversion(const DecodeOptions& options, const HostModule& module, const BatchItem& item)
      : options_(options), module_(module), input_(item.input), output_(item.output), stream_(module) {}

  // Settles everything about the input before WriteOutput opens the output, so an input refused
  // here leaves no output opened. The steps depend on each other: the time checks need
  // stream_.info(), the byte limit needs format_, and the prediction needs plan_.block. It fills
  // members as it goes, so an object serves one run.
  FileOutcome Run(Progress& progress, std::uint32_t index, std::uint32_t count) {
    progress_ = &progress;
    if (const auto refusal = output_.RefusalFor(input_)) return InputFailure(*refusal);
    std::string error;
    if (!IsReadableAsFile(input_, error)) return InputFailure(error);
    if (!stream_.Open(input_)) return InputFailure(OpenFailureReason(input_, module_.foreign()));
    const StreamInfo& info = stream_.info();
    // Past this check the narrowing casts below lose nothing, and a sample takes 1 to 4 whole
    // bytes. 20 bits fails on its remainder of 4, 70000 channels on the 16-bit limit.
    if (info.channels == 0 || info.bits_per_sample == 0 || info.bits_per_sample % 8 != 0 ||
        info.channels > 0xFFFF || info.bits_per_sample > 32) {
      return InputFailure("the module describes a format that WAV cannot hold (" +
                          std::to_string(info.channels) + " channels of " +
                          std::to_string(info.bits_per_sample) + " bits)");
    }
    format_.sample_rate = info.sample_rate;
    format_.channels = static_cast<std::uint16_t>(info.channels);
    format_.bits_per_sample = static_cast<std::uint16_t>(info.bits_per_sample);
    // A block given with --block wins, then the module's render unit; the fallback serves only
    // when that unit is 0.
    plan_.block = options_.block_option->count() > 0 ? options_.block
                  : info.render_unit != 0            ? info.render_unit
                                                     : kFallbackBlock;
    // These facts serve only the size prediction. Facts that cannot be read, or a header that is
    // not valid, are no error here: own_facts_ is left empty and the sink begins without a
    // predicted size.
    if (!module_.foreign()) {
      std::string ignored;
      own_facts_ = ReadStreamFileFacts(input_, ignored);
      if (own_facts_ && CheckHeader(own_facts_->header) != HeaderCheck::kValid) own_facts_.reset();
    }
    // Comes before SetPosition, so that a start past the reported length does not reach the
    // stream.
    if (const auto refusal = TimesOutOfReach()) return InputFailure(*refusal);
    if (options_.start_option->count() > 0) stream_.SetPosition(options_.start_ms);
    // With --end equal to --start the limit is 0 bytes, which differs from no limit: the tests of
    // plan_.limit ask whether it is set. RunDecode has already refused an end before the start, so
    // the subtractions cannot wrap round.
    if (options_.end_option->count() > 0) plan_.limit = BytesBetween(options_.start_ms, options_.end_ms);

    // Used for the bar alone. A 60000 ms stream with --start 15000 expects 45000 ms and gets a bar
    // even when converted alone. A reported length no greater than the start gives 0 where the
    // subtraction would wrap round.
    const std::uint32_t expected_ms = plan_.limit ? options_.end_ms - options_.start_ms
                                      : info.length_ms > options_.start_ms
                                          ? info.length_ms - options_.start_ms
                                          : 0;
    if (count > 1 || expected_ms >= kLongFileMs)
      progress.Start(input_, index, count, BytesOfMilliseconds(expected_ms));
    const FileOutcome outcome = WriteOutput();
    // Does nothing if a failure line has already cleared the bar.
    progress.Finish();
    return outcome;
  }

 private:
  // Why --start or --end cannot be honoured for this stream, if so: a time
  // past its length.
  std::optional<std::string> TimesOutOfReach() const {
    // A time equal to the length passes; only a later one is refused.
    const std::uint32_t length = stream_.info().length_ms;
    const std::string length_text = FormatDuration(length);
    const bool start_given = options_.start_option->count() > 0;
    if (start_given && options_.start_ms > length)
      return "--start " + std::to_string(options_.start_ms) + " ms is past the end (" + length_text + ")";
    if (options_.end_option->count() > 0 && options_.end_ms > length)
      return "--end " + std::to_string(options_.end_ms) + " ms is past the end (" + length_text + ")";
    return std::nullopt;
  }

  // Output bytes of `ms` milliseconds on the stream's own time scale, whole
  // samples per millisecond, the scale its positions are set in.
  std::uint64_t BytesOfMilliseconds(std::uint32_t ms) const {
    // The first factor is 64 bits wide, so the whole product is: 4 bytes a frame, 48 samples per
    // millisecond and 60000 ms give 11520000 bytes, and a long enough stream would pass 32 bits.
    return std::uint64_t{format_.frame_bytes()} * SamplesPerMs(format_.sample_rate) * ms;
  }

  // Output bytes from `start_ms` to `end_ms`: on the stream's own time scale
  // for a record, exact to the sample for a decoder of the newer interface,
  // which seeks to the sample.
  std::uint64_t BytesBetween(std::uint32_t start_ms, std::uint32_t end_ms) const {
    if (!stream_.exact_positions()) return BytesOfMilliseconds(end_ms - start_ms);
    // Each end is turned into a frame by itself before subtracting, so the ranges 0 to 5 ms and 5
    // to 10 ms meet at the same frame, with no gap or overlap from rounding.
    return std::uint64_t{format_.frame_bytes()} * (FrameOfMillisecond(format_.sample_rate, end_ms) -
                                                   FrameOfMillisecond(format_.sample_rate, start_ms));
  }

  // What the render will yield, when it is known before it starts: for our
  // own module, from the file's header and size.
  std::optional<std::uint64_t> PredictedBytes() const {
    // The limit can only lower the prediction: 100000 bytes from the file with a limit of 96000
    // predicts 96000. Without header facts the result is empty, and the sink is told that the size
    // is unknown.
    if (!own_facts_) return std::nullopt;
    std::uint64_t bytes = OutputBytesFrom(*own_facts_, options_.start_ms, plan_.block);
    if (plan_.limit && *plan_.limit < bytes) bytes = *plan_.limit;
    return bytes;
  }

  // Takes the sink through Begin, Render and Finish, and commits the output last; every earlier
  // return leaves it uncommitted. The sink is made before the output is opened, so a failure to
  // make one opens nothing.
  FileOutcome WriteOutput() {
    const std::unique_ptr<PcmSink> sink = MakePcmSink(options_.format, output_, OggSerialFor(input_));
    std::string error;
    if (!sink) return OutputFailure("out of memory");
    // An interruption can make the opening fail too; it is then passed on as an interruption,
    // without an error line.
    if (!output_.Open(options_.force, error))
      return Interrupted() ? FileOutcome::kInterrupted : OutputFailure(error);
    if (!sink->Begin(format_, PredictedBytes(), error)) return OutputFailure(error);
    const RenderResult rendered = Render(*sink, error);
    if (rendered.outcome == RenderOutcome::kInterrupted) return StoppedByRequest();
    if (rendered.outcome == RenderOutcome::kSinkFailed) return OutputFailure(error);
    stream_.Close();
    // The order and the short circuit matter: an output whose sink failed to finish is not
    // committed.
    if (!sink->Finish(rendered.bytes, error) || !output_.Commit(error)) return OutputFailure(error);
    return FileOutcome::kDone;
  }

  // A file under a temporary name is removed; what went into standard output
  // or a device stays there, so the line says how much.
  FileOutcome StoppedByRequest() {
    // With nothing left behind, kInterrupted leaves it to the batch to name this input;
    // kInterruptedReported says that its line has been written here.
    const auto left = output_.WhatAStopLeft();
    if (!left) return FileOutcome::kInterrupted;
    Report(input_, *left);
    return FileOutcome::kInterruptedReported;
  }

  // Joins the stream to the sink and the bar. A failed write leaves its reason in the caller's
  // `error` through the captured reference, and the bar advances in output bytes, the unit of the
  // total that Run gave to Start.
  RenderResult Render(PcmSink& sink, std::string& error) {
    return RenderStream(
        stream_, plan_,
        [&sink, &error](const std::uint8_t* data, std::size_t size) { return sink.Write(data, size, error); },
        [this](std::uint64_t bytes) { progress_->Update(bytes); });
  }

  // Every line clears the progress bar first, so that it starts a line of its own.
  void Report(const std::string& path, const std::string& reason) {
    if (progress_ != nullptr) progress_->Finish();
    ReportFileError(path, reason);
  }
  // Blames the input by name, where OutputFailure names the output, so the line shows which of the
  // two files to look at.
  FileOutcome InputFailure(const std::string& reason) {
    Report(input_, reason);
    return FileOutcome::kFailed;
  }
  FileOutcome OutputFailure(const std::string& error) {
    Report(output_.display_name(), error);
    return FileOutcome::kFailed;
  }

  const DecodeOptions& options_;
  const HostModule& module_;
  // Refers to the string inside the BatchItem and does not own it.
  const std::string& input_;
  OutputTarget output_;
  HostStream stream_;
  Progress* progress_ = nullptr;
  std::optional<StreamFileFacts> own_facts_;  // the header's facts, for our own module
  PcmFormat format_;
  RenderPlan plan_;
};

// Tests the command line before loading the module or creating a folder, so a usage error has no
// side effects. What it returns becomes the exit status of the process: a refusal's own, or that
// of the whole batch.
int RunDecode(const DecodeOptions& options, const ToolContext& context) {
  if (!options.output.empty() && options.files.size() > 1) {
    return ReportUsageError("decode: -o takes one input file; use -d for several");
  }
  // Tested only when --end was given, as its default of 0 would otherwise refuse every --start
  // above 0.
  if (options.end_option->count() > 0 && options.end_ms < options.start_ms) {
    return ReportUsageError("decode: --end " + std::to_string(options.end_ms) + " is before --start " +
                            std::to_string(options.start_ms));
  }
  // The parser accepts the name of a format that this build cannot write; it is refused here once,
  // and not again for each file.
  if (const auto unavailable = OutputFormatUnavailable(options.format)) {
    ReportFileError(std::string("--format ") + FactsOf(options.format).name, *unavailable);
    return kExitFailure;
  }
  // The conversions refer to this module, so it has to live until ConvertEach has returned.
  const std::unique_ptr<HostModule> module = HostModule::Load(context.module_path);
  if (!module) return kExitFailure;
  // Missing parent folders are created as well, and a folder that already exists is no error.
  if (!options.directory.empty()) {
    std::error_code error;
    std::filesystem::create_directories(PathOfName(options.directory), error);
    if (error) {
      ReportFileError(options.directory, "cannot create the folder: " + error.message());
      return kExitFailure;
    }
  }
  std::vector<BatchItem> items;
  for (const std::string& input : options.files) items.push_back({input, OutputPath(options, input)});
  // A module that is not reentrant serves one stream at a time.
  const std::uint32_t jobs = module->reentrant() ? options.jobs : 1;
  // Each item gets a Conversion of its own inside the call, so concurrent calls share just the
  // options and the module.
  return ConvertEach(
      items, jobs, [&](const BatchItem& item, Progress& progress, std::uint32_t index, std::uint32_t count) {
        Conversion conversion(options, *module, item);
        return conversion.Run(progress, index, count);
      });
}

}  // namespace

// Declares the options and leaves the work to the callback. `context` is captured by reference, so
// it must outlive the parsing of `app`.
void RegisterDecodeCommand(CLI::App& app, ToolContext& context) {
  const CLI::Validator kWholeMilliseconds(
      [](const std::string& text) -> std::string {
        // Digits alone pass, so -5, 1.5 and 10ms are refused with this message.
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        return digits ? "" : "a time is a whole number of milliseconds, 0 or more";
      },
      "MS");
  // Shared with the callback, because the parser writes into these fields after this function has
  // returned.
  auto options = std::make_shared<DecodeOptions>();
  CLI::App* command =
      app.add_subcommand("decode", "Convert streams to WAV files (or raw bytes, FLAC, Ogg Vorbis, Opus)");
  options->output_option = command->add_option("-o,--output", options->output,
                                               "Output file, - for standard output (one input only)");
  // An empty name would otherwise mean "beside each input", what leaving -d out means.
  const CLI::Validator kFolderName(
      [](const std::string& text) -> std::string { return text.empty() ? "the folder name is empty" : ""; },
      "DIR");
  command
      ->add_option("-d,--directory", options->directory,
                   "Folder for the outputs (default: beside each input)")
      ->check(kFolderName)
      ->excludes(options->output_option);
  CLI::Option* raw_option = command->add_flag("--raw", options->raw,
                                              "Write the rendered bytes without a WAV header (--format raw)");
  // Built from the table that the callback searches, so a name that passes IsMember has its match
  // there.
  std::vector<std::string> format_names;
  for (const OutputFormatFacts& facts : kOutputFormats) format_names.push_back(facts.name);
#if defined(_WIN32)
  const char* const kFormats =
      "wav (the default) or raw (the rendered bytes alone); flac, ogg and opus are written through "
      "libsndfile, which the Windows build lacks";
#else
  const char* const kFormats =
      "wav (the default), raw (the rendered bytes alone), or through libsndfile: flac (lossless; into a "
      "file, not a pipe), ogg (Vorbis) or opus (at 8, 12, 16, 24 or 48 kHz; another rate is converted to "
      "the next of those). An output named after its input ends in .wav, .raw, .flac, .ogg or .opus";
#endif
  options->format_option = command->add_option("--format", options->format_name, kFormats)
                               ->check(CLI::IsMember(format_names))
                               ->excludes(raw_option);
  options->start_option =
      command->add_option("--start", options->start_ms, "Position the stream here first (ms)")
          ->check(kWholeMilliseconds);
  options->end_option =
      command->add_option("--end", options->end_ms, "Stop at this time (ms)")->check(kWholeMilliseconds);
  const CLI::Validator kWholeBytes(
      [](const std::string& text) -> std::string {
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        return digits ? "" : "\"" + text + "\" is not a number (a block is a whole number of bytes)";
      },
      "BYTES");
  // The range check keeps 0 out, so Run can use a given block as it is.
  options->block_option =
      command->add_option("--block", options->block, "Bytes asked of each render (default: the render unit)")
          ->check(kWholeBytes)
          ->check(CLI::Range(std::uint32_t{1}, kMaxBlock));
  command->add_flag("--force", options->force,
                    std::string("Replace existing output files") + kReplacedFileKeeps);
  AddJobsOption(*command, options->jobs,
                "; a module (--module) whose record says it is not reentrant converts one at a time");
  command->add_option("FILE", options->files, "Stream files")->required();
  command->callback([options, &context] {
    // The parser lets --raw and --format exclude each other, so these two steps cannot disagree
    // about the format.
    if (options->raw) options->format = OutputFormat::kRaw;
    for (const OutputFormatFacts& facts : kOutputFormats) {
      if (options->format_name == facts.name) options->format = facts.format;
    }
    context.exit_status = RunDecode(*options, context);
  });
}

}  // namespace opx::tool
