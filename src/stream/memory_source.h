// Stream bytes already in memory: a page's dropped file, a library caller's
// buffer. The caller owns the bytes and keeps them unchanged while a stream
// reads them.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "stream/byte_source.h"

namespace opx {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint32_t Read(void* destination, std::uint32_t count) override {
    const std::uint64_t left = offset_ < bytes_.size() ? bytes_.size() - offset_ : 0;
    const std::uint32_t got = left < count ? static_cast<std::uint32_t>(left) : count;
    if (got > 0) std::memcpy(destination, bytes_.data() + offset_, got);
    offset_ += got;
    return got;
  }

  bool Seek(std::uint64_t offset) override {
    offset_ = offset;
    return true;
  }

  std::uint64_t Size() override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t offset_ = 0;
};

}  // namespace opx
