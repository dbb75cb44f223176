// opxdec: looks inside stream files, converts them to WAV, and replays host
// calls, driving every stream through a module's record as a media player does.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/commands.h"
#include "tools/diagnostics.h"
#include "tools/interrupt.h"

namespace {

// The first word that is neither an option of the program nor the value of
// --module: what the user meant as the subcommand. Empty when there is none.
std::string FirstCommandWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--module") {
      ++i;
      continue;
    }
    if (!word.empty() && word[0] != '-') return word;
  }
  return {};
}

bool IsSubcommand(CLI::App& app, const std::string& name) {
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    if (command->check_name(name)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace opx::tool;
  CatchInterrupts();

  CLI::App app{"Shows, converts and replays Ombrin PCM streams through an input plugin module.", "opxdec"};
  app.set_version_flag("--version", "opxdec " OPXDEC_VERSION);
  // The same syntax on every system: a file name may begin with a slash.
  app.allow_windows_style_options(false);
  app.require_subcommand(1);
  app.fallthrough();
  ToolContext context;
  app.add_option("--module", context.module_path,
                 "Drive streams through this plugin module file instead of the default one");

  RegisterInfoCommand(app, context);
  RegisterDecodeCommand(app, context);
  RegisterHostCommand(app, context);
  RegisterEncodeCommand(app, context);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const std::string word = FirstCommandWord(argc, argv);
    if (app.get_subcommands().empty() && !word.empty() && !IsSubcommand(app, word)) {
      return ReportUsageError("unknown subcommand \"" + word + "\" (info, decode, host or encode)");
    }
    const int status = app.exit(error);
    return status == 0 ? 0 : kExitUsage;
  }
  // Lines still buffered for a pipe that nobody reads would hold the exit
  // for ever; after a request to stop they are dropped.
  if (Interrupted()) std::_Exit(InterruptedExitStatus());
  // Output that standard output refused fails the run, even when every file was read.
  if (!FlushStandardOutput() && context.exit_status == 0) return kExitFailure;
  return context.exit_status;
}
