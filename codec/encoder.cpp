#include "codec/encoder.h"

#include <algorithm>

#include "codec/encoder_beam.h"

namespace opx {
namespace {

// Unsettled codes are kept until there are twice this many; then the oldest
// half is settled. The paths alive in a beam share their history within a
// few dozen codes, so settling this far back never cuts a real alternative.
constexpr std::size_t kSettleLevels = 4096;

// Searched input is dropped from the front of the buffer in blocks this big.
constexpr std::size_t kInputBlock = 4096;

}  // namespace

EncoderOptions OptionsForQuality(int quality) {
  const int level = std::clamp(quality, kMinQuality, kMaxQuality);
  if (level == 0) return EncoderOptions{.beam_width = 1, .lookahead = 0};
  return EncoderOptions{.beam_width = 1u << (level - 1), .lookahead = 8};
}

Encoder::Encoder(EncoderOptions options)
    : options_(options), search_(std::make_unique<BeamSearch>(options.beam_width, options.instructions)) {}

Encoder::~Encoder() = default;

void Encoder::AdvanceOne() {
  const std::size_t ahead = std::min<std::size_t>(options_.lookahead, input_.size() - next_ - 1);
  search_->Advance(input_[next_], std::span(input_).subspan(next_ + 1, ahead));
  ++next_;
  ++run_length_;
}

void Encoder::SettleIfFull(EncodedRun& out) {
  if (search_->unsettled() == 2 * kSettleLevels) squared_error_ += search_->Settle(kSettleLevels, out);
  if (next_ >= kInputBlock) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }
}

void Encoder::Encode(std::span<const std::int16_t> samples, EncodedRun& out) {
  for (const std::int16_t sample : samples) {
    input_.push_back(sample);
    last_sample_ = sample;
    if (input_.size() - next_ > options_.lookahead) {
      AdvanceOne();
      SettleIfFull(out);
    }
  }
}

void Encoder::Finish(EncodedRun& out) {
  while (next_ < input_.size()) {
    AdvanceOne();
    SettleIfFull(out);
  }
  if (run_length_ % 2 != 0) {
    input_.assign(1, last_sample_);
    next_ = 0;
    AdvanceOne();
  }
  squared_error_ += search_->Settle(search_->unsettled(), out);
  search_->Restart();
  input_.clear();
  next_ = 0;
  run_length_ = 0;
}

}  // namespace opx
