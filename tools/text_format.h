// Small pieces of the tool's output: times and JSON values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/stream_info.h"

namespace opx::tool {

// 3723004 -> "1:02:03.004"; the hours are not limited to two digits.
std::string FormatDuration(std::uint32_t milliseconds);

// `text` as a JSON string literal, quotes included. Control characters are
// escaped; other bytes pass unchanged, so UTF-8 names stay readable.
std::string JsonString(std::string_view text);

// The eight words of `info` as JSON members: "sample_rate":16000,... (no braces).
std::string StreamInfoJsonMembers(const StreamInfo& info);

// The eight words as "sample_rate 16000, channels 1, ...".
std::string StreamInfoWords(const StreamInfo& info);

}  // namespace opx::tool
