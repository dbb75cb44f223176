#include "report/stream_file_facts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/file_name.h"
#include "stream/stream_encodings.h"

namespace opx::tool {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<StreamFileFacts> ReadStreamFileFacts(const std::string& path, std::string& error) {
  const std::unique_ptr<std::FILE, FileCloser> file(OpenForReading(path));
  if (!file) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::uint8_t bytes[kHeaderSize] = {};
  const std::size_t read = std::fread(bytes, 1, sizeof bytes, file.get());
  if (read < sizeof bytes && std::ferror(file.get())) {
    error = std::string("cannot read: ") + std::strerror(errno);
    return std::nullopt;
  }
  StreamFileFacts facts;
  facts.header = StreamHeader::Parse(bytes);
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(PathOfName(path), size_error);
  facts.file_size = size_error ? read : size;
  return facts;
}

const char* EncodingName(const StreamHeader& header) { return FactsOf(header).info_name; }

std::string OpenFailureReason(const std::string& path, bool foreign_module) {
  if (!NameForModuleOpen(path)) {
    return "the module's open takes a name in the ANSI code page, and neither this name nor a short "
           "name of the file converts to it";
  }
  std::string error;
  const auto facts = ReadStreamFileFacts(path, error);
  if (!facts) return error;
  if (!foreign_module) {
    std::string refusal = HeaderRefusal(facts->header);
    if (!refusal.empty()) return refusal;
  }
  return "the module could not open it";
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
