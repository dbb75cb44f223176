// Writing on a second thread: the caller fills one buffer while the one it
// filled before goes to the sink, so that rendering and writing overlap. Two
// buffers: the caller waits only while the writer still holds the other one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace opx::tool {

class WriteBehind {
 public:
  // Receives the buffers' bytes in the order they were submitted; false
  // stops the writing.
  using Sink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

  // Two buffers of `buffer_size` bytes each. Where no thread can be started,
  // Submit calls the sink itself.
  WriteBehind(std::size_t buffer_size, Sink sink);
  // Waits for what was submitted to be written.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // The buffer to fill first.
  std::uint8_t* first_buffer() { return buffers_[0].data(); }
  std::size_t buffer_size() const { return buffers_[0].size(); }

  // Hands the buffer last returned (filled with `size` bytes) to the writer
  // and returns the next one to fill, once the writer is done with it. Null
  // once the sink has refused a write: nothing more will be written.
  std::uint8_t* Submit(std::size_t size);
  // Waits until every submitted byte has been written. False if the sink
  // refused one.
  bool Finish();

  // Bytes the sink took; final after Finish.
  std::uint64_t written() const;

 private:
  struct Slot {
    std::size_t size = 0;
    bool full = false;  // submitted and not yet written
  };
  void Write();

  const Sink sink_;
  std::vector<std::uint8_t> buffers_[2];
  std::size_t next_to_fill_ = 0;
  mutable std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  Slot slots_[2];
  bool failed_ = false;
  bool closing_ = false;
  std::uint64_t written_ = 0;
  std::thread writer_;  // last: it starts once everything above exists
};

}  // namespace opx::tool
