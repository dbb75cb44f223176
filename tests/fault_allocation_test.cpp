// Memory that runs out. This program replaces the allocation functions with
// counting ones that can be told to fail, so that it can show that an open
// whose stream cannot be allocated gives a null handle and leaves nothing
// behind, and that rendering and seeking never ask for memory at all.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "record_module/module.h"
#include "tests/support/handle_watch.h"
#include "tests/support/stream_file.h"

namespace {

std::atomic<long> allocations{0};
std::atomic<bool> fail_next_nothrow{false};

}  // namespace

// Every form the program uses comes from malloc and goes back to free, so the
// pairs always match whatever the sanitizers replace.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* memory = std::malloc(size != 0 ? size : 1)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  if (fail_next_nothrow.exchange(false)) return nullptr;
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace opx {
namespace {

constexpr StreamInfo kUntouched = {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE,
                                   0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE};

TEST(AllocationFaults, OpenWithoutMemoryGivesNoHandleAndLeavesNothingOpen) {
  const ModuleRecord& module = *kmp_GetTestModule();
  test::TempDir dir;
  for (const std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    const std::string path = dir.Write("stream.opx", test::MakeStream(flags, 0, test::SeededBytes(5000, 4)));
    const test::HandleWatch watch(path);
    StreamInfo info = kUntouched;
    fail_next_nothrow = true;
    EXPECT_EQ(module.open(path.c_str(), &info), nullptr);
    EXPECT_FALSE(fail_next_nothrow) << "the open asked for no memory";
    EXPECT_EQ(info, kUntouched);
    EXPECT_TRUE(watch.Released());

    // With memory again, the same file opens and plays.
    const StreamHandle stream = module.open(path.c_str(), &info);
    ASSERT_NE(stream, nullptr);
    std::uint8_t out[1024];
    EXPECT_EQ(module.render(stream, out, sizeof out), 1024u);
    module.close(stream);
    EXPECT_TRUE(watch.Released());
  }
}

// Render and set position have no allocation that could fail: a whole
// session of them asks for no memory.
TEST(AllocationFaults, RenderAndSeekAskForNoMemory) {
  const ModuleRecord& module = *kmp_GetTestModule();
  test::TempDir dir;
  for (const std::uint8_t flags : {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x02}}) {
    SCOPED_TRACE(testing::Message() << "flags " << int{flags});
    const std::string path =
        dir.Write("stream.opx", test::MakeStream(flags, 0, test::SeededBytes(300000, 5)));
    StreamInfo info{};
    const StreamHandle stream = module.open(path.c_str(), &info);
    ASSERT_NE(stream, nullptr);
    static std::uint8_t out[200000];
    const long before = allocations;
    std::uint32_t rendered = 0;
    for (const std::uint32_t ms : {0u, 9000u, 2000u, 2000u, 70000u, 1u}) {
      module.set_position(stream, ms);
      for (const std::uint32_t size : {1024u, 3u, 200000u, 1u}) rendered += module.render(stream, out, size);
    }
    const long during = allocations - before;
    module.close(stream);
    EXPECT_GT(rendered, 0u);
    EXPECT_EQ(during, 0);
  }
}

}  // namespace
}  // namespace opx
