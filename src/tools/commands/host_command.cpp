// opxdec host: opens one file through the module and makes the calls given
// on the command line, in order, printing each call and its result.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_name.h"
#include "report/stream_file_facts.h"
#include "report/text_format.h"
#include "tools/batch/diagnostics.h"
#include "tools/commands/commands.h"
#include "tools/files/input_check.h"
#include "tools/files/output_target.h"
#include "tools/module/host_module.h"
#include "tools/module/host_stream.h"
#include "tools/process/interrupt.h"

namespace opx::tool {
namespace {

// The most one render call may ask for: the tool allocates the buffer.
constexpr std::uint32_t kMaxRenderRequest = 64u << 20;

// For kRender the argument is a byte count that ParseCall has held to kMaxRenderRequest, so
// RunHost may size its buffer from it. For kSeek it is a position in milliseconds and may be any
// 32-bit value.
struct HostCall {
  enum class Kind { kRender, kSeek } kind;
  std::uint32_t argument;
};

// "render:N" or "seek:MS", N and MS unsigned 32-bit decimals.
std::optional<HostCall> ParseCall(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(0, colon);
  const std::string_view number = text.substr(colon + 1);
  std::uint32_t value = 0;
  // from_chars accepts no sign or leading space for an unsigned value and reports overflow through
  // error. It stops at the first character that is not a digit, so "render:12x" leaves end short
  // of the text and is refused, as is "seek:4294967296".
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  // render:67108864 is the largest request taken; one byte more falls through to the final
  // nullopt.
  if (name == "render" && value <= kMaxRenderRequest) return HostCall{HostCall::Kind::kRender, value};
  if (name == "seek") return HostCall{HostCall::Kind::kSeek, value};
  return std::nullopt;
}

// An empty dump_path means that nothing is dumped. The calls stay as raw text here, since RunHost
// parses them and reports a bad one as a usage error.
struct HostOptions {
  bool json = false;
  std::string dump_path;
  bool force = false;
  std::string file;
  std::vector<std::string> calls;
};

void PrintOpen(std::FILE* to, bool json, const std::string& path, const StreamInfo& info) {
  if (json) {
    std::fprintf(to, "{\"call\":\"open\",\"arg\":%s,%s}\n", JsonString(path).c_str(),
                 StreamInfoJsonMembers(info).c_str());
  } else {
    std::fprintf(to, "open %s -> %s\n", path.c_str(), StreamInfoWords(info).c_str());
  }
}

void PrintCall(std::FILE* to, bool json, const HostCall& call, std::uint32_t result) {
  const char* name = call.kind == HostCall::Kind::kRender ? "render" : "seek";
  if (json) {
    std::fprintf(to, "{\"call\":\"%s\",\"arg\":%u,\"result\":%u}\n", name, call.argument, result);
  } else {
    std::fprintf(to, "%s %u -> %u\n", name, call.argument, result);
  }
}

// Parses every call before it loads the module or opens anything, so a mistake in the last call
// stops the run before the first one is made.
int RunHost(const HostOptions& options, const ToolContext& context) {
  std::vector<HostCall> calls;
  std::uint32_t largest_render = 0;
  for (const std::string& text : options.calls) {
    const auto call = ParseCall(text);
    if (!call) {
      return ReportUsageError("host: unknown call \"" + text + "\" (render:BYTES up to " +
                              std::to_string(kMaxRenderRequest) + ", or seek:MS)");
    }
    // One buffer serves all the render calls, so it takes the size of the largest: render:512
    // seek:0 render:4096 needs 4096 bytes.
    if (call->kind == HostCall::Kind::kRender && call->argument > largest_render)
      largest_render = call->argument;
    calls.push_back(*call);
  }

  const std::unique_ptr<HostModule> module = HostModule::Load(context.module_path);
  if (!module) return kExitFailure;
  std::string error;
  if (!IsReadableAsFile(options.file, error)) {
    ReportFileError(options.file, error);
    return kExitFailure;
  }
  // With --dump -, the rendered bytes go to standard output, as decode -o -
  // sends them, and the lines of the calls to standard error.
  const bool dumping = !options.dump_path.empty();
  OutputTarget dump(options.dump_path);
  std::FILE* const lines = dump.is_standard_output() ? stderr : stdout;
  // Asked before Open, so that a refused pair of input and dump ends the run before the dump is
  // opened.
  if (const auto refusal = dumping ? dump.RefusalFor(options.file) : std::nullopt) {
    ReportFileError(options.file, *refusal);
    return kExitFailure;
  }
  if (dumping && !dump.Open(options.force, error)) {
    // A stop request can be what made Open fail; the run then ends with the status for an
    // interrupt and prints no file error.
    if (Interrupted()) return InterruptedExitStatus();
    ReportFileError(dump.display_name(), error);
    return kExitFailure;
  }
  // Declared after module, so that every return destroys the stream before the module it was built
  // on.
  HostStream stream(*module);
  if (!stream.Open(options.file)) {
    ReportFileError(options.file, OpenFailureReason(options.file, module->foreign()));
    return kExitFailure;
  }
  PrintOpen(lines, options.json, options.file, stream.info());

  // Never a null buffer, not even for render:0: a host always passes one.
  std::vector<std::uint8_t> buffer(largest_render > 0 ? largest_render : 1);
  for (const HostCall& call : calls) {
    if (Interrupted()) return InterruptedExitStatus();
    if (call.kind == HostCall::Kind::kSeek) {
      PrintCall(lines, options.json, call, stream.SetPosition(call.argument));
      continue;
    }
    // Each render starts again at the front of the buffer, so its bytes must reach the dump before
    // the next call overwrites them.
    const std::uint32_t result = stream.Render(buffer.data(), call.argument);
    // Shows the result just as the module returned it, while the dump uses the capped count: if
    // render:100 returns 120, the line says 120 and 100 bytes are written.
    PrintCall(lines, options.json, call, result);
    // A module that claims more than it was asked for delivered only what fits.
    const std::uint32_t delivered = result < call.argument ? result : call.argument;
    if (dumping && !dump.Write(buffer.data(), delivered, error)) {
      if (Interrupted()) return InterruptedExitStatus();
      ReportFileError(dump.display_name(), error);
      return kExitFailure;
    }
  }
  stream.Close();
  // Commit comes last, so the dump is committed only after every call was made and standard output
  // took its lines. The earlier returns all leave it uncommitted.
  if (!FlushStandardOutput()) return kExitFailure;
  if (dumping && !dump.Commit(error)) {
    ReportFileError(dump.display_name(), error);
    return kExitFailure;
  }
  return 0;
}

}  // namespace

void RegisterHostCommand(CLI::App& app, ToolContext& context) {
  auto options = std::make_shared<HostOptions>();
  CLI::App* command = app.add_subcommand("host", "Replay host calls on one stream: render:BYTES, seek:MS");
  command->add_flag("--json", options->json, "One JSON object per call per line");
  command->add_option(
      "--dump", options->dump_path,
      "Write every rendered byte to this file (- for standard output; the calls then go to standard error)");
  command->add_flag("--force", options->force,
                    std::string("Replace an existing dump file") + kReplacedFileKeeps);
  command->add_option("FILE", options->file, "Stream file")->required();
  command->add_option("CALL", options->calls, "render:BYTES or seek:MS, made in order");
  // The callback runs while the arguments are parsed, after this function has returned, so it
  // shares ownership of options. It holds context by reference, and context must still exist then.
  command->callback([options, &context] { context.exit_status = RunHost(*options, context); });
}

}  // namespace opx::tool
