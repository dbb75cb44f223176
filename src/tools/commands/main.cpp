// opxdec: looks inside stream files, converts them to WAV, and replays host
// calls, driving every stream through a module's record as a media player does.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/batch/diagnostics.h"
#include "tools/commands/commands.h"
#include "tools/process/interrupt.h"

#if defined(_WIN32)
#include "platform/windows_text.h"
#endif

namespace {

// The first word that is neither an option of the program nor the value of
// --module: what the user meant as the subcommand. Empty when there is none.
std::string FirstCommandWord(const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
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

// `arguments` without the program's name, every name in them as file_name.h
// says the tool holds it.
int Run(std::vector<std::string> arguments) {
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

  const std::string word = FirstCommandWord(arguments);
  try {
    // CLI11 takes the arguments last first.
    std::reverse(arguments.begin(), arguments.end());
    app.parse(arguments);
  } catch (const CLI::ParseError& error) {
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

}  // namespace

#if defined(_WIN32)
// The command line in UTF-16, since the ANSI code page cannot hold every
// name (音声.opx), and maps some to others (Ωmega.opx to Omega.opx).
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(opx::Utf8FromWide(argv[i]));
  return Run(std::move(arguments));
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
