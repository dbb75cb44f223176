/*
 * Reads a host's file through a tracked offset, which may stand past the end even where the host
 * refuses to seek there.
 */
#include "plugin2/host_file_source.h"

namespace opx {

std::uint32_t HostFileSource::Read(void* destination, std::uint32_t count) {
  if (past_the_end_ || count == 0) return 0;
  const std::uint32_t read = file_.Read(destination, count);
  const std::uint32_t kept = read <= count ? read : count;
  offset_ += kept;
  return kept;
}

bool HostFileSource::Seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  if (file_.Seek(static_cast<std::int64_t>(offset), hostapi::kFromBeginning) == offset) {
    offset_ = offset;
    past_the_end_ = false;
    return true;
  }
  // Offset 150 in a 100-byte file counts as reached: Read then returns 0 until a seek lands inside
  // the host's file.
  const std::uint64_t size = file_.GetSize();
  if (size != hostapi::kFileFailed && offset > size) {
    offset_ = offset;
    past_the_end_ = true;
    return true;
  }
  // The refused seek may have moved the file, so it is sent back to match offset_.
  if (!past_the_end_) file_.Seek(static_cast<std::int64_t>(offset_), hostapi::kFromBeginning);
  return false;
}

std::uint64_t HostFileSource::Size() {
  const std::uint64_t size = file_.GetSize();
  return size == hostapi::kFileFailed ? kUnknownSize : size;
}

}  // namespace opx
