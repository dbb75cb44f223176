#include "report/info_report.h"

#include <cstdio>

#include "report/text_format.h"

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

}  // namespace

std::optional<StreamFileFacts> OwnFormatFacts(const std::string& path) {
  std::string ignored;
  auto facts = ReadStreamFileFacts(path, ignored);
  if (facts && CheckHeader(facts->header) != HeaderCheck::kValid) return std::nullopt;
  return facts;
}

std::string InfoText(const std::string& path, const StreamInfo& info,
                     const std::optional<StreamFileFacts>& facts) {
  char stream_line[256];
  std::snprintf(stream_line, sizeof stream_line,
                "  stream: %u Hz, %u channel%s, %u bits, %u ms (%s), %s, render unit %u byte%s\n",
                info.sample_rate, info.channels, info.channels == 1 ? "" : "s", info.bits_per_sample,
                info.length_ms, FormatDuration(info.length_ms).c_str(),
                info.seekable != 0 ? "seekable" : "not seekable", info.render_unit,
                info.render_unit == 1 ? "" : "s");
  std::string text = path + "\n" + stream_line;
  if (facts)
    text +=
        std::string("  header: ") + EncodingName(facts->header) + ", " + DataBytesComparison(*facts) + "\n";
  return text;
}

std::string InfoJson(const std::string& path, const StreamInfo& info,
                     const std::optional<StreamFileFacts>& facts) {
  std::string line = "{\"file\":" + JsonString(path) + "," + StreamInfoJsonMembers(info) +
                     ",\"length\":" + JsonString(FormatDuration(info.length_ms));
  if (facts) {
    line += ",\"encoding\":" + JsonString(EncodingName(facts->header)) +
            ",\"declared_data_bytes\":" + std::to_string(facts->header.data_size) +
            ",\"file_data_bytes\":" + std::to_string(facts->data_bytes_in_file());
  }
  return line + "}";
}

}  // namespace opx::tool
