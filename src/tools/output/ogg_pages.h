// The Ogg pages libsndfile writes, passed on with a serial number of ours:
// the library draws its own at random, so the same input would give
// different bytes on every run. The stream also gets a last page where the
// library ends one without it (an Opus output of no samples), so that every
// output is a complete stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace opx::tool {

class OggPageRewriter {
 public:
  explicit OggPageRewriter(std::uint32_t serial) : serial_(serial) {}

  // Takes the library's bytes in chunks of any size and appends to `out`
  // every page they complete, with the serial set and its checksum redone.
  // False when the bytes are not Ogg pages.
  bool Add(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out);
  // After the library's last bytes: an end-of-stream page where none came.
  // An Opus stream's holds one packet, trimmed away whole, so that its last
  // granule position is not below the stream's pre-skip; another stream's
  // holds no packet.
  void Finish(std::vector<std::uint8_t>& out);

  // Bytes taken that do not yet form a whole page.
  std::size_t pending() const { return page_.size(); }

 private:
  void Emit(std::vector<std::uint8_t>& out);

  const std::uint32_t serial_;
  std::vector<std::uint8_t> page_;  // the page being gathered
  bool ended_ = false;              // an end-of-stream page went out
  bool any_page_ = false;
  std::uint32_t next_sequence_ = 0;
  std::uint64_t granule_ = 0;  // of the last page with one
  bool opus_ = false;
  std::uint8_t opus_channels_ = 1;
  std::uint16_t opus_pre_skip_ = 0;
};

// A serial number that depends on nothing but `text` (an input's name).
std::uint32_t OggSerialFor(std::string_view text);

}  // namespace opx::tool
