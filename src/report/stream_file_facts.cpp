/*
 * Reads a stream file's header and size without decoding any samples, and puts an open failure
 * into words. The source overload does the reading, and the path overload wraps it with opening
 * the file and reporting errors. The failure reasons are built on the same facts, from the most
 * specific cause down to a general sentence.
 */
#include "report/stream_file_facts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_name.h"
#include "stream/stdio_source.h"
#include "stream/stream_encodings.h"

namespace opx::tool {

StreamFileFacts ReadStreamFileFacts(ByteSource& source) {
  std::uint8_t bytes[kHeaderSize] = {};
  std::uint32_t read = 0;
  if (source.Seek(0)) {
    // A read may return less than asked, so the loop goes on until the header is full or a read
    // gives 0. `got` starts at 1 only to enter the loop. Reads of 20 and then 8 bytes fill the 28.
    for (std::uint32_t got = 1; read < kHeaderSize && got > 0; read += got)
      got = source.Read(bytes + read, kHeaderSize - read);
  }
  StreamFileFacts facts;
  facts.header = StreamHeader::Parse(bytes);
  const std::uint64_t size = source.Size();
  // With the size unknown, at most the header's bytes are counted, so data_bytes_in_file() gives
  // 0.
  facts.file_size = size == ByteSource::kUnknownSize ? read : size;
  return facts;
}

std::optional<StreamFileFacts> ReadStreamFileFacts(const std::string& path, std::string& error) {
  std::FILE* const file = OpenForReading(path);
  if (file == nullptr) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return std::nullopt;
  }
  StdioSource source(file);
  const StreamFileFacts facts = ReadStreamFileFacts(source);
  if (source.failed()) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return std::nullopt;
  }
  return facts;
}

const char* EncodingName(const StreamHeader& header) { return FactsOf(header).info_name; }

std::string OpenFailureReason(const std::string& path, bool foreign_module) {
  // Tested before the file is read, since the tool may open by its wide name a file whose name
  // cannot be handed to the module.
  if (!NameForModuleOpen(path)) {
    return "the module's open takes a name in the ANSI code page, and neither this name nor a short "
           "name of the file converts to it";
  }
  std::string error;
  const auto facts = ReadStreamFileFacts(path, error);
  if (!facts) return error;
  // A foreign module may take headers that ours refuses, so the header is no reason for its
  // failure.
  if (!foreign_module) {
    std::string refusal = HeaderRefusal(facts->header);
    if (!refusal.empty()) return refusal;
  }
  return "the module could not open it";
}

std::string OpenFailureReason(ByteSource& source) {
  std::string refusal = HeaderRefusal(ReadStreamFileFacts(source).header);
  return refusal.empty() ? "the module could not open it" : refusal;
}

std::string HeaderRefusal(const StreamHeader& header) {
  switch (CheckHeader(header)) {
    case HeaderCheck::kBadMagic:
      return "not an Ombrin PCM stream";
    case HeaderCheck::kRateTooLow:
      return "the header gives a sample rate of " + std::to_string(header.rate()) +
             " Hz, below the least of " + std::to_string(kMinSampleRate) + " Hz";
    case HeaderCheck::kValid:
      break;
  }
  return {};
}

}  // namespace opx::tool
