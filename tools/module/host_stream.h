// One stream opened through a module record, driven the way a host drives
// it: the record's open, render, set-position and close, nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "hostapi/module_record.h"

namespace opx::tool {

class HostStream {
 public:
  explicit HostStream(const ModuleRecord& record) : record_(record) {}
  ~HostStream() { Close(); }
  HostStream(const HostStream&) = delete;
  HostStream& operator=(const HostStream&) = delete;

  // True when the module opened `path`; `info()` then holds what it reported.
  // False also when the name cannot be handed to the module's open.
  bool Open(const std::string& path);
  void Close();

  std::uint32_t Render(std::uint8_t* buffer, std::uint32_t size) const;
  std::uint32_t SetPosition(std::uint32_t position_ms) const;

  const StreamInfo& info() const { return info_; }

 private:
  const ModuleRecord& record_;
  StreamHandle handle_ = nullptr;
  StreamInfo info_{};
};

}  // namespace opx::tool
