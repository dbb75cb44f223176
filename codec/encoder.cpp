#include "codec/encoder.h"

#include <algorithm>
#include <bit>
#include <tuple>

#include "codec/step_table.h"

namespace opx {
namespace {

// Unsettled levels are kept until there are twice this many; then the oldest
// half is settled. The paths alive in a beam share their history within a
// few dozen codes, so settling this far back never cuts a real alternative.
constexpr std::size_t kSettleLevels = 4096;

std::int16_t Clamp16(std::int32_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, -32768, 32767));
}

std::uint64_t SquaredError(std::int16_t sample, std::int16_t target) {
  const std::int64_t difference = std::int64_t{sample} - target;
  return static_cast<std::uint64_t>(difference * difference);
}

bool InBounds(std::int32_t step, std::int32_t accumulator) {
  return step >= kEncoderMinStep && step <= kEncoderMaxStep && accumulator >= -kEncoderAccumulatorLimit &&
         accumulator <= kEncoderAccumulatorLimit;
}

}  // namespace

EncoderOptions OptionsForQuality(int quality) {
  const int level = std::clamp(quality, kMinQuality, kMaxQuality);
  return EncoderOptions{.beam_width = 1u << level};
}

Encoder::Encoder(EncoderOptions options) : width_(std::max<std::uint32_t>(options.beam_width, 1)) {
  StartRun();
}

bool Encoder::Before(const Candidate& a, const Candidate& b) {
  return std::tie(a.cost, a.step, a.accumulator, a.parent, a.code) <
         std::tie(b.cost, b.step, b.accumulator, b.parent, b.code);
}

void Encoder::StartRun() {
  beam_.assign(1, Node{kInitialStep, 0, 0});
  links_.clear();
  level_begin_.clear();
  targets_.clear();
  odd_run_ = false;
}

void Encoder::Encode(std::span<const std::int16_t> samples, EncodedRun& out) {
  for (const std::int16_t sample : samples) {
    Advance(sample);
    if (targets_.size() == 2 * kSettleLevels) Settle(kSettleLevels, out);
  }
}

void Encoder::Finish(EncodedRun& out) {
  if (odd_run_) Advance(last_target_);
  Settle(targets_.size(), out);
  StartRun();
}

void Encoder::Advance(std::int16_t target) {
  level_begin_.push_back(links_.size());
  targets_.push_back(target);
  KeepBest(target);
  odd_run_ = !odd_run_;
  last_target_ = target;
}

// The state moves exactly as the decoder moves it; the bounds keep every sum
// and product far from the 32-bit wrap, so plain signed arithmetic gives the
// decoder's wrapping results.
bool Encoder::Offer(std::uint32_t parent, std::int32_t delta, std::int16_t target, Candidate& out) const {
  const Node& node = beam_[parent];
  const auto code = static_cast<unsigned>(delta + 8);
  const std::int32_t step = NextStep(node.step, code);
  const std::int32_t accumulator = node.accumulator + delta * node.step;
  if (!InBounds(step, accumulator)) return false;
  const std::int16_t sample = Clamp16(accumulator);
  out = Candidate{node.cost + SquaredError(sample, target), step,  accumulator, parent,
                  static_cast<std::uint8_t>(code),          sample};
  return true;
}

// The clamped sample never falls as the delta rises, so a parent's error
// never falls as its deltas move away, either way, from where the
// accumulator crosses the target: each parent offers its codes as two
// sorted runs, below and above that point, and merging them yields the
// parent's codes cheapest first.
bool Encoder::NextOffer(std::uint32_t parent, std::int16_t target, Candidate& out) {
  Runs& runs = runs_[parent];
  Candidate below;
  Candidate above;
  while (runs.below >= -8 && !Offer(parent, runs.below, target, below)) --runs.below;
  while (runs.above <= 7 && !Offer(parent, runs.above, target, above)) ++runs.above;
  const bool has_below = runs.below >= -8;
  const bool has_above = runs.above <= 7;
  if (!has_below && !has_above) return false;
  if (has_below && (!has_above || Before(below, above))) {
    out = below;
    --runs.below;
  } else {
    out = above;
    ++runs.above;
  }
  return true;
}

// Keeps the width_ cheapest distinct states, taking candidates cheapest
// first from a heap that holds each parent's cheapest code not yet taken;
// the first candidate of a state is its cheapest path there. Every tie is
// broken by a total order, so the result is the same on every platform.
void Encoder::KeepBest(std::int16_t target) {
  const auto after = [](const Candidate& a, const Candidate& b) { return Before(b, a); };
  heap_.clear();
  runs_.resize(beam_.size());
  for (std::uint32_t parent = 0; parent < beam_.size(); ++parent) {
    const Node& node = beam_[parent];
    const std::int64_t distance = std::int64_t{target} - node.accumulator;
    std::int64_t crossing = distance / node.step;
    if (distance % node.step != 0 && distance < 0) --crossing;  // floor, not truncation
    runs_[parent].below = static_cast<std::int32_t>(std::clamp<std::int64_t>(crossing, -9, 7));
    runs_[parent].above = static_cast<std::int32_t>(std::clamp<std::int64_t>(crossing + 1, -8, 8));
    Candidate first;
    if (NextOffer(parent, target, first)) heap_.push_back(first);
  }
  std::make_heap(heap_.begin(), heap_.end(), after);

  next_beam_.clear();
  NewClaims(16 * beam_.size());
  while (next_beam_.size() < width_ && !heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), after);
    const Candidate taken = heap_.back();
    heap_.pop_back();
    if (Claim(taken.step, taken.accumulator)) {
      next_beam_.push_back(Node{taken.step, taken.accumulator, taken.cost});
      links_.push_back(Link{taken.parent, taken.code, taken.sample});
    }
    Candidate next;
    if (NextOffer(taken.parent, target, next)) {
      heap_.push_back(next);
      std::push_heap(heap_.begin(), heap_.end(), after);
    }
  }
  beam_.swap(next_beam_);
}

void Encoder::NewClaims(std::size_t most) {
  const std::size_t wanted = std::bit_ceil(2 * most + 1);
  if (claim_stamps_.size() < wanted) {
    claim_stamps_.assign(wanted, 0);
    claim_keys_.assign(wanted, 0);
    claim_stamp_ = 0;
  }
  if (++claim_stamp_ == 0) {
    std::fill(claim_stamps_.begin(), claim_stamps_.end(), 0);
    claim_stamp_ = 1;
  }
}

bool Encoder::Claim(std::int32_t step, std::int32_t accumulator) {
  const std::uint64_t key =
      std::uint64_t{static_cast<std::uint32_t>(step)} << 32 | static_cast<std::uint32_t>(accumulator);
  const std::size_t mask = claim_stamps_.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 32) & mask;;
       slot = (slot + 1) & mask) {
    if (claim_stamps_[slot] != claim_stamp_) {
      claim_stamps_[slot] = claim_stamp_;
      claim_keys_[slot] = key;
      return true;
    }
    if (claim_keys_[slot] == key) return false;
  }
}

void Encoder::Settle(std::size_t count, EncodedRun& out) {
  if (count == 0) return;
  const std::size_t newest = targets_.size() - 1;
  // Every node's ancestor in the last level to settle.
  std::vector<std::uint32_t> ancestor(beam_.size());
  for (std::uint32_t k = 0; k < ancestor.size(); ++k) ancestor[k] = k;
  for (std::size_t level = newest; level >= count; --level) {
    for (auto& index : ancestor) index = links_[level_begin_[level] + index].parent;
  }
  // Nodes off the best node's line would need a history that is no longer
  // there, so they go; beam_ and the newest level shrink in step.
  const std::uint32_t line = ancestor[0];
  std::size_t kept = 0;
  for (std::size_t k = 0; k < beam_.size(); ++k) {
    if (ancestor[k] != line) continue;
    beam_[kept] = beam_[k];
    links_[level_begin_[newest] + kept] = links_[level_begin_[newest] + k];
    ++kept;
  }
  beam_.resize(kept);
  links_.resize(level_begin_[newest] + kept);

  const std::size_t first = out.codes.size();
  out.codes.resize(first + count);
  out.predicted.resize(first + count);
  std::uint64_t error = 0;
  std::uint32_t index = line;
  for (std::size_t level = count; level-- > 0;) {
    const Link& link = links_[level_begin_[level] + index];
    out.codes[first + level] = link.code;
    out.predicted[first + level] = link.sample;
    error += SquaredError(link.sample, targets_[level]);
    index = link.parent;
  }
  settled_error_ += error;
  for (auto& node : beam_) node.cost -= error;  // the settled codes are every node's common past

  const std::size_t dropped = count < targets_.size() ? level_begin_[count] : links_.size();
  links_.erase(links_.begin(), links_.begin() + static_cast<std::ptrdiff_t>(dropped));
  level_begin_.erase(level_begin_.begin(), level_begin_.begin() + static_cast<std::ptrdiff_t>(count));
  for (auto& begin : level_begin_) begin -= dropped;
  targets_.erase(targets_.begin(), targets_.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace opx
