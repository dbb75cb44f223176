// The module whose record the tool drives streams through.
#pragma once

#include <memory>
#include <string>

#include "host/module_loader.h"
#include "hostapi/module_record.h"

namespace opx::tool {

class HostModule {
 public:
  // With an empty `path`, the default module: built into the tool natively,
  // opxdec.kpi from the program's own folder on Windows. Otherwise the module
  // file at `path`, which may be any input plugin with the same export. Null,
  // after a line on standard error naming the file and the reason, when it
  // cannot be loaded.
  static std::unique_ptr<HostModule> Load(const std::string& path);

  const ModuleRecord& record() const { return *record_; }
  // True for a module given by path: how it decides what to open is unknown,
  // so the tool cannot tell why it refused a file.
  bool foreign() const { return foreign_; }
  // False when the record says that the module serves one stream at a time.
  bool reentrant() const { return record_->reentrant != 0; }

 private:
  HostModule() = default;

  ModuleLoader loader_;  // holds nothing for the built-in module
  const ModuleRecord* record_ = nullptr;
  bool foreign_ = false;
};

}  // namespace opx::tool
