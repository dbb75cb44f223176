// An audio file read at another sample rate than its own, for streams made
// at a rate the input does not have (`encode --rate`, or an input above the
// highest rate a stream holds). Native builds convert through libsoxr; the
// Windows build and the web page convert nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_input.h"

namespace opx::tool {

// Why this build cannot convert sample rates, if so.
std::optional<std::string> RateConversionUnavailable();

// `reader`'s audio at `to_rate`, every channel kept; its frame count is
// that of the input at the new rate, rounded up. Null, with the reason in
// `error`, when the conversion cannot be made.
std::unique_ptr<AudioReader> ConvertRate(std::unique_ptr<AudioReader> reader, std::uint32_t to_rate,
                                         std::string& error);

// The rate an input above the highest a stream holds is converted to: 44100
// Hz for the rates of its family (88200, 176400 Hz), else 48000 Hz.
inline std::uint32_t StandardRateFor(std::uint32_t rate) { return rate % 44100 == 0 ? 44100 : 48000; }

}  // namespace opx::tool
