// Where decode sends a stream's rendered samples: one writer per output
// format behind one interface, so that what a format needs of its output
// (a header written first and filled in last, a container library that
// seeks) stays with its writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/wav_header.h"
#include "tools/files/output_target.h"

namespace opx::tool {

class PcmSink {
 public:
  virtual ~PcmSink() = default;

  // Before the first Write: the samples' format and, when it is known before
  // rendering, how many bytes will come. False, with the reason, when the
  // format cannot hold them; nothing has been written then.
  virtual bool Begin(const PcmFormat& format, std::optional<std::uint64_t> expected_bytes,
                     std::string& error) = 0;
  // The rendered bytes, in order, in chunks of any size: a sample may be
  // split between two chunks. Called on the writing thread.
  virtual bool Write(const std::uint8_t* data, std::size_t size, std::string& error) = 0;
  // After the last Write, `total` bytes in all: completes what the format
  // needs (sizes, padding, the container's last pages). The caller commits
  // the output afterwards.
  virtual bool Finish(std::uint64_t total, std::string& error) = 0;
};

enum class OutputFormat { kWav, kRaw, kFlac, kOggVorbis, kOpus };

struct OutputFormatFacts {
  OutputFormat format;
  const char* name;       // as --format takes it
  const char* extension;  // of an output named after its input
};

// Every format, in the order the help lists them.
inline constexpr OutputFormatFacts kOutputFormats[] = {
    {OutputFormat::kWav, "wav", ".wav"},    {OutputFormat::kRaw, "raw", ".raw"},
    {OutputFormat::kFlac, "flac", ".flac"}, {OutputFormat::kOggVorbis, "ogg", ".ogg"},
    {OutputFormat::kOpus, "opus", ".opus"},
};

const OutputFormatFacts& FactsOf(OutputFormat format);

// Why this build cannot write `format` at all, if so: the formats written
// through libsndfile need it loaded (and the Windows build has none).
std::optional<std::string> OutputFormatUnavailable(OutputFormat format);

// The writer of `format` into `output`, which must outlive it. Null only
// when memory runs out. An Ogg stream gets `ogg_serial` as its serial
// number, so that the same input makes the same bytes on every run.
std::unique_ptr<PcmSink> MakePcmSink(OutputFormat format, OutputTarget& output, std::uint32_t ogg_serial);

}  // namespace opx::tool
