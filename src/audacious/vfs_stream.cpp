#include "vfs_stream.h"

#include <libaudcore/vfs.h>

#include <cstdint>

namespace {

size_t ReadFile(void* user, void* buffer, size_t count) {
  const int64_t got = static_cast<VFSFile*>(user)->fread(buffer, 1, static_cast<int64_t>(count));
  // A failed read ends the data where it stands.
  return got > 0 ? static_cast<size_t>(got) : 0;
}

int SeekFile(void* user, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  return static_cast<VFSFile*>(user)->fseek(static_cast<int64_t>(offset), VFS_SEEK_SET) == 0 ? 0 : -1;
}

uint64_t FileSize(void* user) {
  const int64_t size = static_cast<VFSFile*>(user)->fsize();
  return size >= 0 ? static_cast<uint64_t>(size) : OPX_UNKNOWN;
}

}  // namespace

VfsStream::VfsStream(VFSFile& file) {
  // The player may hand over a file it has already read from (a probe).
  if (file.fseek(0, VFS_SEEK_SET) != 0) {
    error_ = OPX_ERROR_SEEK_FAILED;
    return;
  }
  const opx_callbacks callbacks{ReadFile, SeekFile, FileSize};
  error_ = opx_open_callbacks(&callbacks, &file, &stream_);
  if (error_ != OPX_OK) stream_ = nullptr;
}

VfsStream::~VfsStream() { opx_close(stream_); }
