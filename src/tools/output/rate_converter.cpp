#include "tools/output/rate_converter.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace opx::tool {
namespace {

// Input frames on each side of an output position that its sample is made
// of: a transition band of about a twentieth of the band kept.
constexpr std::int64_t kHalfWidth = 24;
constexpr std::size_t kTaps = 2 * kHalfWidth;
constexpr double kPi = 3.14159265358979323846;

// The Kaiser window's shape, I0 by its series.
double BesselI0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; k < 32; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

constexpr double kKaiserBeta = 8.0;

}  // namespace

bool RateConverter::Start(std::uint32_t from_rate, std::uint32_t to_rate, std::size_t channels) {
  if (from_rate == 0 || to_rate == 0 || channels == 0) return false;
  const std::uint64_t divisor = std::gcd(from_rate, to_rate);
  up_ = to_rate / divisor;
  down_ = from_rate / divisor;
  channels_ = channels;
  taps_.assign(up_ * kTaps, 0.0f);
  // Zeros before the first frame, so that the first outputs have a past.
  input_.assign(static_cast<std::size_t>(kHalfWidth) * channels_, 0.0f);
  first_frame_ = -kHalfWidth;
  input_frames_ = 0;
  output_frames_ = 0;
  // The band kept, as a fraction of the input's rate: up to the lower
  // Nyquist frequency, a little inside it.
  const double cutoff = 0.95 * std::min(1.0, static_cast<double>(to_rate) / from_rate);
  const double window_norm = BesselI0(kKaiserBeta);
  for (std::uint64_t phase = 0; phase < up_; ++phase) {
    const double fraction = static_cast<double>(phase) / static_cast<double>(up_);
    double sum = 0;
    for (std::size_t tap = 0; tap < kTaps; ++tap) {
      // Tap `tap` weighs input frame floor(position) - kHalfWidth + 1 + tap.
      const double distance = static_cast<double>(tap) - (kHalfWidth - 1) - fraction;
      const double x = cutoff * distance;
      const double sinc = x == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
      const double edge = distance / kHalfWidth;
      const double window =
          edge <= -1 || edge >= 1 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1 - edge * edge)) / window_norm;
      const double weight = sinc * window;
      taps_[phase * kTaps + tap] = static_cast<float>(weight);
      sum += weight;
    }
    // Each phase passes a constant through unchanged.
    for (std::size_t tap = 0; tap < kTaps; ++tap) taps_[phase * kTaps + tap] /= static_cast<float>(sum);
  }
  return true;
}

void RateConverter::Add(const short* samples, std::size_t frames, std::vector<short>& out) {
  input_.insert(input_.end(), samples, samples + frames * channels_);
  input_frames_ += frames;
  Emit(out, input_frames_);
  DropConsumed();
}

void RateConverter::Finish(std::vector<short>& out) {
  // Zeros after the last frame, as before the first.
  input_.insert(input_.end(), static_cast<std::size_t>(kHalfWidth) * channels_, 0.0f);
  Emit(out, input_frames_ + kHalfWidth);
  input_.clear();
}

// Emits the output frames whose taps all lie within the first `available`
// input frames (counting the zeros after the end once Finish added them),
// and no more than the input's length calls for.
void RateConverter::Emit(std::vector<short>& out, std::uint64_t available) {
  const std::uint64_t wanted = (input_frames_ * up_ + down_ - 1) / down_;
  for (;; ++output_frames_) {
    const std::uint64_t position = output_frames_ * down_;  // in input frames times up_
    const auto whole = static_cast<std::int64_t>(position / up_);
    const std::uint64_t phase = position % up_;
    const std::int64_t last = whole + kHalfWidth;  // the last input frame the taps reach
    if (last >= static_cast<std::int64_t>(available) ||
        (available > input_frames_ && output_frames_ >= wanted))
      break;
    const float* weights = &taps_[phase * kTaps];
    const auto first = static_cast<std::size_t>(whole - kHalfWidth + 1 - first_frame_);
    for (std::size_t channel = 0; channel < channels_; ++channel) {
      float sum = 0;
      const float* frame = &input_[first * channels_ + channel];
      for (std::size_t tap = 0; tap < kTaps; ++tap) sum += weights[tap] * frame[tap * channels_];
      const float rounded = std::nearbyint(sum);
      out.push_back(static_cast<short>(rounded > 32767.0f    ? 32767.0f
                                       : rounded < -32768.0f ? -32768.0f
                                                             : rounded));
    }
  }
}

// Frames no later output reaches are let go, so that memory stays bounded.
void RateConverter::DropConsumed() {
  const auto next_whole = static_cast<std::int64_t>(output_frames_ * down_ / up_);
  const std::int64_t keep_from = next_whole - kHalfWidth + 1;
  if (keep_from <= first_frame_) return;
  const auto drop = static_cast<std::size_t>(keep_from - first_frame_);
  if (drop * channels_ < 1 << 16) return;  // in batches: each drop moves what is kept
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop * channels_));
  first_frame_ = keep_from;
}

}  // namespace opx::tool
