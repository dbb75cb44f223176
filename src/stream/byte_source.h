// Where a stream's bytes come from: a file opened by name, memory the caller
// owns, or whatever a host hands the decoder to read from. The stream reads
// through this and nothing else, in blocks of its read-ahead size, so one
// indirect call a block is all a source costs.
#pragma once

#include <cstdint>

namespace opx {

class ByteSource {
 public:
  // Size() of a source that cannot tell.
  static constexpr std::uint64_t kUnknownSize = UINT64_MAX;

  // Copies up to `count` bytes from the current offset into `destination`
  // and moves past them. Returns how many: fewer than asked only at the end
  // of the bytes or on a failure, 0 when nothing could be read. Never more
  // than `count`.
  virtual std::uint32_t Read(void* destination, std::uint32_t count) = 0;

  // Moves to the absolute `offset`; past the end is allowed (a read there
  // brings nothing). False when the source cannot move there, with the
  // offset then unchanged.
  virtual bool Seek(std::uint64_t offset) = 0;

  // How many bytes the source holds now, or kUnknownSize. Does not move the
  // offset.
  virtual std::uint64_t Size() = 0;

  // Whether a read has failed (rather than met the end of the bytes) since
  // the source was made or last moved by a Seek that succeeded. Sources that
  // cannot fail never say so.
  virtual bool read_failed() const { return false; }

 protected:
  ByteSource() = default;
  ~ByteSource() = default;
  ByteSource(const ByteSource&) = default;
  ByteSource& operator=(const ByteSource&) = default;
};

}  // namespace opx
