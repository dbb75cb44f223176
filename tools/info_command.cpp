// opxdec info: what the module reports when it opens each file, and what the
// header of our own format says.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/diagnostics.h"
#include "tools/host_module.h"
#include "tools/host_stream.h"
#include "tools/input_check.h"
#include "tools/interrupt.h"
#include "tools/stream_file_facts.h"
#include "tools/text_format.h"

namespace opx::tool {
namespace {

struct InfoOptions {
  bool json = false;
  std::vector<std::string> files;
};

// The header's facts, when the file is a valid stream of our format.
std::optional<StreamFileFacts> OwnFormatFacts(const std::string& path) {
  // The reason is dropped because a file without these facts is still described, just without the
  // header part.
  std::string ignored;
  auto facts = ReadStreamFileFacts(path, ignored);
  if (facts && CheckHeader(facts->header) != HeaderCheck::kValid) return std::nullopt;
  return facts;
}

// Compares the size the header declares with what the file holds: 1000 declared and 900 present
// gives "1000 data bytes declared, 900 in the file (100 missing)". Equal sizes add no note. Both
// values are unsigned, so each difference is taken only after the comparison that keeps it from
// wrapping.
std::string DataBytesComparison(const StreamFileFacts& facts) {
  const std::uint64_t declared = facts.header.data_size;
  const std::uint64_t present = facts.data_bytes_in_file();
  std::string text =
      std::to_string(declared) + " data bytes declared, " + std::to_string(present) + " in the file";
  if (present < declared) text += " (" + std::to_string(declared - present) + " missing)";
  if (present > declared) text += " (" + std::to_string(present - declared) + " beyond the declared data)";
  return text;
}

void PrintText(const std::string& path, const StreamInfo& info, const std::optional<StreamFileFacts>& facts) {
  std::printf("%s\n", path.c_str());
  std::printf("  stream: %u Hz, %u channel%s, %u bits, %u ms (%s), %s, render unit %u byte%s\n",
              info.sample_rate, info.channels, info.channels == 1 ? "" : "s", info.bits_per_sample,
              info.length_ms, FormatDuration(info.length_ms).c_str(),
              info.seekable != 0 ? "seekable" : "not seekable", info.render_unit,
              info.render_unit == 1 ? "" : "s");
  if (facts) {
    std::printf("  header: %s, %s\n", EncodingName(facts->header), DataBytesComparison(*facts).c_str());
  }
}

// Builds the whole object as one line. The header members are appended before the closing brace,
// which the final printf adds, so the object is complete with or without them.
void PrintJson(const std::string& path, const StreamInfo& info, const std::optional<StreamFileFacts>& facts) {
  std::string line = "{\"file\":" + JsonString(path) + "," + StreamInfoJsonMembers(info) +
                     ",\"length\":" + JsonString(FormatDuration(info.length_ms));
  if (facts) {
    line += ",\"encoding\":" + JsonString(EncodingName(facts->header)) +
            ",\"declared_data_bytes\":" + std::to_string(facts->header.data_size) +
            ",\"file_data_bytes\":" + std::to_string(facts->data_bytes_in_file());
  }
  std::printf("%s}\n", line.c_str());
}

// Loads the module once for all files and describes them in the order given. A file that cannot be
// read or opened turns the status to failure, but the loop goes on to the next one. A stop request
// is seen between files and returns its own status instead.
int RunInfo(const InfoOptions& options, const ToolContext& context) {
  const std::unique_ptr<HostModule> module = HostModule::Load(context.module_path);
  if (!module) return kExitFailure;
  int status = 0;
  for (const std::string& path : options.files) {
    if (Interrupted()) return InterruptedExitStatus();
    std::string error;
    // Checked before the module gets the path, so that an unreadable file is reported with this
    // error and not with a reason for a failed open.
    if (!IsReadableAsFile(path, error)) {
      if (!FlushStandardOutput()) status = kExitFailure;
      ReportFileError(path, error);
      status = kExitFailure;
      continue;
    }
    // A new stream for each file, on the record they all share. It is destroyed at the end of each
    // pass, so before the module that owns the record.
    HostStream stream(module->record());
    if (!stream.Open(path)) {
      // Keeps the order of lines when both go to one place.
      if (!FlushStandardOutput()) status = kExitFailure;
      ReportFileError(path, OpenFailureReason(path, module->foreign()));
      status = kExitFailure;
      continue;
    }
    const auto facts = OwnFormatFacts(path);
    if (options.json) {
      PrintJson(path, stream.info(), facts);
    } else {
      PrintText(path, stream.info(), facts);
    }
  }
  return status;
}

}  // namespace

// The callback runs during parsing, after this function has returned. It therefore holds a share
// of the options that the flag and file list write into, while `context` is held by reference and
// must outlive the parse. The status goes into `context` because the callback returns nothing.
void RegisterInfoCommand(CLI::App& app, ToolContext& context) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command =
      app.add_subcommand("info", "Describe each stream as the module opens it, and its header");
  command->add_flag("--json", options->json, "One JSON object per file per line");
  command->add_option("FILE", options->files, "Stream files")->required();
  command->callback([options, &context] { context.exit_status = RunInfo(*options, context); });
}

}  // namespace opx::tool
