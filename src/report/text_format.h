// Small pieces of the tool's output: times and JSON values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/stream_info.h"

namespace opx::tool {

// 3723004 -> "1:02:03.004"; the hours are not limited to two digits.
std::string FormatDuration(std::uint64_t milliseconds);

// `text` as a JSON string literal, quotes included, always valid UTF-8.
// Control characters are escaped; UTF-8 passes unchanged, so names stay
// readable; each byte that is not part of a UTF-8 character (a name in
// another encoding, on a system whose names are bytes) becomes U+FFFD.
std::string JsonString(std::string_view text);

// The eight words of `info` as JSON members: "sample_rate":16000,... (no braces).
std::string StreamInfoJsonMembers(const StreamInfo& info);

// The eight words as "sample_rate 16000, channels 1, ...".
std::string StreamInfoWords(const StreamInfo& info);

}  // namespace opx::tool
