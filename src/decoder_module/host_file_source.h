// The host's file object as the byte source a stream reads through: every
// read and move goes to the host's own file, whatever its name or wherever
// its bytes are kept.
#pragma once

#include <cstdint>

#include "host_interfaces/decoder_module.h"
#include "stream/byte_source.h"

namespace opx {

class HostFileSource final : public ByteSource {
 public:
  // `file` must outlive the source; the source takes no reference of its own.
  explicit HostFileSource(hostapi::HostFile& file) : file_(file) {}

  // Up to `count` bytes, over the host's short reads; never more than
  // `count`, whatever the host's read reports.
  std::uint32_t Read(void* destination, std::uint32_t count) override;
  // A move the host refuses past the end of its file still succeeds, and
  // reads from there bring nothing, as the stream expects of every source.
  // Any other refused move puts the host's file pointer back where it was
  // (a host file reads nothing after a failed move) and returns false.
  bool Seek(std::uint64_t offset) override;
  std::uint64_t Size() override;

 private:
  hostapi::HostFile& file_;
  std::uint64_t offset_ = 0;
  bool past_the_end_ = false;
};

}  // namespace opx
