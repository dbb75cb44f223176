/*
 * Serves a disk file to a module through the reference-counted host file interface. Open builds
 * the object and hands it over with one reference, and the last Release deletes it. Read and Seek
 * share the stream, a tracked position and a failure flag, while the size is measured once at
 * construction and bounds later reads. Names are converted from the stored one to UTF-16.
 */
#include "tools/module/path_host_file.h"

#include <cstring>
#include <filesystem>
#include <new>

#include "platform/file_name.h"

namespace opx::tool {

PathHostFile::PathHostFile(const std::string& name)
    : name_(name), path_(PathOfName(name).u16string()), in_(PathOfName(name), std::ios::binary) {
  if (!in_.is_open()) return;
  in_.seekg(0, std::ios::end);
  const std::streamoff end = in_.tellg();
  // tellg gives -1 on failure, which becomes size 0, so that Read then returns nothing.
  size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  in_.seekg(0);
}

PathHostFile* PathHostFile::Open(const std::string& name) {
  auto* file = new (std::nothrow) PathHostFile(name);
  if (file != nullptr && !file->in_.is_open()) {
    // Takes the count from 1 to 0, which deletes the object.
    file->Release();
    return nullptr;
  }
  return file;
}

hostapi::Result OPX_HOSTCALL PathHostFile::QueryInterface(const hostapi::Guid* interface_id,
                                                          void** object_out) {
  if (object_out == nullptr) return hostapi::kInvalidArgument;
  if (hostapi::SameId(interface_id, hostapi::kObjectId) ||
      hostapi::SameId(interface_id, hostapi::kHostFileId)) {
    AddRef();
    *object_out = static_cast<hostapi::HostFile*>(this);
    return hostapi::kOk;
  }
  *object_out = nullptr;
  return hostapi::kNoInterface;
}

std::uint32_t OPX_HOSTCALL PathHostFile::AddRef() {
  return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t OPX_HOSTCALL PathHostFile::Release() {
  // The release half publishes this thread's writes and the acquire half lets the deleting thread
  // see them; the count is kept in a local because the object may be gone by the return.
  const std::uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

std::uint32_t OPX_HOSTCALL PathHostFile::Read(void* buffer, std::uint32_t size) {
  if (failed_ || buffer == nullptr || position_ >= size_) return 0;
  // A read that ran short leaves eofbit and failbit set, and with them the next read would extract
  // nothing.
  in_.clear();
  in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
  const auto got = static_cast<std::uint32_t>(in_.gcount());
  position_ += got;
  return got;
}

std::uint64_t OPX_HOSTCALL PathHostFile::Seek(std::int64_t offset, std::uint32_t origin) {
  std::int64_t base = 0;
  if (origin == hostapi::kFromCurrent) {
    if (failed_) return hostapi::kFileFailed;
    base = static_cast<std::int64_t>(position_);
  } else if (origin == hostapi::kFromEnd) {
    base = static_cast<std::int64_t>(size_);
  } else if (origin != hostapi::kFromBeginning) {
    return hostapi::kFileFailed;
  }
  // A target past the end is accepted: with 100 bytes, 20 from the end gives 120, and Read returns
  // 0 there.
  const std::int64_t target = base + offset;
  in_.clear();
  if (target < 0 || !in_.seekg(static_cast<std::streamoff>(target))) {
    failed_ = true;
    return hostapi::kFileFailed;
  }
  failed_ = false;
  position_ = static_cast<std::uint64_t>(target);
  return position_;
}

std::uint64_t OPX_HOSTCALL PathHostFile::GetSize() { return size_; }

std::int32_t OPX_HOSTCALL PathHostFile::CreateClone(hostapi::HostFile** clone_out) {
  // The clone opens the name afresh, so it has its own position, starting at 0, and its own count,
  // which the caller must release.
  if (clone_out == nullptr) return 0;
  *clone_out = Open(name_);
  return *clone_out != nullptr ? 1 : 0;
}

std::uint32_t OPX_HOSTCALL PathHostFile::GetFileName(char16_t* buffer, std::uint32_t size_in_bytes) {
  const std::u16string name = PathOfName(name_).filename().u16string();
  // Counted in bytes with the terminator: "a.wav" needs (5 + 1) * 2 = 12. A smaller buffer gets an
  // empty string, never a cut name.
  const auto needed = static_cast<std::uint32_t>((name.size() + 1) * sizeof(char16_t));
  if (buffer == nullptr || size_in_bytes < sizeof(char16_t)) return needed;
  if (size_in_bytes < needed) {
    buffer[0] = u'\0';
    return needed;
  }
  std::memcpy(buffer, name.c_str(), needed);
  return needed;
}

std::int32_t OPX_HOSTCALL PathHostFile::GetRealFileW(const char16_t** path_out) {
  // The pointer is into this object, so it is valid only while a reference is held.
  if (path_out == nullptr) return 0;
  *path_out = path_.c_str();
  return 1;
}

std::int32_t OPX_HOSTCALL PathHostFile::GetRealFileA(const char** path_out) {
  if (path_out != nullptr) *path_out = nullptr;
  return 0;
}

std::int32_t OPX_HOSTCALL PathHostFile::GetBuffer(const std::uint8_t** bytes_out, std::size_t* size_out) {
  if (bytes_out != nullptr) *bytes_out = nullptr;
  if (size_out != nullptr) *size_out = 0;
  return 0;
}

std::int32_t OPX_HOSTCALL PathHostFile::Abort() { return 0; }

}  // namespace opx::tool
