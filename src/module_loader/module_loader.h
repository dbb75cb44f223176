// Loads a module file the way the host does and hands out its record or its
// object maker: for programs that drive a separately built module (the tool,
// the test hosts).
#pragma once

#include <string>

#include "host_interfaces/decoder_module.h"
#include "host_interfaces/module_record.h"

namespace opx {

class ModuleLoader {
 public:
  ModuleLoader() = default;
  // Unloads the module; every record, text and function it handed out goes
  // with it.
  ~ModuleLoader();
  ModuleLoader(ModuleLoader&& other) noexcept;
  ModuleLoader& operator=(ModuleLoader&& other) noexcept;
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  // Loads the module file at `path`, UTF-8 on Windows (a bare name means the
  // current folder, never the system's search path), and finds the export of
  // the newer interface, kCreateInstanceExportName (which it does not call),
  // or else kGetModuleExportName, which it calls.
  // On failure returns false, holds no module, and error() gives the reason
  // in a few words without the path: "no such file", "not a loadable module
  // (...)", on Windows "a 32-bit module; this opxdec.exe is 64-bit" (or the
  // other way round), "no kpi_CreateInstance or kmp_GetTestModule export",
  // "kmp_GetTestModule gave no record".
  // A module already held is unloaded first.
  bool Load(const std::string& path);

  // Unloads the module, if one is held.
  void Unload();

  // The module's record; null while no module is held, and for a module of
  // the newer interface.
  const ModuleRecord* record() const { return record_; }
  // The module's export itself; null while no module is held, and for a
  // module of the newer interface.
  GetModuleFunction get_module() const { return get_module_; }
  // The newer interface's export; null while no module is held, and for a
  // module with a record.
  hostapi::CreateInstanceFunction create_instance() const { return create_instance_; }
  // Why the last Load failed; empty after a successful one.
  const std::string& error() const { return error_; }

 private:
  void* library_ = nullptr;  // HMODULE on Windows, a dlopen handle elsewhere
  GetModuleFunction get_module_ = nullptr;
  const ModuleRecord* record_ = nullptr;
  hostapi::CreateInstanceFunction create_instance_ = nullptr;
  std::string error_;
};

}  // namespace opx
