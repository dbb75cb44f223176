#include "stream/file_source.h"

#include <type_traits>

#include "platform/file_api.h"

namespace opx {

static_assert(std::is_same_v<HANDLE, void*>);

namespace {

constexpr std::uint64_t kLargestShortMove = 0x7FFFFFFF;
constexpr std::uint64_t kFirstUnreachable = std::uint64_t{1} << 63;

}  // namespace

bool FileSource::Open(const char* name) {
  if (file_ != nullptr || name == nullptr) return false;
  const HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  file_ = file;
  offset_ = 0;
  return true;
}

void FileSource::Close() {
  if (file_ == nullptr) return;
  CloseHandle(file_);
  file_ = nullptr;
}

std::uint32_t FileSource::Read(void* destination, std::uint32_t count) {
  if (file_ == nullptr) return 0;
  // The count read is what matters; a failed read reports none.
  DWORD read = 0;
  ReadFile(file_, destination, count, &read, nullptr);
  const std::uint32_t got = read <= count ? read : count;
  offset_ += got;
  return got;
}

bool FileSource::Seek(std::uint64_t offset) {
  if (file_ == nullptr || offset >= kFirstUnreachable) return false;
  if (offset <= kLargestShortMove) {
    if (SetFilePointer(file_, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
      return false;
  } else {
    const auto low = static_cast<std::uint32_t>(offset);
    const auto wanted_high = static_cast<LONG>(offset >> 32);
    LONG high = wanted_high;
    // A move to a position that is not negative cannot fail on an open
    // file, so a low half of 0xFFFFFFFF, which reads as the failure value,
    // is a position like any other.
    const DWORD moved = SetFilePointer(file_, static_cast<LONG>(low), &high, FILE_BEGIN);
    if (moved != low || high != wanted_high) return false;
  }
  offset_ = offset;
  return true;
}

std::uint64_t FileSource::Size() {
  if (file_ == nullptr) return kUnknownSize;
  LONG high = 0;
  const DWORD low = SetFilePointer(file_, 0, &high, FILE_END);
  const std::uint64_t size = std::uint64_t{static_cast<std::uint32_t>(high)} << 32 | low;
  const std::uint64_t before = offset_;
  if (!Seek(before)) return kUnknownSize;
  return size;
}

}  // namespace opx
