// The bytes of an input the tool reads itself (encode's audio files): a
// file opened by its name, or what comes through a pipe (standard input,
// named "-", or a FIFO such as /dev/stdin), copied first into a temporary
// file, since the audio readers go back in what they read and ask its size.
#pragma once

#include <memory>
#include <string>

#include "stream/stdio_source.h"

namespace opx::tool {

// The name that means standard input.
inline constexpr const char* kStandardInputName = "-";

// Whether `input` is read through a pipe: "-", or a FIFO (natively).
bool IsPipeInput(const std::string& input);

// Null, with the reason in `error`, when the input cannot be opened or read
// (or a request to stop came while a pipe was copied; error is empty then).
std::unique_ptr<StdioSource> OpenInputBytes(const std::string& input, std::string& error);

}  // namespace opx::tool
