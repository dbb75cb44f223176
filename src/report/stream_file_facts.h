// What a file says about itself as a stream file, read the way the stream
// code reads it, for the tool's descriptions and its reasons for a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stream/byte_source.h"
#include "stream/stream_header.h"

namespace opx::tool {

struct StreamFileFacts {
  // Parsed from the first 28 bytes; bytes a short file lacks read as zero.
  StreamHeader header;
  std::uint64_t file_size = 0;

  // The sample data actually present: everything after the header.
  std::uint64_t data_bytes_in_file() const { return file_size > kHeaderSize ? file_size - kHeaderSize : 0; }
};

// Reads the header and the size of the stream file in `source`, from its
// start. A source that cannot tell its size counts the bytes of the header
// it holds.
StreamFileFacts ReadStreamFileFacts(ByteSource& source);

// The same of the file `path`. Empty, with the reason in `error` ("cannot
// open: ...", "cannot read: ..."), when the file cannot be read.
std::optional<StreamFileFacts> ReadStreamFileFacts(const std::string& path, std::string& error);

// "raw 8-bit", "raw 16-bit" or "4-bit compressed".
const char* EncodingName(const StreamHeader& header);

// Why our own module refuses a stream with this header, in words for the
// user; empty for a header it takes.
std::string HeaderRefusal(const StreamHeader& header);

// Why a module could not open `path`, in words for the user. The reason for
// our own module comes from the header; a foreign module's rules are unknown,
// so for it only a file that cannot be read gets a reason of its own.
std::string OpenFailureReason(const std::string& path, bool foreign_module);

// The same for the stream file in `source`, which our own module could not
// open.
std::string OpenFailureReason(ByteSource& source);

}  // namespace opx::tool
