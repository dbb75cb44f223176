/*
 * Wraps a reader in another that pulls input in large blocks, passes them through the rate
 * converter and serves the result in whatever amounts the caller asks for. Converted values wait
 * in a buffer between reads, because input blocks and requests do not line up. The wrapper is
 * usable only after a successful Start, which ConvertRate sees to before handing it out.
 */
#include "audio/rate_conversion.h"

#include <algorithm>
#include <new>
#include <vector>

#include "audio/rate_converter.h"

namespace opx::tool {
namespace {

// Input frames read at a time.
constexpr std::size_t kInputFrames = 1 << 14;

class ConvertedReader final : public AudioReader {
 public:
  explicit ConvertedReader(std::unique_ptr<AudioReader> input) : input_(std::move(input)) {}

  bool Start(std::uint32_t to_rate, std::string& error) {
    const AudioProperties& from = input_->properties();
    if (!converter_.Start(from.sample_rate, to_rate, from.channels, error)) return false;
    // 100 frames from 44100 to 48000 Hz make 108.84, declared as 109.
    properties_ = {to_rate, from.channels, converter_.OutputFramesOf(from.frames)};
    block_.resize(kInputFrames * from.channels);
    return true;
  }

  const AudioProperties& properties() const override { return properties_; }

  std::size_t Read(double* samples, std::size_t frames, std::string& error) override {
    const std::size_t channels = properties_.channels;
    // One input block may yield fewer values than asked for, so blocks are fed until the request
    // is covered or the input has ended.
    while (ready_.size() - offset_ < frames * channels && !ended_) {
      // Values already handed out are dropped before more are appended, so the buffer does not
      // grow with the length of the audio.
      ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(offset_));
      offset_ = 0;
      const std::size_t read = input_->Read(block_.data(), kInputFrames, error);
      if (read == 0) {
        // The end and a failure both read as 0 and only `error` tells them apart, so it must be
        // empty when Read is called.
        if (!error.empty()) return 0;
        converter_.Finish(ready_);
        ended_ = true;
      } else {
        converter_.Add(block_.data(), read, ready_);
      }
    }
    const std::size_t values = std::min(frames * channels, ready_.size() - offset_);
    std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(offset_), values, samples);
    offset_ += values;
    return values / channels;
  }

 private:
  std::unique_ptr<AudioReader> input_;
  RateConverter converter_;
  AudioProperties properties_;
  std::vector<double> block_;  // read from the input
  std::vector<double> ready_;  // converted, from offset_ on not yet read
  std::size_t offset_ = 0;
  bool ended_ = false;
};

}  // namespace

std::optional<std::string> RateConversionUnavailable() { return std::nullopt; }

std::unique_ptr<AudioReader> ConvertRate(std::unique_ptr<AudioReader> reader, std::uint32_t to_rate,
                                         std::string& error) {
  std::unique_ptr<ConvertedReader> converted(new (std::nothrow) ConvertedReader(std::move(reader)));
  if (!converted) {
    error = "not enough memory";
    return nullptr;
  }
  if (!converted->Start(to_rate, error)) return nullptr;
  return converted;
}

}  // namespace opx::tool
