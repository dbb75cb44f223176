// The subcommands of opxdec. Each lives in a file of its own and adds itself
// to the application through one registration function, called from main.
#pragma once

#include <string>

#include "tools/process/exit_status.h"

namespace CLI {
class App;
}

namespace opx::tool {

// What every subcommand shares: the options given before it, and the exit
// status that its run leaves for main to return.
struct ToolContext {
  std::string module_path;  // --module; empty for the default module
  int exit_status = 0;
};

void RegisterInfoCommand(CLI::App& app, ToolContext& context);
void RegisterDecodeCommand(CLI::App& app, ToolContext& context);
void RegisterHostCommand(CLI::App& app, ToolContext& context);
void RegisterEncodeCommand(CLI::App& app, ToolContext& context);

}  // namespace opx::tool
