// Writing behind rendering: every byte in order, on a thread of its own,
// and nothing after a write the sink refused.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/files/write_behind.h"

namespace opx::tool {
namespace {

constexpr std::size_t kBufferSize = 64;

// Submits `sizes` bytes at a time, counting up from 0, until one is refused.
std::vector<std::uint8_t> SubmitCounting(WriteBehind& writer, const std::vector<std::size_t>& sizes) {
  std::vector<std::uint8_t> submitted;
  std::uint8_t* buffer = writer.first_buffer();
  for (const std::size_t size : sizes) {
    for (std::size_t i = 0; i < size; ++i) buffer[i] = static_cast<std::uint8_t>(submitted.size() + i);
    submitted.insert(submitted.end(), buffer, buffer + size);
    buffer = writer.Submit(size);
    if (buffer == nullptr) break;
  }
  return submitted;
}

TEST(WriteBehind, TheSinkGetsEveryByteInOrderOnAnotherThread) {
  std::vector<std::uint8_t> received;
  std::thread::id sink_thread;
  WriteBehind writer(kBufferSize, [&](const std::uint8_t* data, std::size_t size) {
    sink_thread = std::this_thread::get_id();
    received.insert(received.end(), data, data + size);
    return true;
  });
  const std::vector<std::uint8_t> submitted = SubmitCounting(writer, {64, 1, 0, 63, 64, 64, 7, 64, 2});
  ASSERT_TRUE(writer.Finish());
  EXPECT_EQ(received, submitted);
  EXPECT_EQ(writer.written(), submitted.size());
  EXPECT_NE(sink_thread, std::this_thread::get_id());
}

// The sink holds its first buffer until the caller has filled the second:
// only a writer that truly runs beside the caller gets past this.
TEST(WriteBehind, TheCallerFillsTheNextBufferWhileTheSinkWrites) {
  std::mutex mutex;
  std::condition_variable changed;
  bool second_filled = false;
  bool waited_in_vain = false;
  WriteBehind writer(kBufferSize, [&](const std::uint8_t*, std::size_t) {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return second_filled; }))
      waited_in_vain = true;
    return true;
  });
  std::uint8_t* second = writer.Submit(kBufferSize);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, writer.first_buffer());
  std::memset(second, 1, kBufferSize);
  {
    const std::lock_guard lock(mutex);
    second_filled = true;
  }
  changed.notify_all();
  writer.Submit(kBufferSize);
  EXPECT_TRUE(writer.Finish());
  EXPECT_FALSE(waited_in_vain);
}

TEST(WriteBehind, NothingIsWrittenAfterARefusedWrite) {
  for (const int refused : {1, 2, 5}) {
    SCOPED_TRACE("refused write " + std::to_string(refused));
    int writes = 0;
    std::size_t accepted = 0;
    WriteBehind writer(kBufferSize, [&](const std::uint8_t*, std::size_t size) {
      if (++writes == refused) return false;
      accepted += size;
      return true;
    });
    SubmitCounting(writer, std::vector<std::size_t>(20, 10));
    EXPECT_FALSE(writer.Finish());
    EXPECT_EQ(writes, refused);
    EXPECT_EQ(accepted, 10u * static_cast<std::size_t>(refused - 1));
    EXPECT_EQ(writer.written(), accepted);
    EXPECT_EQ(writer.Submit(10), nullptr);
  }
}

}  // namespace
}  // namespace opx::tool
