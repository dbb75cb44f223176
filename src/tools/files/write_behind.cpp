/*
 * Passes two buffers back and forth between the caller and a writer thread, under one mutex and
 * one condition variable. A slot marked full belongs to the writer, and clearing the mark gives it
 * back. A refused write sets failed_, which ends the thread and makes Submit return null.
 */
#include "tools/files/write_behind.h"

#include <system_error>
#include <utility>

namespace opx::tool {

WriteBehind::WriteBehind(std::size_t buffer_size, Sink sink)
    : sink_(std::move(sink)),
      buffers_{std::vector<std::uint8_t>(buffer_size), std::vector<std::uint8_t>(buffer_size)} {
  try {
    writer_ = std::thread([this] { Write(); });
  } catch (const std::system_error&) {
    // Without a second thread, Submit writes before it returns.
  }
}

WriteBehind::~WriteBehind() { Finish(); }

std::uint8_t* WriteBehind::Submit(std::size_t size) {
  const std::size_t submitted = next_to_fill_;
  next_to_fill_ = 1 - next_to_fill_;
  // Either no thread started or Finish has joined it.
  if (!writer_.joinable()) {
    if (failed_) return nullptr;
    if (size > 0 && !sink_(buffers_[submitted].data(), size)) {
      failed_ = true;
      return nullptr;
    }
    written_ += size;
    return buffers_[next_to_fill_].data();
  }
  std::unique_lock lock(mutex_);
  if (!failed_) {
    slots_[submitted] = {size, true};
    changed_.notify_all();
  }
  changed_.wait(lock, [this] { return failed_ || !slots_[next_to_fill_].full; });
  return failed_ ? nullptr : buffers_[next_to_fill_].data();
}

// A repeated call, such as the destructor's, finds no thread to join and only reports the result.
bool WriteBehind::Finish() {
  if (writer_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    writer_.join();
  }
  const std::lock_guard lock(mutex_);
  return !failed_;
}

std::uint64_t WriteBehind::written() const {
  const std::lock_guard lock(mutex_);
  return written_;
}

void WriteBehind::Write() {
  std::size_t next = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A full slot is written even when closing, so Finish loses nothing submitted before it.
    changed_.wait(lock, [&] { return slots_[next].full || closing_; });
    if (!slots_[next].full) return;  // closing, and everything is written
    const std::size_t size = slots_[next].size;
    // Unlocked during the sink call, so that the caller can submit the other buffer meanwhile.
    lock.unlock();
    const bool taken = size == 0 || sink_(buffers_[next].data(), size);
    lock.lock();
    slots_[next].full = false;
    if (taken) {
      written_ += size;
    } else {
      failed_ = true;
      slots_[1 - next].full = false;  // dropped: nothing after a refused write is written
    }
    changed_.notify_all();
    if (failed_) return;
    // Submit alternates from slot 0 too, which keeps the order.
    next = 1 - next;
  }
}

}  // namespace opx::tool
