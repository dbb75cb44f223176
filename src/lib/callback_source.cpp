#include "lib/callback_source.h"

namespace opx::library {

std::uint32_t CallbackSource::Read(void* destination, std::uint32_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t total = 0;
  while (!read_failed_ && total < count) {
    const std::size_t asked = count - total;
    const std::size_t got = callbacks_.read(user_, out + total, asked);
    if (got == OPX_READ_FAILED) read_failed_ = true;
    if (got == 0 || read_failed_) break;
    // A caller that claims more than it was asked for has written no more
    // than the buffer held; its claim is cut to that.
    total += static_cast<std::uint32_t>(got < asked ? got : asked);
  }
  offset_ += total;
  return total;
}

bool CallbackSource::Seek(std::uint64_t offset) {
  if (offset == offset_ && !read_failed_) return true;
  if (callbacks_.seek != nullptr) {
    if (callbacks_.seek(user_, offset) != 0) return false;
    offset_ = offset;
    read_failed_ = false;
    return true;
  }
  if (offset < offset_ || read_failed_) return false;
  while (offset_ < offset) {
    const std::uint64_t left = offset - offset_;
    const std::uint32_t chunk = left < sizeof skipped_ ? static_cast<std::uint32_t>(left) : sizeof skipped_;
    if (Read(skipped_, chunk) < chunk) break;
  }
  if (read_failed_) return false;
  // Past the end is a place like any other: reads there bring nothing.
  offset_ = offset;
  return true;
}

std::uint64_t CallbackSource::Size() {
  return callbacks_.size != nullptr ? callbacks_.size(user_) : kUnknownSize;
}

}  // namespace opx::library
