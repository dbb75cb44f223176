#include "report/info_report.h"

#include <algorithm>
#include <cstdio>

#include "report/text_format.h"
#include "stream/stream_encodings.h"

namespace opx::tool {
namespace {

std::string DataBytesComparison(const StreamFileFacts& facts) {
  const std::uint64_t declared = facts.header.data_size;
  const std::uint64_t present = facts.data_bytes_in_file();
  std::string text =
      std::to_string(declared) + " data bytes declared, " + std::to_string(present) + " in the file";
  if (present < declared) text += " (" + std::to_string(declared - present) + " missing)";
  if (present > declared) text += " (" + std::to_string(present - declared) + " beyond the declared data)";
  return text;
}

// The samples that play: those of the declared data that the file holds.
std::uint64_t PlayedSamples(const StreamFileFacts& facts) {
  const std::uint64_t bytes = std::min<std::uint64_t>(facts.header.data_size, facts.data_bytes_in_file());
  return SamplesIn(FactsOf(facts.header).kind, bytes);
}

// samples / rate, rounded down to the millisecond. The module's own length
// counts milliseconds of `rate div 1000` samples, which runs long at a rate
// that is not a multiple of 1000 (an hour at 44.1 kHz is 1:00:08.181 to it).
std::uint64_t DurationMs(std::uint64_t samples, std::uint32_t rate) {
  if (rate == 0) return 0;
  return samples / rate * 1000 + samples % rate * 1000 / rate;
}

}  // namespace

std::optional<StreamFileFacts> OwnFormatFacts(const std::string& path) {
  std::string ignored;
  auto facts = ReadStreamFileFacts(path, ignored);
  if (facts && CheckHeader(facts->header) != HeaderCheck::kValid) return std::nullopt;
  return facts;
}

std::string InfoText(const std::string& path, const StreamInfo& info,
                     const std::optional<StreamFileFacts>& facts) {
  std::string length;
  if (facts) {
    const std::uint64_t samples = PlayedSamples(*facts);
    length = "length " + FormatDuration(DurationMs(samples, info.sample_rate)) + " (" +
             std::to_string(samples) + (samples == 1 ? " sample), " : " samples), ");
  }
  char stream_line[320];
  std::snprintf(
      stream_line, sizeof stream_line,
      "  stream: %u Hz, %u channel%s, %u bits, %smodule's length %u ms (%s), %s, render unit %u byte%s\n",
      info.sample_rate, info.channels, info.channels == 1 ? "" : "s", info.bits_per_sample, length.c_str(),
      info.length_ms, FormatDuration(info.length_ms).c_str(),
      info.seekable != 0 ? "seekable" : "not seekable", info.render_unit, info.render_unit == 1 ? "" : "s");
  std::string text = path + "\n" + stream_line;
  if (facts)
    text +=
        std::string("  header: ") + EncodingName(facts->header) + ", " + DataBytesComparison(*facts) + "\n";
  return text;
}

// "length" stays the module's figure, formatted; "duration" and "samples"
// are the stream's own.
std::string InfoJson(const std::string& path, const StreamInfo& info,
                     const std::optional<StreamFileFacts>& facts) {
  std::string line = "{\"file\":" + JsonString(path) + "," + StreamInfoJsonMembers(info) +
                     ",\"length\":" + JsonString(FormatDuration(info.length_ms));
  if (facts) {
    const std::uint64_t samples = PlayedSamples(*facts);
    line += ",\"encoding\":" + JsonString(EncodingName(facts->header)) +
            ",\"declared_data_bytes\":" + std::to_string(facts->header.data_size) +
            ",\"file_data_bytes\":" + std::to_string(facts->data_bytes_in_file()) +
            ",\"samples\":" + std::to_string(samples) +
            ",\"duration\":" + JsonString(FormatDuration(DurationMs(samples, info.sample_rate)));
  }
  return line + "}";
}

}  // namespace opx::tool
