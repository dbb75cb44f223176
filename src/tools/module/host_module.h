// The module the tool drives streams through: one with the original
// interface's record, or one of the newer interface's module object.
#pragma once

#include <memory>
#include <string>

#include "host_interfaces/decoder_module.h"
#include "host_interfaces/module_record.h"
#include "module_loader/module_loader.h"

namespace opx::tool {

class HostModule {
 public:
  // With an empty `path`, the default module: built into the tool natively,
  // opxdec.kpi from the program's own folder on Windows. Otherwise the module
  // file at `path`, which may be any input plugin of either interface (the
  // newer one when it offers both). Null, after a line on standard error
  // naming the file and the reason, when it cannot be loaded.
  static std::unique_ptr<HostModule> Load(const std::string& path);
  // Gives the module object back before the module file is unloaded.
  ~HostModule();
  HostModule(const HostModule&) = delete;
  HostModule& operator=(const HostModule&) = delete;

  // The record of a module of the original interface; null for the newer.
  const ModuleRecord* record() const { return record_; }
  // The module object of a module of the newer interface; null otherwise.
  hostapi::DecoderModuleInterface* decoder_module() const { return decoder_module_; }
  // True for a module given by path: how it decides what to open is unknown,
  // so the tool cannot tell why it refused a file.
  bool foreign() const { return foreign_; }
  // False when the module says that it serves one stream at a time.
  bool reentrant() const;

 private:
  HostModule() = default;
  bool CreateDecoderModule(std::string& reason);

  ModuleLoader loader_;  // holds nothing for the built-in module
  const ModuleRecord* record_ = nullptr;
  hostapi::DecoderModuleInterface* decoder_module_ = nullptr;
  bool foreign_ = false;
};

}  // namespace opx::tool
