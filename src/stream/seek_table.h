// The decoder states a compressed stream records as it decodes forward, at
// fixed distances of stored bytes, so that a seek resumes from the nearest one
// at or before its target instead of decoding again from the first data byte.
#pragma once

#include <cstdint>

#include "codec/decoder.h"
#include "stream/stream_header.h"

namespace opx {

class SeekTable {
 public:
  // 4096 states of 8 bytes: 32 KiB inside the stream object, however long
  // the file. When the table fills it keeps every other state and doubles
  // the distance, so a seek never skips more than one distance.
  static constexpr std::uint32_t kCapacity = 4096;
  // A seek skips at most 16 KiB (about 40 us of decoding) until the table
  // fills at 64 MiB of stored bytes, 50 minutes at 44.1 kHz; an hour then
  // holds a state every 32 KiB.
  static constexpr std::uint32_t kFirstDistance = 16 * 1024;
  // A table whose first distance is kNoRecords records none, and every
  // seek backward decodes again from the first data byte.
  static constexpr std::uint32_t kNoRecords = UINT32_MAX;
  // due() when no further state will be recorded.
  static constexpr std::uint64_t kNoneDue = UINT64_MAX;

  // A first distance of 0 counts as 1.
  explicit SeekTable(std::uint32_t first_distance = kFirstDistance);

  // Only the state before the first stored byte, at the first distance.
  void Clear();

  // The stored position whose state is to be recorded next, or kNoneDue.
  std::uint64_t due() const { return due_; }
  // Records `state` as the state at due().
  void Record(const DecoderState& state);

  // The last recorded position at or before `position`; 0 at least, whose
  // state is the reset one.
  std::uint64_t NearestAtOrBefore(std::uint64_t position) const;
  // The state recorded at `position`, one that NearestAtOrBefore returned.
  const DecoderState& StateAt(std::uint64_t position) const { return states_[position / distance_]; }

  // Forgets the states past `data_bytes`: a file cut shorter no longer holds
  // the bytes they were decoded from.
  void DropPast(std::uint64_t data_bytes);

  std::uint32_t distance() const { return distance_; }
  // States recorded, the one at 0 included; they stand at multiples of
  // distance().
  std::uint32_t count() const { return count_; }

 private:
  void UpdateDue();

  DecoderState states_[kCapacity];
  std::uint32_t first_distance_;
  std::uint32_t distance_ = 1;
  std::uint32_t count_ = 1;
  std::uint64_t due_ = kNoneDue;
};

}  // namespace opx
