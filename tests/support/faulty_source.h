// A byte source over another that fails or shortens one chosen read, or
// refuses one chosen move, so that a test can break every call of a run in
// turn. It needs nothing of the system, so the same fault tests run on every
// build.
#pragma once

#include <cstdint>

#include "stream/byte_source.h"

namespace opx::test {

enum class SourceFault { kNone, kFailRead, kShortenRead, kFailSeek };

class FaultySource final : public ByteSource {
 public:
  explicit FaultySource(ByteSource& inner) : inner_(inner) {}

  // Arms `fault` for the `number`-th read (or move, for kFailSeek) from now,
  // 1 being the next, and starts the counts again.
  void Arm(SourceFault fault, int number) {
    fault_ = fault;
    number_ = number;
    reads_made_ = seeks_made_ = 0;
  }
  int reads_made() const { return reads_made_; }
  int seeks_made() const { return seeks_made_; }

  // A failed read brings nothing and is reported until a move succeeds; a
  // shortened one asks the inner source for half the count.
  std::uint32_t Read(void* destination, std::uint32_t count) override {
    const bool chosen = ++reads_made_ == number_;
    if (chosen && fault_ == SourceFault::kFailRead) {
      read_failed_ = true;
      return 0;
    }
    if (chosen && fault_ == SourceFault::kShortenRead) count /= 2;
    return inner_.Read(destination, count);
  }

  bool Seek(std::uint64_t offset) override {
    const bool chosen = ++seeks_made_ == number_;
    if (chosen && fault_ == SourceFault::kFailSeek) return false;
    if (!inner_.Seek(offset)) return false;
    read_failed_ = false;
    return true;
  }

  std::uint64_t Size() override { return inner_.Size(); }
  bool read_failed() const override { return read_failed_; }

 private:
  ByteSource& inner_;
  SourceFault fault_ = SourceFault::kNone;
  int number_ = 0;
  int reads_made_ = 0;
  int seeks_made_ = 0;
  bool read_failed_ = false;
};

}  // namespace opx::test
