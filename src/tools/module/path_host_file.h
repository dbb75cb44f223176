// The host's file object as the tool hands it to a module of the newer
// interface: a file the tool opens by its own name (UTF-16 on Windows), so
// that no name ever passes through a code page on its way to the module.
#pragma once

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>

#include "host_interfaces/decoder_module.h"

namespace opx::tool {

class PathHostFile final : public hostapi::HostFile {
 public:
  // The file `name` open for reading with a count of 1, or null when it
  // cannot be opened.
  static PathHostFile* Open(const std::string& name);

  hostapi::Result OPX_HOSTCALL QueryInterface(const hostapi::Guid* interface_id, void** object_out) override;
  std::uint32_t OPX_HOSTCALL AddRef() override;
  std::uint32_t OPX_HOSTCALL Release() override;
  std::uint32_t OPX_HOSTCALL Read(void* buffer, std::uint32_t size) override;
  std::uint64_t OPX_HOSTCALL Seek(std::int64_t offset, std::uint32_t origin) override;
  std::uint64_t OPX_HOSTCALL GetSize() override;
  std::int32_t OPX_HOSTCALL CreateClone(hostapi::HostFile** clone_out) override;
  std::uint32_t OPX_HOSTCALL GetFileName(char16_t* buffer, std::uint32_t size_in_bytes) override;
  std::int32_t OPX_HOSTCALL GetRealFileW(const char16_t** path_out) override;
  // A narrow path would need the code page; a module gets none.
  std::int32_t OPX_HOSTCALL GetRealFileA(const char** path_out) override;
  // The tool keeps no copy of the file in memory.
  std::int32_t OPX_HOSTCALL GetBuffer(const std::uint8_t** bytes_out, std::size_t* size_out) override;
  std::int32_t OPX_HOSTCALL Abort() override;

 private:
  explicit PathHostFile(const std::string& name);
  ~PathHostFile() = default;
  PathHostFile(const PathHostFile&) = delete;
  PathHostFile& operator=(const PathHostFile&) = delete;

  std::atomic<std::uint32_t> references_{1};
  std::string name_;
  std::u16string path_;
  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  // After a failed move reads bring nothing until a move from the beginning
  // or the end succeeds, as the host's files behave.
  bool failed_ = false;
};

}  // namespace opx::tool
