// What `opxdec info` says about one stream: the text lines and the JSON
// object, built from what open reported and from the header of our own
// format. The tool prints them; the web page shows the same words.
#pragma once

#include <optional>
#include <string>

#include "report/stream_file_facts.h"
#include "stream/stream_info.h"

namespace opx::tool {

// The header's facts, when `path` is a valid stream of our format.
std::optional<StreamFileFacts> OwnFormatFacts(const std::string& path);

// "PATH\n  stream: ...\n" and, with facts, "  header: ...\n".
std::string InfoText(const std::string& path, const StreamInfo& info,
                     const std::optional<StreamFileFacts>& facts);

// {"file":PATH,"sample_rate":...} on one line, without a line end.
std::string InfoJson(const std::string& path, const StreamInfo& info,
                     const std::optional<StreamFileFacts>& facts);

}  // namespace opx::tool
