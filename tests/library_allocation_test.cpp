// libopxdec asks for memory once, for the handle: reads, seeks and tells of
// every encoding allocate nothing. This program counts the allocation
// functions, which the shared library's calls reach too.
#include <gtest/gtest.h>
#include <opxdec/opxdec.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/support/stream_file.h"

namespace {

// Only ever goes up, as the deletes do not touch it. The tests therefore compare differences,
// never the value itself.
std::atomic<long> allocations{0};

}  // namespace

// Replaces the global operator. malloc may return null for zero bytes, which operator new must not
// do, so zero is raised to one.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size != 0 ? size : 1);
}
// The array forms forward to the single ones, so each request counts once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// All the deletes call free because all the news call malloc; the two must change together.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace opx {
namespace {

TEST(LibraryAllocation, OnlyTheOpenAllocates) {
  for (const std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    // Built before the count is taken, so the test's own buffers stay out of it.
    const test::Bytes file = test::MakeStream(flags, 0, test::SeededBytes(400000, 6));
    const long before_open = allocations;
    opx_stream* stream = nullptr;
    ASSERT_EQ(opx_open_memory(file.data(), file.size(), &stream), OPX_OK);
    EXPECT_EQ(allocations - before_open, 1) << "the handle, in one piece";
    // On the stack, so that the measured span holds no allocation of the test's own.
    std::int16_t frames[5000];
    std::uint8_t bytes[5001];
    const long before_reads = allocations;
    std::size_t got = 0;
    // Jumps both ways, to odd positions and past the end: 400000 bytes of 16-bit data are 200000
    // samples, so 390001 lies beyond them.
    for (const std::uint64_t target : {0u, 3u, 390001u, 17u, 200000u, 5u}) {
      opx_seek(stream, target, nullptr);
      opx_read_s16(stream, frames, 4999, &got);
      opx_read_bytes(stream, bytes, 5001, &got);
      opx_tell(stream);
    }
    while (opx_read_s16(stream, frames, 5000, &got) == OPX_OK && got > 0) {
    }
    EXPECT_EQ(allocations - before_reads, 0);
    opx_close(stream);
  }
}

// An hour of 4-bit audio at 44.1 kHz, fed in a download's chunks: the feed
// handle is its one allocation, however long the stream runs.
TEST(LibraryAllocation, AFeedOfAnHourAllocatesOnlyItsHandle) {
  // Two samples to a byte: 79380000 bytes.
  const std::uint32_t hour_bytes = 44100 * 3600 / 2;
  test::Bytes header = test::MakeHeader(hour_bytes, 0x42, 44100);
  const test::Bytes chunk = test::SeededBytes(16384, 8);
  const long before = allocations;
  opx_feed_stream* feed = nullptr;
  ASSERT_EQ(opx_feed_new(&feed), OPX_OK);
  std::size_t accepted = 0;
  ASSERT_EQ(opx_feed(feed, header.data(), header.size(), &accepted), OPX_OK);
  std::int16_t frames[8192];
  std::uint64_t fed = 0;
  std::uint64_t frames_out = 0;
  // Feeds whole chunks, so it overshoots: 4845 of them make 79380480 bytes, 480 more than the
  // header declares. The frame count below expects those decoded as well.
  while (fed < hour_bytes) {
    std::size_t offset = 0;
    // The feed may take only part of a chunk. Reading until it has no more frames makes room, and
    // the next call goes on from the first byte not accepted.
    while (offset < chunk.size()) {
      ASSERT_EQ(opx_feed(feed, chunk.data() + offset, chunk.size() - offset, &accepted), OPX_OK);
      offset += accepted;
      std::size_t got = 0;
      while (opx_feed_read_s16(feed, frames, 8192, &got) == OPX_OK) frames_out += got;
    }
    fed += chunk.size();
  }
  opx_feed_end(feed);
  EXPECT_EQ(frames_out, 2 * fed);
  EXPECT_EQ(allocations - before, 1);
  opx_feed_free(feed);
}

}  // namespace
}  // namespace opx
