// The bytes a library caller serves through its own read, seek and size
// calls. A source without a seek call still moves forward, by reading and
// dropping, so a stream read from start to end needs none.
#pragma once

#include <cstdint>

#include "opxdec/opxdec.h"
#include "stream/byte_source.h"

namespace opx::library {

class CallbackSource final : public ByteSource {
 public:
  CallbackSource(const opx_callbacks& callbacks, void* user) : callbacks_(callbacks), user_(user) {}

  // Asks again after a short answer, so that only the end or a failure of
  // the caller's source ends a read short. After a failure it reads nothing
  // more until a seek succeeds: where the caller's source then stands is
  // unknown.
  std::uint32_t Read(void* destination, std::uint32_t count) override;
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Size() override;
  bool read_failed() const override { return read_failed_; }

 private:
  opx_callbacks callbacks_;
  void* user_;
  std::uint64_t offset_ = 0;
  bool read_failed_ = false;
  // Where a forward move without a seek call drops what it reads.
  std::uint8_t skipped_[4096];
};

}  // namespace opx::library
