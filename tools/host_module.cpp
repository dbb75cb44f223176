#include "tools/host_module.h"

#include "tools/diagnostics.h"

#if defined(_WIN32)
#include "platform/win32.h"
#else
#include "plugin/module.h"
#endif

namespace opx::tool {
namespace {

#if defined(_WIN32)
// The module file that the Windows build loads by default, from the folder of
// the running program rather than the current one.
std::string DefaultModulePath() {
  char program[MAX_PATH + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string path(program, length < MAX_PATH ? length : MAX_PATH);
  const std::size_t slash = path.find_last_of("\\/");
  path.erase(slash == std::string::npos ? 0 : slash + 1);
  return path + "opxdec.kpi";
}
#endif

}  // namespace

std::unique_ptr<HostModule> HostModule::Load(const std::string& path) {
  std::unique_ptr<HostModule> module(new HostModule());
  module->foreign_ = !path.empty();
#if !defined(_WIN32)
  if (path.empty()) {
    module->record_ = kmp_GetTestModule();
    return module;
  }
  const std::string& file = path;
#else
  const std::string file = path.empty() ? DefaultModulePath() : path;
#endif
  if (!module->loader_.Load(file)) {
    ReportFileError(file, "cannot load the module: " + module->loader_.error());
    return nullptr;
  }
  module->record_ = module->loader_.record();
  return module;
}

}  // namespace opx::tool
