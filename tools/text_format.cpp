/*
 * Turns durations, strings and stream info into text. Both stream info formatters walk one table
 * of names and member pointers, so their words and order agree.
 */
#include "tools/text_format.h"

#include <cstdio>

namespace opx::tool {
namespace {

struct NamedWord {
  const char* name;
  std::uint32_t StreamInfo::*word;
};

// The order here is the output order; a word added here appears in both formats.
constexpr NamedWord kInfoWords[] = {
    {"sample_rate", &StreamInfo::sample_rate},
    {"channels", &StreamInfo::channels},
    {"bits_per_sample", &StreamInfo::bits_per_sample},
    {"length_ms", &StreamInfo::length_ms},
    {"seekable", &StreamInfo::seekable},
    {"render_unit", &StreamInfo::render_unit},
    {"reserved_1", &StreamInfo::reserved_1},
    {"reserved_2", &StreamInfo::reserved_2},
};

}  // namespace

std::string FormatDuration(std::uint32_t milliseconds) {
  char text[32];
  // The largest input, 4294967295, gives "1193:02:47.295", well within the buffer.
  std::snprintf(text, sizeof text, "%u:%02u:%02u.%03u", milliseconds / 3600000u, milliseconds / 60000u % 60u,
                milliseconds / 1000u % 60u, milliseconds % 1000u);
  return text;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the test for
    // control characters below, so the comparison is made unsigned.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string StreamInfoJsonMembers(const StreamInfo& info) {
  std::string out;
  for (const NamedWord& word : kInfoWords) {
    if (!out.empty()) out += ',';
    out += '"';
    out += word.name;
    // Names go in unescaped, so the table must hold none that needs JSON escaping.
    out += "\":" + std::to_string(info.*word.word);
  }
  return out;
}

std::string StreamInfoWords(const StreamInfo& info) {
  std::string out;
  for (const NamedWord& word : kInfoWords) {
    if (!out.empty()) out += ", ";
    out += word.name;
    out += ' ' + std::to_string(info.*word.word);
  }
  return out;
}

}  // namespace opx::tool
