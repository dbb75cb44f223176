// libopxdec's feed handle given a file in chunks whose sizes, like the reads
// that take the frames out, come from the input: whatever the chunking, the
// frames, the facts and the refusal must be those of the pull handle over
// the same bytes in memory.
//
// Input: a 4-byte seed for the chunk and read sizes and for handing each
// chunk over by copy or into the handle's room, then the file.
#include <opxdec/opxdec.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "feed contract broken: %s\n", what);
  std::abort();
}

// A small generator, so the run depends on the input alone.
struct Sizes {
  std::uint32_t state;
  std::size_t Next(std::size_t most) {
    state = state * 1664525u + 1013904223u;
    const std::uint32_t pick = state >> 8;
    // Mostly small, sometimes up to `most`.
    return 1 + ((pick & 3) == 0 ? pick % most : pick % 64);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  Sizes sizes{static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16) ^
              static_cast<std::uint32_t>(data[3]) << 24};
  const std::uint8_t* file = data + 4;
  const std::size_t file_size = size - 4;

  opx_stream* stream = nullptr;
  const opx_error opened = opx_open_memory(file, file_size, &stream);
  std::vector<std::int16_t> expected;
  if (opened == OPX_OK) {
    std::int16_t frames[4096];
    std::size_t got = 0;
    while (opx_read_s16(stream, frames, 4096, &got) == OPX_OK && got > 0)
      expected.insert(expected.end(), frames, frames + got);
  }

  opx_feed_stream* feed = nullptr;
  Check(opx_feed_new(&feed) == OPX_OK, "new");
  std::vector<std::int16_t> fed;
  std::int16_t frames[70000];
  opx_error result = OPX_OK;
  std::size_t offset = 0;
  auto drain = [&] {
    for (;;) {
      std::size_t got = 0;
      result = opx_feed_read_s16(feed, frames, sizes.Next(70000), &got);
      fed.insert(fed.end(), frames, frames + got);
      if (result != OPX_OK || got == 0) return;
    }
  };
  while (offset < file_size) {
    std::size_t accepted = 0;
    const std::size_t chunk = std::min(sizes.Next(70000), file_size - offset);
    if ((sizes.state & 0x100) != 0) {
      result = opx_feed(feed, file + offset, chunk, &accepted);
    } else {
      // Straight into the handle's room.
      void* space = nullptr;
      std::size_t room = 0;
      result = opx_feed_space(feed, &space, &room);
      if (result == OPX_OK) {
        accepted = std::min(room, chunk);
        if (accepted > 0) std::memcpy(space, file + offset, accepted);
        result = opx_feed_commit(feed, accepted);
      }
    }
    if (result != OPX_OK) break;
    offset += accepted;
    drain();
    Check(result == OPX_NEED_MORE_DATA || result == OPX_OK, "a read of a valid stream fails");
    Check(accepted > 0 || result == OPX_OK, "no room, and nothing to read");
  }
  if (result == OPX_OK || result == OPX_NEED_MORE_DATA) {
    result = opx_feed_end(feed);
    if (result == OPX_OK) drain();
  }
  Check(result == opened, "not the pull handle's result");
  if (opened == OPX_OK) {
    Check(fed == expected, "not the pull handle's frames");
    opx_info pulled{};
    opx_info got{};
    opx_get_info(stream, &pulled);
    Check(opx_feed_get_info(feed, &got) == OPX_OK && std::memcmp(&pulled, &got, sizeof got) == 0,
          "not the pull handle's facts");
    Check(opx_feed_tell(feed) == opx_tell(stream), "not the pull handle's position");
  }
  opx_feed_free(feed);
  opx_close(stream);
  return 0;
}
