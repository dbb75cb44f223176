// opxdec: looks inside stream files, converts them to WAV, and replays host
// calls, driving every stream through a module's record as a media player does.
#include <CLI/CLI.hpp>

#include "tools/commands.h"
#include "tools/interrupt.h"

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
    const int status = app.exit(error);
    return status == 0 ? 0 : kExitUsage;
  }
  return context.exit_status;
}
