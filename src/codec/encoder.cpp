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

// Zeros of a silence that the search sees before it holds the rest back:
// enough for it to have brought the decoder close to 0, from where a few
// codes reach 0 exactly.
constexpr std::uint64_t kSilenceSearched = 16;
// The most codes tried, every way, to take the accumulator to exactly 0, and
// the most codes of 8 (a delta of 0, the step shrinking by 233/256) tried
// before them: from a large step the cheap way to 0 is to wait for a small one.
constexpr int kSilenceApproach = 4;
constexpr std::uint64_t kSilenceWait = 256;

ModelState Apply(ModelState state, unsigned code) {
  return {NextStep(state.step, code), state.accumulator + (static_cast<std::int32_t>(code) - 8) * state.step};
}

// The cheapest codes, at most kSilenceApproach and the fewest of equal cost,
// that take the accumulator from `from` to exactly 0 against a target of 0.
struct Approach {
  std::uint8_t codes[kSilenceApproach] = {};
  int length = -1;  // -1: none found
  std::uint64_t error = 0;
};

void SearchApproach(const ModelState& from, int depth, int limit, std::uint8_t (&path)[kSilenceApproach],
                    std::uint64_t error, Approach& best) {
  if (from.accumulator == 0) {
    if (best.length < 0 || error < best.error || (error == best.error && depth < best.length)) {
      std::copy(path, path + depth, best.codes);
      best.length = depth;
      best.error = error;
    }
    return;
  }
  if (depth == limit) return;
  for (unsigned code = 0; code < 16; ++code) {
    const ModelState next = Apply(from, code);
    // Out of the bounds the accumulator could wrap; such a path is no use.
    if (next.accumulator < -kEncoderAccumulatorLimit || next.accumulator > kEncoderAccumulatorLimit) continue;
    const std::int64_t sample = WrittenSample(next.accumulator);
    const std::uint64_t cost = error + static_cast<std::uint64_t>(sample * sample);
    if (best.length >= 0 && cost > best.error) continue;
    path[depth] = static_cast<std::uint8_t>(code);
    SearchApproach(next, depth + 1, limit, path, cost, best);
  }
}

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

void Encoder::Settle(std::size_t count, EncodedRun& out) {
  const std::size_t first = out.codes.size();
  squared_error_ += search_->Settle(count, out);
  for (std::size_t i = first; i < out.codes.size(); ++i) settled_state_ = Apply(settled_state_, out.codes[i]);
}

void Encoder::SettleIfFull(EncodedRun& out) {
  if (search_->unsettled() == 2 * kSettleLevels) Settle(kSettleLevels, out);
  if (next_ >= kInputBlock) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }
}

void Encoder::Push(std::int16_t sample, EncodedRun& out) {
  input_.push_back(sample);
  last_sample_ = sample;
  if (input_.size() - next_ > options_.lookahead) {
    AdvanceOne();
    SettleIfFull(out);
  }
}

// Held zeros followed by a sound go to the search as they came, so the codes
// are the same as if none had been held.
void Encoder::FeedHeldZeros(EncodedRun& out) {
  for (; held_zeros_ > 0; --held_zeros_) Push(0, out);
}

void Encoder::Encode(std::span<const std::int16_t> samples, EncodedRun& out) {
  for (const std::int16_t sample : samples) {
    if (sample != 0) {
      if (held_zeros_ > 0) FeedHeldZeros(out);
      zero_run_ = 0;
    } else if (zero_run_ < kSilenceSearched) {
      ++zero_run_;
    } else {
      ++held_zeros_;
      continue;
    }
    Push(sample, out);
  }
}

// Codes for the `count` held zeros (the padding included) after everything
// else is settled: the cheapest way found to an accumulator of exactly 0 (a
// wait, then an approach), then code 8 (a delta of 0), which keeps it there
// whatever the step becomes. False, with nothing written, when none is found.
bool Encoder::FinishInSilence(std::uint64_t count, EncodedRun& out) {
  Approach best;
  std::uint64_t best_wait = 0;
  std::uint64_t best_error = 0;
  ModelState waited = settled_state_;
  std::uint64_t wait_error = 0;
  for (std::uint64_t wait = 0; wait < count && wait <= kSilenceWait; ++wait) {
    if (best.length >= 0 && wait_error >= best_error) break;  // waiting longer only costs more
    Approach approach;
    std::uint8_t path[kSilenceApproach] = {};
    const int limit = static_cast<int>(std::min<std::uint64_t>(count - wait, kSilenceApproach));
    SearchApproach(waited, 0, limit, path, 0, approach);
    if (approach.length >= 0 && (best.length < 0 || wait_error + approach.error < best_error)) {
      best = approach;
      best_wait = wait;
      best_error = wait_error + approach.error;
    }
    waited = Apply(waited, 8);
    const std::int64_t sample = WrittenSample(waited.accumulator);
    wait_error += static_cast<std::uint64_t>(sample * sample);
  }
  if (best.length < 0) return false;
  ModelState state = settled_state_;
  for (std::uint64_t i = 0; i < count; ++i) {
    const bool approaching = i >= best_wait && i < best_wait + static_cast<std::uint64_t>(best.length);
    const std::uint8_t code = approaching ? best.codes[i - best_wait] : 8;
    state = Apply(state, code);
    out.codes.push_back(code);
    out.predicted.push_back(WrittenSample(state.accumulator));
  }
  squared_error_ += best_error;
  return true;
}

void Encoder::Finish(EncodedRun& out) {
  while (next_ < input_.size()) {
    AdvanceOne();
    SettleIfFull(out);
  }
  const bool padded = (run_length_ + held_zeros_) % 2 != 0;
  bool finished = false;
  if (held_zeros_ > 0) {
    Settle(search_->unsettled(), out);
    finished = FinishInSilence(held_zeros_ + (padded ? 1 : 0), out);
    if (!finished) {
      // No short way to 0: the search takes the silence like any other input.
      FeedHeldZeros(out);
    }
  }
  if (!finished) {
    while (next_ < input_.size()) {
      AdvanceOne();
      SettleIfFull(out);
    }
    if (padded) {
      input_.assign(1, last_sample_);
      next_ = 0;
      AdvanceOne();
    }
    Settle(search_->unsettled(), out);
  }
  search_->Restart();
  input_.clear();
  next_ = 0;
  run_length_ = 0;
  zero_run_ = 0;
  held_zeros_ = 0;
  settled_state_ = ModelState{};
}

}  // namespace opx
