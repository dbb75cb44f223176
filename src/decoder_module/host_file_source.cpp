#include "decoder_module/host_file_source.h"

namespace opx {

// A host's read that brings fewer bytes than asked should mean the end of
// the file, but a short read inside it would otherwise end a render early or
// leave a header half read, so the rest is asked for until a read brings
// nothing: at the end of the file that is one call more.
std::uint32_t HostFileSource::Read(void* destination, std::uint32_t count) {
  if (past_the_end_) return 0;
  auto* bytes = static_cast<std::uint8_t*>(destination);
  std::uint32_t done = 0;
  while (done < count) {
    const std::uint32_t read = file_.Read(bytes + done, count - done);
    if (read == 0) break;
    done += read <= count - done ? read : count - done;
  }
  offset_ += done;
  return done;
}

bool HostFileSource::Seek(std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  if (file_.Seek(static_cast<std::int64_t>(offset), hostapi::kFromBeginning) == offset) {
    offset_ = offset;
    past_the_end_ = false;
    return true;
  }
  const std::uint64_t size = file_.GetSize();
  if (size != hostapi::kFileFailed && offset > size) {
    offset_ = offset;
    past_the_end_ = true;
    return true;
  }
  if (!past_the_end_) file_.Seek(static_cast<std::int64_t>(offset_), hostapi::kFromBeginning);
  return false;
}

std::uint64_t HostFileSource::Size() {
  const std::uint64_t size = file_.GetSize();
  return size == hostapi::kFileFailed ? kUnknownSize : size;
}

}  // namespace opx
