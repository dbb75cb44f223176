// The feed handle against the pull handle over the same bytes: whatever the
// chunks the bytes arrive in and the reads that take the frames out, the
// same frames, facts and refusals; restarts land where a seek lands.
#include <gtest/gtest.h>
#include <opxdec/opxdec.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/stream_file.h"

namespace opx {
namespace {

using test::Bytes;
using Frames = std::vector<std::int16_t>;

// Frees the feed through the C interface when its Feed goes out of scope, so a test that an ASSERT
// macro leaves early releases it too.
struct FeedFree {
  void operator()(opx_feed_stream* feed) const { opx_feed_free(feed); }
};
using Feed = std::unique_ptr<opx_feed_stream, FeedFree>;

Feed NewFeed() {
  opx_feed_stream* feed = nullptr;
  // A fatal ASSERT needs a function returning void, so a failure here is only recorded and the
  // caller gets a null Feed.
  EXPECT_EQ(opx_feed_new(&feed), OPX_OK);
  return Feed(feed);
}

// What the pull handle reads over `file` from frame `start` to the end.
Frames PulledFrames(const Bytes& file, std::uint64_t start = 0) {
  opx_stream* stream = nullptr;
  EXPECT_EQ(opx_open_memory(file.data(), file.size(), &stream), OPX_OK);
  EXPECT_EQ(opx_seek(stream, start, nullptr), OPX_OK);
  Frames frames(4096);
  Frames all;
  std::size_t got = 0;
  // The end of the data is OPX_OK with zero frames, so the result alone could not stop this loop.
  while (opx_read_s16(stream, frames.data(), frames.size(), &got) == OPX_OK && got > 0) {
    all.insert(all.end(), frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(got));
  }
  opx_close(stream);
  return all;
}

// Reads out every frame the feed holds now; the last result.
opx_error Drain(opx_feed_stream* feed, std::size_t read_size, Frames& out) {
  // `read_size` must be at least 1: with an empty buffer no read could serve a frame.
  Frames frames(read_size);
  for (;;) {
    std::size_t got = 0;
    const opx_error result = opx_feed_read_s16(feed, frames.data(), frames.size(), &got);
    // The frames are kept before the result is looked at, so those that come together with a
    // result other than OPX_OK are not lost.
    out.insert(out.end(), frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(got));
    // Two results are normal here: OPX_NEED_MORE_DATA when the feed has run dry, and OPX_OK with
    // zero frames when the stream is over. FedFrames tells them apart.
    if (result != OPX_OK || got == 0) return result;
  }
}

// Hands over up to `size` bytes at `data`, copied by opx_feed or written
// into the room opx_feed_space lends; returns how many were taken.
std::size_t Give(opx_feed_stream* feed, const std::uint8_t* data, std::size_t size, bool into_space) {
  std::size_t accepted = 0;
  if (!into_space) {
    // The feed may take fewer bytes than offered, so callers advance by the returned count and not
    // by `size`.
    EXPECT_EQ(opx_feed(feed, data, size, &accepted), OPX_OK);
    return accepted;
  }
  void* space = nullptr;
  std::size_t room = 0;
  EXPECT_EQ(opx_feed_space(feed, &space, &room), OPX_OK);
  accepted = std::min(room, size);
  // memcpy needs valid pointers even for a count of zero, and `space` starts out null, so a turn
  // without room skips the copy. The commit below still runs, with 0.
  if (accepted > 0) std::memcpy(space, data, accepted);
  EXPECT_EQ(opx_feed_commit(feed, accepted), OPX_OK);
  return accepted;
}

// Feeds `bytes[from, end)` in chunks of `chunk`, reading frames out as they
// come, then ends the input and reads the rest.
Frames FedFrames(opx_feed_stream* feed, const Bytes& bytes, std::size_t chunk, std::size_t read_size,
                 std::size_t from = 0, bool into_space = false) {
  Frames out;
  std::size_t offset = from;
  while (offset < bytes.size()) {
    const std::size_t size = std::min(chunk, bytes.size() - offset);
    const std::size_t accepted = Give(feed, bytes.data() + offset, size, into_space);
    // Bytes that were not taken are offered again next turn, after Drain has read frames out. If
    // 50000 of 70029 were taken, the next offer starts at offset 50000.
    offset += accepted;
    const opx_error drained = Drain(feed, read_size, out);
    // OPX_OK from Drain means the stream is over, which is acceptable only once the last byte has
    // been handed over. Before that the feed has to ask for more.
    EXPECT_TRUE(drained == OPX_NEED_MORE_DATA || (drained == OPX_OK && offset == bytes.size())) << drained;
    // With no byte taken and no end reached, another turn would change nothing and the loop would
    // spin, so the test fails and leaves it.
    if (accepted == 0 && drained != OPX_OK) ADD_FAILURE() << "stuck at " << offset;
    if (accepted == 0 && drained != OPX_OK) break;
  }
  // Ending the input turns "need more" into a real end: the last Drain must finish with OPX_OK,
  // and it picks up whatever was held back until then.
  EXPECT_EQ(opx_feed_end(feed), OPX_OK);
  EXPECT_EQ(Drain(feed, read_size, out), OPX_OK);
  return out;
}

// One stream of each encoding, odd lengths included.
std::vector<Bytes> Streams() {
  // Byte 9 of each stream carries the flags given first here. An odd 70001 bytes leaves the 16-bit
  // stream 35000 samples and a lone byte, and the last stream is so short that its 5 bytes hold 10
  // samples.
  return {test::MakeStream(0x00, 0, test::SeededBytes(70001, 1)),
          test::MakeStream(0x01, 44100, test::SeededBytes(70001, 2)),
          test::MakeStream(0x02, 22050, test::SeededBytes(70001, 3)),
          test::MakeStream(0x02, 8000, test::SeededBytes(5, 4))};
}

TEST(LibraryFeed, AnyChunksAndReadsGiveThePullHandleSFrames) {
  for (const Bytes& file : Streams()) {
    const Frames expected = PulledFrames(file);
    // The header is 28 bytes long: the smallest chunks split it, 28 ends exactly on it, and 29
    // brings one byte of data along. The odd 4095 cuts 16-bit samples in half, and 1 << 20 offers
    // a whole file at once.
    for (const std::size_t chunk : {1u, 2u, 3u, 7u, 28u, 29u, 4095u, 65536u, 1u << 20}) {
      for (const std::size_t read_size : {1u, 333u, 4096u}) {
        SCOPED_TRACE(testing::Message()
                     << "flags " << int{file[9]} << " chunk " << chunk << " read " << read_size);
        for (const bool into_space : {false, true}) {
          // Each combination needs a new feed, because one whose input has ended refuses further
          // bytes.
          Feed feed = NewFeed();
          EXPECT_EQ(FedFrames(feed.get(), file, chunk, read_size, 0, into_space), expected) << into_space;
        }
      }
    }
  }
}

TEST(LibraryFeed, RenderedBytesMixWithFramesAsThePullHandleSDo) {
  for (const Bytes& file : Streams()) {
    SCOPED_TRACE(testing::Message() << "flags " << int{file[9]});
    opx_stream* stream = nullptr;
    ASSERT_EQ(opx_open_memory(file.data(), file.size(), &stream), OPX_OK);
    Feed feed = NewFeed();
    std::size_t accepted = 0;
    // The turns below take 1017 rendered bytes and five frames, far less than 30000 bytes hold, so
    // a longer stream does not run dry on the way.
    ASSERT_EQ(opx_feed(feed.get(), file.data(), std::min<std::size_t>(file.size(), 30000), &accepted),
              OPX_OK);
    // The 33-byte stream fits whole and the turns read past its 10 samples. Only after the end can
    // such a read answer OPX_OK with nothing, as the pull handle does.
    if (accepted == file.size()) opx_feed_end(feed.get());
    // The odd sizes ask a 16-bit stream for half a sample; the feed must settle on the same count
    // as the pull handle. No size may exceed the 1000-byte buffers below.
    for (const std::size_t size : {3u, 5u, 1000u, 2u, 7u}) {
      std::uint8_t pulled[1000];
      std::uint8_t fed[1000];
      std::size_t pulled_count = 0;
      std::size_t fed_count = 0;
      ASSERT_EQ(opx_read_bytes(stream, pulled, size, &pulled_count), OPX_OK);
      ASSERT_EQ(opx_feed_read_rendered(feed.get(), fed, size, &fed_count), OPX_OK);
      ASSERT_EQ(fed_count, pulled_count);
      EXPECT_EQ(std::memcmp(fed, pulled, fed_count), 0);
      std::int16_t pulled_frame = 0;
      std::int16_t fed_frame = 0;
      ASSERT_EQ(opx_read_s16(stream, &pulled_frame, 1, &pulled_count), OPX_OK);
      ASSERT_EQ(opx_feed_read_s16(feed.get(), &fed_frame, 1, &fed_count), OPX_OK);
      ASSERT_EQ(fed_count, pulled_count);
      EXPECT_EQ(fed_frame, pulled_frame);
      EXPECT_EQ(opx_feed_tell(feed.get()), opx_tell(stream));
    }
    opx_close(stream);
  }
}

TEST(LibraryFeed, FactsComeWithTheHeaderAndThePresentDataWithTheEnd) {
  const Bytes file = test::MakeStream(0x02, 22050, test::SeededBytes(1001, 5));
  opx_stream* stream = nullptr;
  ASSERT_EQ(opx_open_memory(file.data(), file.size(), &stream), OPX_OK);
  opx_info pulled{};
  opx_get_info(stream, &pulled);
  opx_close(stream);

  Feed feed = NewFeed();
  opx_info info{};
  std::size_t accepted = 0;
  // One byte short of the 28-byte header: neither facts nor frames can be given yet.
  ASSERT_EQ(opx_feed(feed.get(), file.data(), 27, &accepted), OPX_OK);
  EXPECT_EQ(opx_feed_get_info(feed.get(), &info), OPX_NEED_MORE_DATA);
  std::int16_t frame = 0;
  std::size_t got = 0;
  EXPECT_EQ(opx_feed_read_s16(feed.get(), &frame, 1, &got), OPX_NEED_MORE_DATA);
  ASSERT_EQ(opx_feed(feed.get(), file.data() + 27, 1, &accepted), OPX_OK);
  ASSERT_EQ(opx_feed_get_info(feed.get(), &info), OPX_OK);
  // How much data is present cannot be known until the input ends, even with the whole header
  // read.
  EXPECT_EQ(info.present_bytes, OPX_UNKNOWN);
  EXPECT_EQ(info.present_samples, OPX_UNKNOWN);
  EXPECT_EQ(opx_feed_read_s16(feed.get(), &frame, 1, &got), OPX_NEED_MORE_DATA);
  ASSERT_EQ(opx_feed(feed.get(), file.data() + 28, file.size() - 28, &accepted), OPX_OK);
  ASSERT_EQ(opx_feed_end(feed.get()), OPX_OK);
  ASSERT_EQ(opx_feed_get_info(feed.get(), &info), OPX_OK);
  // Compares the whole struct, so the two present counts must have changed from OPX_UNKNOWN to the
  // pull handle's numbers.
  EXPECT_EQ(std::memcmp(&info, &pulled, sizeof info), 0);
  // Starts at 1 so that the zero checked below must have been written by the refused call.
  std::size_t rejected = 1;
  EXPECT_EQ(opx_feed(feed.get(), file.data(), 1, &rejected), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(rejected, 0u);
}

TEST(LibraryFeed, HeadersGetThePullHandleSRefusal) {
  Bytes low_rate = test::MakeHeader(0, 0x40, 999);
  // Ten bytes, ending with the flags byte at index 9; the rest of the header is absent.
  Bytes short_valid = {'M', 'C', 'P', 'O', 0, 0, 0, 0, 0, 0x41};
  const std::vector<Bytes> headers = {
      {},
      {'M', 'C', 'P'},
      {'M', 'C', 'P', 'O'},
      short_valid,
      low_rate,
      test::MakeStream(0x00, 0, test::SeededBytes(100, 6)),
      [] {
        Bytes bad = test::MakeStream(0x01, 0, test::SeededBytes(100, 7));
        bad[0] = 'X';
        return bad;
      }(),
  };
  for (const Bytes& file : headers) {
    SCOPED_TRACE(testing::Message() << "size " << file.size());
    opx_stream* stream = nullptr;
    // The expected result is taken from the pull handle and not written out, so the two handles
    // are held to each other.
    const opx_error pulled = opx_open_memory(file.data(), file.size(), &stream);
    opx_close(stream);
    for (const std::size_t chunk : {1u, 1000u}) {
      Feed feed = NewFeed();
      Frames frames(10);
      opx_error fed = OPX_OK;
      // Stops at the first refusal. It advances by `chunk` without looking at `accepted`, which
      // relies on the feed taking these inputs, at most 128 bytes, whole.
      for (std::size_t offset = 0; offset < file.size() && fed == OPX_OK; offset += chunk) {
        std::size_t accepted = 0;
        fed = opx_feed(feed.get(), file.data() + offset, std::min(chunk, file.size() - offset), &accepted);
      }
      // For the empty input the loop above does not run, so only the end of the input can bring
      // the refusal.
      if (fed == OPX_OK) fed = opx_feed_end(feed.get());
      EXPECT_EQ(fed, pulled);
      opx_info info{};
      // A refusal sticks: the facts and the reads go on answering with the same error.
      EXPECT_EQ(opx_feed_get_info(feed.get(), &info), pulled);
      std::size_t got = 1;
      EXPECT_EQ(opx_feed_read_s16(feed.get(), frames.data(), frames.size(), &got), pulled);
      if (pulled == OPX_OK) {
        const Frames all = PulledFrames(file);
        ASSERT_EQ(got, std::min(all.size(), frames.size()));
        EXPECT_TRUE(std::equal(frames.begin(), frames.begin() + static_cast<long>(got), all.begin()));
      }
    }
  }
}

TEST(LibraryFeed, RestartsLandWhereASeekLands) {
  for (const Bytes& file : Streams()) {
    const bool compressed = file[9] == 0x02;
    // Bytes per raw sample. For a compressed stream the 1 has no effect, as it is only multiplied
    // by sample 0 below.
    const std::uint32_t width = file[9] == 0x01 ? 2 : 1;
    SCOPED_TRACE(testing::Message() << "flags " << int{file[9]});
    // States taken on the way through a first pass, at odd reads too.
    Feed feed = NewFeed();
    std::vector<opx_feed_state> states;
    std::size_t offset = 0;
    Frames scratch(777);
    while (offset < file.size()) {
      std::size_t accepted = 0;
      opx_feed(feed.get(), file.data() + offset, std::min<std::size_t>(5000, file.size() - offset),
               &accepted);
      offset += accepted;
      std::size_t got = 0;
      // A state is taken after each read that served frames. With 4-bit data an odd count such as
      // 777 can stop between the two samples of one byte.
      while (opx_feed_read_s16(feed.get(), scratch.data(), scratch.size(), &got) == OPX_OK && got > 0) {
        opx_feed_state state{};
        ASSERT_EQ(opx_feed_get_state(feed.get(), &state), OPX_OK);
        states.push_back(state);
      }
    }
    ASSERT_FALSE(states.empty());
    for (const opx_feed_state& state : {states.front(), states[states.size() / 2], states.back()}) {
      // FedFrames ends the input each time, so a restart must also make an ended feed take bytes
      // again. The offset counts from the start of the file, and the header is not fed a second
      // time.
      ASSERT_EQ(opx_feed_restart(feed.get(), state.offset, &state), OPX_OK);
      EXPECT_EQ(opx_feed_tell(feed.get()), state.sample);
      EXPECT_EQ(FedFrames(feed.get(), file, 4095, 1000, static_cast<std::size_t>(state.offset)),
                PulledFrames(file, state.sample));
    }
    // Without a state: anywhere in a raw stream, the first data byte of a compressed one.
    const std::uint64_t sample = compressed ? 0 : 1234;
    // Sample 1234 is at offset 1262 in the 8-bit stream and at 2496 in the 16-bit one.
    ASSERT_EQ(opx_feed_restart(feed.get(), 28 + sample * width, nullptr), OPX_OK);
    EXPECT_EQ(FedFrames(feed.get(), file, 29, 1000, static_cast<std::size_t>(28 + sample * width)),
              PulledFrames(file, sample));
    // Offset 0 starts over with the header, so the whole file is fed again.
    ASSERT_EQ(opx_feed_restart(feed.get(), 0, nullptr), OPX_OK);
    EXPECT_EQ(FedFrames(feed.get(), file, 65536, 1000), PulledFrames(file));
    // Refused, and nothing changes: a 4-bit byte with no state, the inside of
    // a 16-bit sample, the header, a state for another offset.
    const std::uint64_t tell = opx_feed_tell(feed.get());
    opx_feed_state moved = states.back();
    moved.offset += 1;
    EXPECT_EQ(opx_feed_restart(feed.get(), 27, nullptr), OPX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(opx_feed_restart(feed.get(), states.back().offset, &moved), OPX_ERROR_INVALID_ARGUMENT);
    // Offset 29 is the second sample of an 8-bit stream and a valid place to restart, so that
    // stream is left out.
    if (compressed || width == 2) {
      EXPECT_EQ(opx_feed_restart(feed.get(), 29, nullptr), OPX_ERROR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(opx_feed_tell(feed.get()), tell);
  }
}

TEST(LibraryFeed, ABadArgumentIsRefused) {
  opx_feed_stream* feed = nullptr;
  EXPECT_EQ(opx_feed_new(nullptr), OPX_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(opx_feed_new(&feed), OPX_OK);
  std::size_t count = 7;
  EXPECT_EQ(opx_feed(nullptr, "x", 1, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(opx_feed(feed, nullptr, 1, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_feed(feed, "x", 1, nullptr), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_feed_read_s16(feed, nullptr, 1, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_feed_read_rendered(feed, nullptr, 1, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_feed_end(nullptr), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_feed_get_info(feed, nullptr), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_feed_get_state(nullptr, nullptr), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_feed_restart(nullptr, 0, nullptr), OPX_ERROR_INVALID_ARGUMENT);
  // Without a header the feed cannot tell whether 28 is a valid place, so it asks for data instead
  // of calling the argument invalid.
  EXPECT_EQ(opx_feed_restart(feed, 28, nullptr), OPX_NEED_MORE_DATA);
  EXPECT_EQ(opx_feed_tell(nullptr), 0u);
  // Starts non-null so that the null checked below must come from the refused call.
  void* space = &count;
  EXPECT_EQ(opx_feed_space(feed, nullptr, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(opx_feed_space(nullptr, &space, &count), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(space, nullptr);
  EXPECT_EQ(opx_feed_commit(nullptr, 1), OPX_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(opx_strerror(OPX_NEED_MORE_DATA), "more bytes are needed");
  opx_feed_free(feed);
  opx_feed_free(nullptr);
}

}  // namespace
}  // namespace opx
