// opxdec decode: renders each stream through the module into a WAV file (or
// raw bytes), from an optional start time to an optional end time.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stream/stream_header.h"
#include "tools/batch.h"
#include "tools/commands.h"
#include "tools/diagnostics.h"
#include "tools/file_name.h"
#include "tools/host_module.h"
#include "tools/host_stream.h"
#include "tools/interrupt.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/render_loop.h"
#include "tools/stream_file_facts.h"
#include "tools/wav_header.h"

namespace opx::tool {
namespace {

// Files at least this long get a progress bar even when converted alone.
constexpr std::uint32_t kLongFileMs = 10000;
// The block used when a module gives no render unit.
constexpr std::uint32_t kFallbackBlock = 4096;
// Upper bound for --block, 67108864 bytes, held by the option's own check.
constexpr std::uint32_t kMaxBlock = 64u << 20;

// CLI11 fills the values while parsing. The option pointers belong to the CLI::App, so these
// options can be used only while the app exists.
struct DecodeOptions {
  std::string output;
  std::string directory;
  bool raw = false;
  std::uint32_t start_ms = 0;
  std::uint32_t end_ms = 0;
  std::uint32_t block = 0;
  bool force = false;
  std::vector<std::string> files;
  // Whether each option was given.
  CLI::Option* output_option = nullptr;
  // The count of an option tells a given 0 from the default 0: --end 0 is a limit, no --end is
  // none.
  CLI::Option* start_option = nullptr;
  CLI::Option* end_option = nullptr;
  CLI::Option* block_option = nullptr;
};

// -o wins, then -d, then the input's own folder. For in/a.opx that gives out/a.wav with -d out and
// in/a.wav without; --raw makes the extension .raw.
std::string OutputPath(const DecodeOptions& options, const std::string& input) {
  if (!options.output.empty()) return options.output;
  std::filesystem::path name = PathOfName(input).filename();
  name.replace_extension(options.raw ? ".raw" : ".wav");
  if (!options.directory.empty()) return NameOfPath(PathOfName(options.directory) / name);
  return NameOfPath(PathOfName(input).parent_path() / name);
}

// The conversion of one opened stream, with what it needs from the options.
class Conversion {
 public:
  Conversion(const DecodeOptions& options, const HostModule& module, const std::string& input)
      : options_(options), module_(module), input_(input), stream_(module.record()) {}

  // Needs set_output_path first. Opens the stream, checks that a WAV can hold its format, works
  // out the block and limit, and hands over to one of the two output paths.
  FileOutcome Run(Progress& progress, std::uint32_t index, std::uint32_t count) {
    // Compared before anything is opened, because creating the output could replace the input. The
    // name - stands for standard output and is no file to compare.
    if (output_path_ != "-" && SameExistingFile(input_, output_path_)) {
      ReportFileError(input_, kOwnOutputError);
      return FileOutcome::kFailed;
    }
    if (!OpenAtStart()) return FileOutcome::kFailed;
    const StreamInfo& info = stream_.info();
    // Applied to raw output too, since the byte counts below depend on the same numbers. 24 bits
    // pass; 12 bits, being no whole number of bytes, do not. The bounds also keep the casts to 16
    // bits below from losing anything.
    if (info.channels == 0 || info.bits_per_sample == 0 || info.bits_per_sample % 8 != 0 ||
        info.channels > 0xFFFF || info.bits_per_sample > 32) {
      ReportFileError(input_, "the module describes a format that WAV cannot hold (" +
                                  std::to_string(info.channels) + " channels of " +
                                  std::to_string(info.bits_per_sample) + " bits)");
      return FileOutcome::kFailed;
    }
    // format_ must be complete before BytesOfMilliseconds is called, which reads it.
    format_.sample_rate = info.sample_rate;
    format_.channels = static_cast<std::uint16_t>(info.channels);
    format_.bits_per_sample = static_cast<std::uint16_t>(info.bits_per_sample);
    // --block comes first, then the module's render unit, then the fallback when that unit is 0.
    plan_.block = options_.block_option->count() > 0 ? options_.block
                  : info.render_unit != 0            ? info.render_unit
                                                     : kFallbackBlock;
    // The limit counts from the start position, not from the stream's beginning: --start 2000
    // --end 5000 allows 3000 ms. RunDecode has refused an end before the start, so the subtraction
    // cannot wrap.
    if (options_.end_option->count() > 0)
      plan_.limit = BytesOfMilliseconds(options_.end_ms - options_.start_ms);

    // Serves the progress bar alone. A start at or past the stream's length gives 0 instead of
    // wrapping below zero.
    const std::uint32_t expected_ms = plan_.limit ? options_.end_ms - options_.start_ms
                                      : info.length_ms > options_.start_ms
                                          ? info.length_ms - options_.start_ms
                                          : 0;
    if (count > 1 || expected_ms >= kLongFileMs)
      progress.Start(input_, index, count, BytesOfMilliseconds(expected_ms));
    const FileOutcome outcome = output_path_ == "-" ? ToStandardOutput(progress) : ToFile(progress);
    progress.Finish();
    return outcome;
  }

  void set_output_path(std::string path) { output_path_ = std::move(path); }

 private:
  // Opens the stream and moves it to --start. ToStandardOutput calls it again between its two
  // renders so that both begin at the same place. Without --start the position is left untouched.
  bool OpenAtStart() {
    if (!stream_.Open(input_)) {
      ReportFileError(input_, OpenFailureReason(input_, module_.foreign()));
      return false;
    }
    if (options_.start_option->count() > 0) stream_.SetPosition(options_.start_ms);
    return true;
  }

  // Output bytes of `ms` milliseconds on the stream's own time scale, whole
  // samples per millisecond, the scale its positions are set in.
  std::uint64_t BytesOfMilliseconds(std::uint32_t ms) const {
    // Widened to 64 bits before multiplying, since long spans pass 32. At 48000 Hz with 4-byte
    // frames, 3000 ms are 4 * 48 * 3000 = 576000 bytes.
    return std::uint64_t{format_.frame_bytes()} * SamplesPerMs(format_.sample_rate) * ms;
  }

  // Writes a header without a size, renders behind it, then pads and goes back to fill in the real
  // header. Raw output skips all but the rendering. Each failure returns before Commit.
  FileOutcome ToFile(Progress& progress) {
    OutputFile output;
    std::string error;
    if (!output.Create(output_path_, options_.force, error)) return OutputFailure(error);
    if (!options_.raw) {
      // Holds the header's place with a data size of 0 until the render has shown the real one.
      const WavHeaderBytes placeholder = MakeWavHeader(format_, 0);
      if (!output.Write(placeholder.data(), placeholder.size(), error)) return OutputFailure(error);
    }
    const RenderResult rendered = Render(output, progress, error);
    if (const auto stopped = Stopped(rendered, error)) return *stopped;
    stream_.Close();
    if (!options_.raw) {
      const WavHeaderBytes header = MakeWavHeader(format_, rendered.bytes);
      // The padding belongs at the end of the data, so it is written before RewriteStart goes back
      // to the beginning.
      if (!WritePadding(output, rendered.bytes, error) ||
          !output.RewriteStart(header.data(), header.size(), error)) {
        return OutputFailure(error);
      }
    }
    if (!output.Commit(error)) return OutputFailure(error);
    return FileOutcome::kDone;
  }

  // Standard output cannot go back to fill in the header, so a WAV there is
  // rendered twice: once to count its bytes, then for real.
  FileOutcome ToStandardOutput(Progress& progress) {
    OutputFile output;
    output.UseStandardOutput();
    std::string error;
    std::optional<std::uint64_t> counted;
    if (!options_.raw) {
      // A dry run: the sink accepts and drops the data, so just the byte count remains, and no
      // progress is shown. As this sink cannot fail, an interruption is the one early end checked
      // for.
      const RenderResult counting = RenderStream(
          stream_, plan_, [](const std::uint8_t*, std::size_t) { return true; }, nullptr);
      if (counting.outcome == RenderOutcome::kInterrupted) return FileOutcome::kInterrupted;
      counted = counting.bytes;
      // Closed and opened anew, so the second render starts from a fresh stream and not from where
      // the first ended.
      stream_.Close();
      if (!OpenAtStart()) return FileOutcome::kFailed;
      const WavHeaderBytes header = MakeWavHeader(format_, *counted);
      if (!output.Write(header.data(), header.size(), error)) return OutputFailure(error);
    }
    const RenderResult rendered = Render(output, progress, error);
    if (const auto stopped = Stopped(rendered, error)) return *stopped;
    // The header already sent promises the first count and cannot be changed, so a different
    // second count fails the file.
    if (counted && rendered.bytes != *counted) {
      ReportFileError(input_, "the stream gave different data the second time it was rendered");
      return FileOutcome::kFailed;
    }
    if (counted && !WritePadding(output, rendered.bytes, error)) return OutputFailure(error);
    return FileOutcome::kDone;
  }

  // The outcome of a render that did not run to the end of the stream.
  std::optional<FileOutcome> Stopped(const RenderResult& rendered, const std::string& error) {
    if (rendered.outcome == RenderOutcome::kInterrupted) return FileOutcome::kInterrupted;
    // The text in error was put there by the sink that Render passes to RenderStream.
    if (rendered.outcome == RenderOutcome::kSinkFailed) return OutputFailure(error);
    return std::nullopt;
  }

  // A WAV chunk of odd length is followed by one zero byte that its size field leaves out: 5 data
  // bytes get one, 6 get none. The buffer is a single byte, so WavPadding may not return more than
  // 1.
  static bool WritePadding(OutputFile& output, std::uint64_t data_bytes, std::string& error) {
    const std::uint8_t pad = 0;
    return output.Write(&pad, WavPadding(data_bytes), error);
  }

  // Joins the stream to the output. The sink keeps the error text in the caller's string and
  // returns false on a failed write, which ends the render as kSinkFailed.
  RenderResult Render(OutputFile& output, Progress& progress, std::string& error) {
    return RenderStream(
        stream_, plan_,
        [&output, &error](const std::uint8_t* data, std::size_t size) {
          return output.Write(data, size, error);
        },
        [&progress](std::uint64_t bytes) { progress.Update(bytes); });
  }

  FileOutcome OutputFailure(const std::string& error) {
    ReportFileError(output_path_ == "-" ? "standard output" : output_path_, error);
    return FileOutcome::kFailed;
  }

  // The three references must outlive the conversion; RunDecode holds what they refer to until
  // ConvertEach returns.
  const DecodeOptions& options_;
  const HostModule& module_;
  const std::string& input_;
  HostStream stream_;
  std::string output_path_;
  PcmFormat format_;
  RenderPlan plan_;
};

// Mistakes in the options are refused before the module is loaded, and the output folder is made
// once, before the first conversion.
int RunDecode(const DecodeOptions& options, const ToolContext& context) {
  if (!options.output.empty() && options.files.size() > 1) {
    return ReportUsageError("decode: -o takes one input file; use -d for several");
  }
  // Tested only when --end was given; otherwise its default of 0 would make --start 2000 alone an
  // error. An end equal to the start is allowed.
  if (options.end_option->count() > 0 && options.end_ms < options.start_ms) {
    return ReportUsageError("decode: --end " + std::to_string(options.end_ms) + " is before --start " +
                            std::to_string(options.start_ms));
  }
  const std::unique_ptr<HostModule> module = HostModule::Load(context.module_path);
  if (!module) return kExitFailure;
  if (!options.directory.empty()) {
    std::error_code error;
    // The overload with an error code does not throw on a file system error, and a folder that
    // already exists is no error.
    std::filesystem::create_directories(PathOfName(options.directory), error);
    if (error) {
      ReportFileError(options.directory, "cannot create the folder: " + error.message());
      return kExitFailure;
    }
  }
  return ConvertEach(options.files, [&](const std::string& input, Progress& progress, std::uint32_t index,
                                        std::uint32_t count) {
    // A new Conversion for each input, all on the one loaded module.
    Conversion conversion(options, *module, input);
    conversion.set_output_path(OutputPath(options, input));
    return conversion.Run(progress, index, count);
  });
}

}  // namespace

void RegisterDecodeCommand(CLI::App& app, ToolContext& context) {
  // An empty string tells CLI11 that the value is accepted; other text is the error shown. Letting
  // digits alone through refuses "-5", "+5" and "1.5".
  const CLI::Validator kWholeMilliseconds(
      [](const std::string& text) -> std::string {
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        return digits ? "" : "a time is a whole number of milliseconds, 0 or more";
      },
      "MS");
  auto options = std::make_shared<DecodeOptions>();
  CLI::App* command = app.add_subcommand("decode", "Convert streams to WAV files (or raw bytes)");
  // The returned pointers are kept so that RunDecode and Conversion can ask whether the option was
  // given.
  options->output_option = command->add_option("-o,--output", options->output,
                                               "Output file, - for standard output (one input only)");
  // Declared to exclude -o, so OutputPath does not have to settle a conflict between the two.
  command
      ->add_option("-d,--directory", options->directory,
                   "Folder for the outputs (default: beside each input)")
      ->excludes(options->output_option);
  command->add_flag("--raw", options->raw, "Write the rendered bytes without a WAV header");
  options->start_option =
      command->add_option("--start", options->start_ms, "Position the stream here first (ms)")
          ->check(kWholeMilliseconds);
  options->end_option =
      command->add_option("--end", options->end_ms, "Stop at this time (ms)")->check(kWholeMilliseconds);
  options->block_option =
      command->add_option("--block", options->block, "Bytes asked of each render (default: the render unit)")
          ->check(CLI::Range(std::uint32_t{1}, kMaxBlock));
  command->add_flag("--force", options->force, "Replace existing output files");
  command->add_option("FILE", options->files, "Stream files")->required();
  command->callback([options, &context] { context.exit_status = RunDecode(*options, context); });
}

}  // namespace opx::tool
