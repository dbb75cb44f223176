// A stream opened through the player's own file object, so that files in
// archives and on remote locations play like local ones.
#pragma once

#include <opxdec/opxdec.h>

class VFSFile;

class VfsStream {
 public:
  // Opens the stream from the file's start; `ok()` tells whether it opened.
  explicit VfsStream(VFSFile& file);
  ~VfsStream();
  VfsStream(const VfsStream&) = delete;
  VfsStream& operator=(const VfsStream&) = delete;

  bool ok() const { return stream_ != nullptr; }
  opx_error error() const { return error_; }
  opx_stream* get() const { return stream_; }

 private:
  opx_stream* stream_ = nullptr;
  opx_error error_ = OPX_OK;
};
