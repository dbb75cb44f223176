// The Windows build and the web page have no rate converter.
#include "audio/rate_conversion.h"

namespace opx::tool {

std::optional<std::string> RateConversionUnavailable() {
  return std::string(
      "this Windows build converts no sample rates (they are converted by libsoxr, which it lacks)");
}

std::unique_ptr<AudioReader> ConvertRate(std::unique_ptr<AudioReader>, std::uint32_t, std::string& error) {
  error = *RateConversionUnavailable();
  return nullptr;
}

}  // namespace opx::tool
