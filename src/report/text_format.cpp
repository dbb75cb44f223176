/*
 * Turns durations, names and stream info words into text. JsonString walks its input a character
 * at a time and lets Utf8CharacterLength decide whether the next bytes may pass unchanged. The two
 * StreamInfo formatters loop over one table of labels and member pointers, so both give the same
 * words in the same order.
 */
#include "report/text_format.h"

#include <cstdio>

namespace opx::tool {
namespace {

struct NamedWord {
  const char* name;
  std::uint32_t StreamInfo::*word;
};

// The JSON form writes these names unescaped, so they must hold no quote, backslash or control
// character.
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

// The length of the UTF-8 character that starts `text`, or 0 when it does
// not start with one: no overlong forms, surrogates or code points past
// U+10FFFF, the rules by which a JSON reader checks UTF-8.
std::size_t Utf8CharacterLength(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A lower second byte after E0 would be an overlong form, and a higher one after ED a
    // surrogate: ED A0 80 would be U+D800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a character cut off by the end of the text gives 0 without a read
  // past it.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string FormatDuration(std::uint64_t milliseconds) {
  char rest[16];
  std::snprintf(rest, sizeof rest, ":%02u:%02u.%03u", static_cast<unsigned>(milliseconds / 60000u % 60u),
                static_cast<unsigned>(milliseconds / 1000u % 60u),
                static_cast<unsigned>(milliseconds % 1000u));
  return std::to_string(milliseconds / 3600000u) + rest;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text.front();
    const auto byte = static_cast<unsigned char>(c);
    std::size_t taken = 1;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else if (const std::size_t length = Utf8CharacterLength(text); length > 0) {
      out.append(text.substr(0, length));
      taken = length;
    } else {
      // Only one byte is consumed: in E9 61 62 the E9 lacks its continuation bytes and is
      // replaced, while "ab" still comes through.
      out += "\\ufffd";
    }
    text.remove_prefix(taken);
  }
  return out + "\"";
}

std::string StreamInfoJsonMembers(const StreamInfo& info) {
  std::string out;
  for (const NamedWord& word : kInfoWords) {
    if (!out.empty()) out += ',';
    out += '"';
    out += word.name;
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
