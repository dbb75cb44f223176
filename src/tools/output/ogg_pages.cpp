#include "tools/output/ogg_pages.h"

#include <array>
#include <cstring>

namespace opx::tool {
namespace {

constexpr std::size_t kPageHeaderSize = 27;
constexpr std::uint8_t kEndOfStream = 0x04;
constexpr std::uint64_t kNoGranule = ~std::uint64_t{0};

// Ogg's checksum: CRC-32 of polynomial 0x04C11DB7, not reflected, starting
// from 0, over the page with its checksum field zero.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t index = 0; index < 256; ++index) {
    std::uint32_t value = index << 24;
    for (int bit = 0; bit < 8; ++bit)
      value = (value & 0x80000000u) != 0 ? value << 1 ^ 0x04C11DB7u : value << 1;
    table[index] = value;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

void StoreLe32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t LoadLe32(const std::uint8_t* at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

std::uint64_t LoadLe64(const std::uint8_t* at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

void SealPage(std::uint8_t* page, std::size_t size) {
  StoreLe32(page + 22, 0);
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) crc = crc << 8 ^ kCrcTable[(crc >> 24 ^ page[i]) & 0xFF];
  StoreLe32(page + 22, crc);
}

// The page's whole size once its header and lacing values are in, else 0.
std::size_t PageSize(const std::vector<std::uint8_t>& page) {
  if (page.size() < kPageHeaderSize) return 0;
  const std::size_t segments = page[26];
  if (page.size() < kPageHeaderSize + segments) return 0;
  std::size_t body = 0;
  for (std::size_t i = 0; i < segments; ++i) body += page[kPageHeaderSize + i];
  return kPageHeaderSize + segments + body;
}

}  // namespace

bool OggPageRewriter::Add(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
  while (size > 0) {
    // Header and lacing first, then the body they announce.
    const std::size_t known = PageSize(page_);
    std::size_t wanted = known != 0                       ? known - page_.size()
                         : page_.size() < kPageHeaderSize ? kPageHeaderSize - page_.size()
                                                          : kPageHeaderSize + page_[26] - page_.size();
    if (wanted > size) wanted = size;
    page_.insert(page_.end(), data, data + wanted);
    data += wanted;
    size -= wanted;
    if (page_.size() >= 4 && std::memcmp(page_.data(), "OggS", 4) != 0) return false;
    if (PageSize(page_) == page_.size()) Emit(out);
  }
  return true;
}

void OggPageRewriter::Emit(std::vector<std::uint8_t>& out) {
  std::uint8_t* const page = page_.data();
  const std::size_t segments = page[26];
  const std::uint8_t* const body = page + kPageHeaderSize + segments;
  if (!any_page_ && page_.size() >= kPageHeaderSize + segments + 12 &&
      std::memcmp(body, "OpusHead", 8) == 0) {
    opus_ = true;
    opus_channels_ = body[9];
    opus_pre_skip_ = static_cast<std::uint16_t>(body[10] | body[11] << 8);
  }
  any_page_ = true;
  if ((page[5] & kEndOfStream) != 0) ended_ = true;
  const std::uint64_t granule = LoadLe64(page + 6);
  if (granule != kNoGranule) granule_ = granule;
  next_sequence_ = LoadLe32(page + 18) + 1;
  StoreLe32(page + 14, serial_);
  SealPage(page, page_.size());
  out.insert(out.end(), page_.begin(), page_.end());
  page_.clear();
}

void OggPageRewriter::Finish(std::vector<std::uint8_t>& out) {
  page_.clear();  // an incomplete page is not passed on
  if (ended_ || !any_page_) return;
  // An Opus packet of one byte: a code-0 packet (one 20 ms frame of the
  // full band) whose frame is empty, which a decoder takes as 960 samples
  // of nothing; its page's granule position trims them all away.
  const bool opus = opus_;
  std::uint64_t granule = granule_;
  if (opus && granule < opus_pre_skip_) granule = opus_pre_skip_;
  page_.assign(kPageHeaderSize + (opus ? 2 : 0), 0);
  std::memcpy(page_.data(), "OggS", 4);
  page_[5] = kEndOfStream;
  for (std::size_t i = 0; i < 8; ++i) page_[6 + i] = static_cast<std::uint8_t>(granule >> (8 * i));
  StoreLe32(page_.data() + 18, next_sequence_);
  if (opus) {
    page_[26] = 1;
    page_[27] = 1;
    page_[28] = static_cast<std::uint8_t>(31 << 3 | (opus_channels_ > 1 ? 0x04 : 0));
  }
  Emit(out);
}

std::uint32_t OggSerialFor(std::string_view text) {
  std::uint32_t hash = 2166136261u;  // 32-bit FNV-1a
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

}  // namespace opx::tool
