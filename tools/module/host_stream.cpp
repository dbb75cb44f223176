/*
 * Forwards calls through the record's function pointers, using the handle that Open stores and
 * Close clears; without a pointer, rendering and seeking yield 0.
 */
#include "tools/module/host_stream.h"

#include "platform/file_name.h"

namespace opx::tool {

bool HostStream::Open(const std::string& path) {
  // An earlier stream must be released before its handle is overwritten below.
  Close();
  // A module may leave the record alone when it fails; start from zeros.
  info_ = StreamInfo{};
  const auto name = NameForModuleOpen(path);
  if (record_.open == nullptr || !name) return false;
  handle_ = record_.open(name->c_str(), &info_);
  return handle_ != nullptr;
}

void HostStream::Close() {
  if (handle_ != nullptr && record_.close != nullptr) record_.close(handle_);
  // Makes a second Close, such as the destructor's, do nothing.
  handle_ = nullptr;
}

// Call only after a successful Open, since the handle is passed on as it stands.
std::uint32_t HostStream::Render(std::uint8_t* buffer, std::uint32_t size) const {
  return record_.render != nullptr ? record_.render(handle_, buffer, size) : 0;
}

std::uint32_t HostStream::SetPosition(std::uint32_t position_ms) const {
  return record_.set_position != nullptr ? record_.set_position(handle_, position_ms) : 0;
}

}  // namespace opx::tool
