/*
 * Keeps decoder states at evenly spaced positions, entry i at i times the distance, so that a seek
 * can resume from a recorded one. Each change to the table recomputes the next due position, and
 * Record's caller passes the state for that position.
 */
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
    distance_ *= 2;  // the due position, kCapacity old distances, stays below 2^31
  }
  states_[count_++] = state;
  UpdateDue();
}

std::uint32_t SeekTable::NearestAtOrBefore(std::uint32_t position) const {
  const std::uint32_t index = position / distance_;
  return (index < count_ ? index : count_ - 1) * distance_;
}

void SeekTable::DropPast(std::uint32_t data_bytes) {
  // The added 1 counts the state at position 0, which stays even with no data.
  const std::uint32_t held = data_bytes / distance_ + 1;
  if (held < count_) count_ = held;
  UpdateDue();
}

void SeekTable::UpdateDue() {
  const std::uint64_t next = std::uint64_t{count_} * distance_;
  due_ = next <= kLastRecordable ? next : kNoneDue;
}

}  // namespace opx
