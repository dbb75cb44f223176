#include "audio/rate_converter.h"

#include <algorithm>

#include "audio/soxr_library.h"

namespace opx::tool {
namespace {

// Output frames asked of the library per call.
constexpr std::size_t kBlockFrames = 4096;

soxr_t Converter(void* converter) { return static_cast<soxr_t>(converter); }

}  // namespace

RateConverter::~RateConverter() {
  if (converter_ != nullptr) Soxr().destroy(Converter(converter_));
}

bool RateConverter::Start(std::uint32_t from_rate, std::uint32_t to_rate, std::size_t channels,
                          std::string& error) {
  if (from_rate == 0 || to_rate == 0 || channels == 0 || channels > 255) {
    error = "cannot convert " + std::to_string(from_rate) + " Hz to " + std::to_string(to_rate) + " Hz";
    return false;
  }
  const SoxrCalls& soxr = Soxr();
  if (!soxr.ready()) {
    error = "cannot convert sample rates: " + soxr.missing;
    return false;
  }
  from_rate_ = from_rate;
  to_rate_ = to_rate;
  channels_ = channels;
  const soxr_io_spec_t io = soxr.io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  // Double precision throughout, so that the bytes depend on nothing but
  // the input and the library's version.
  const soxr_quality_spec_t quality = soxr.quality_spec(SOXR_HQ, SOXR_DOUBLE_PRECISION);
  const soxr_runtime_spec_t runtime = soxr.runtime_spec(1);
  soxr_error_t failure = nullptr;
  converter_ =
      soxr.create(from_rate, to_rate, static_cast<unsigned>(channels), &failure, &io, &quality, &runtime);
  if (converter_ == nullptr || failure != nullptr) {
    error = "cannot convert " + std::to_string(from_rate) + " Hz to " + std::to_string(to_rate) +
            " Hz: " + (failure != nullptr ? failure : "libsoxr refused");
    return false;
  }
  block_.resize(kBlockFrames * channels);
  return true;
}

std::uint64_t RateConverter::OutputFramesOf(std::uint64_t input_frames) const {
  // In two parts, so that no product wraps before the count itself would.
  return input_frames / from_rate_ * to_rate_ +
         (input_frames % from_rate_ * to_rate_ + from_rate_ - 1) / from_rate_;
}

// Appends what the library made, never beyond the frames the input so far
// makes, so that the end is where Finish puts it.
void RateConverter::Take(const double* values, std::size_t frames, std::vector<double>& out) {
  const std::uint64_t limit = OutputFramesOf(input_frames_);
  const auto kept =
      static_cast<std::size_t>(std::min<std::uint64_t>(frames, limit - std::min(limit, output_frames_)));
  out.insert(out.end(), values, values + kept * channels_);
  output_frames_ += kept;
}

void RateConverter::Add(const double* values, std::size_t frames, std::vector<double>& out) {
  if (converter_ == nullptr) return;
  input_frames_ += frames;
  while (frames > 0) {
    std::size_t used = 0;
    std::size_t made = 0;
    Soxr().process(Converter(converter_), values, frames, &used, block_.data(), kBlockFrames, &made);
    Take(block_.data(), made, out);
    values += used * channels_;
    frames -= used;
    if (used == 0 && made == 0) break;  // the library takes nothing more: give up rather than spin
  }
}

void RateConverter::Finish(std::vector<double>& out) {
  if (converter_ == nullptr) return;
  for (;;) {
    std::size_t made = 0;
    Soxr().process(Converter(converter_), nullptr, 0, nullptr, block_.data(), kBlockFrames, &made);
    if (made == 0) break;
    Take(block_.data(), made, out);
  }
  // Silence makes up a last frame or two the library's rounding left out.
  const std::uint64_t total = OutputFramesOf(input_frames_);
  if (output_frames_ < total) {
    out.insert(out.end(), static_cast<std::size_t>(total - output_frames_) * channels_, 0.0);
    output_frames_ = total;
  }
}

}  // namespace opx::tool
