#include "stream/seek_table.h"

namespace opx {

SeekTable::SeekTable(std::uint32_t first_distance)
    : first_distance_(first_distance == 0 ? 1 : first_distance) {
  Clear();
}

void SeekTable::Clear() {
  distance_ = first_distance_;
  count_ = 1;
  states_[0] = DecoderState{};
  UpdateDue();
}

void SeekTable::Record(const DecoderState& state) {
  if (count_ == kCapacity) {
    for (std::uint32_t k = 1; k < kCapacity / 2; ++k) states_[k] = states_[2 * k];
    count_ = kCapacity / 2;
    distance_ *= 2;  // UpdateDue stops recording before this could wrap
  }
  states_[count_++] = state;
  UpdateDue();
}

std::uint64_t SeekTable::NearestAtOrBefore(std::uint64_t position) const {
  const std::uint64_t index = position / distance_;
  return (index < count_ ? index : count_ - 1) * std::uint64_t{distance_};
}

void SeekTable::DropPast(std::uint64_t data_bytes) {
  const std::uint64_t held = data_bytes / distance_ + 1;
  if (held < count_) count_ = static_cast<std::uint32_t>(held);
  UpdateDue();
}

void SeekTable::UpdateDue() {
  // A full table doubles its distance at the next record, which must still
  // fit 32 bits: at 2^31 bytes apart, a full table covers 8 TiB.
  const bool can_record =
      first_distance_ != kNoRecords && (count_ < kCapacity || distance_ <= UINT32_MAX / 2);
  due_ = can_record ? std::uint64_t{count_} * distance_ : kNoneDue;
}

}  // namespace opx
