// opxdec info: what the module reports when it opens each file, and what the
// header of our own format says.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "report/info_report.h"
#include "report/stream_file_facts.h"
#include "tools/batch/diagnostics.h"
#include "tools/commands/commands.h"
#include "tools/files/input_check.h"
#include "tools/module/host_module.h"
#include "tools/module/host_stream.h"
#include "tools/process/interrupt.h"

namespace opx::tool {
namespace {

struct InfoOptions {
  bool json = false;
  std::vector<std::string> files;
};

// A file that cannot be read or opened sets a failing status and the loop goes on, so one bad name
// does not hide the others. Only a module that fails to load or a stop request ends the run early.
int RunInfo(const InfoOptions& options, const ToolContext& context) {
  const std::unique_ptr<HostModule> module = HostModule::Load(context.module_path);
  if (!module) return kExitFailure;
  int status = 0;
  for (const std::string& path : options.files) {
    if (Interrupted()) return InterruptedExitStatus();
    std::string error;
    if (!IsReadableAsFile(path, error)) {
      if (!FlushStandardOutput()) status = kExitFailure;
      ReportFileError(path, error);
      status = kExitFailure;
      continue;
    }
    // A new stream for each file, destroyed at the end of its turn, so no state passes from one
    // file to the next.
    HostStream stream(*module);
    if (!stream.Open(path)) {
      // Keeps the order of lines when both go to one place.
      if (!FlushStandardOutput()) status = kExitFailure;
      ReportFileError(path, OpenFailureReason(path, module->foreign()));
      status = kExitFailure;
      continue;
    }
    const auto facts = OwnFormatFacts(path);
    if (options.json) {
      std::printf("%s\n", InfoJson(path, stream.info(), facts).c_str());
    } else {
      // Printed through "%s" because the text includes the path, where a percent sign would
      // otherwise be read as a conversion. Unlike the JSON form, it gets no line break added here.
      std::printf("%s", InfoText(path, stream.info(), facts).c_str());
    }
  }
  // Lines may still be buffered at this point; Run in main.cpp flushes them and turns a failed
  // flush into a failing exit status.
  return status;
}

}  // namespace

void RegisterInfoCommand(CLI::App& app, ToolContext& context) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command =
      app.add_subcommand("info", "Describe each stream as the module opens it, and its header");
  command->add_flag("--json", options->json, "One JSON object per file per line");
  command->add_option("FILE", options->files, "Stream files")->required();
  command->callback([options, &context] { context.exit_status = RunInfo(*options, context); });
}

}  // namespace opx::tool
