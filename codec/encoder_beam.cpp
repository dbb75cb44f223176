#include "codec/encoder_beam.h"

#include <algorithm>
#include <bit>

namespace opx {
namespace {

// The greedy continuation's error counts a quarter: the search itself does
// better than greedy later on, and on the fixed benchmark signals a quarter
// ranks states best (a full weight loses a little on speech and noise).
constexpr int kContinuationShift = 2;

// Claimed candidates wait for their continuations in batches of this many,
// which the vector kernels compute side by side.
constexpr std::size_t kRankBatch = 16;

// The fields of Candidate::path. The state is its top 39 bits, its key in
// the table of claimed states.
constexpr int kParentShift = 4;
constexpr int kStateShift = 21;
constexpr int kStepShift = 43;
constexpr std::uint64_t kParentMask = (std::uint64_t{1} << 17) - 1;
constexpr std::uint64_t kAccumulatorMask = (std::uint64_t{1} << 22) - 1;

std::uint64_t PathOf(const MoveFan& fan, std::uint32_t parent, int code) {
  return std::uint64_t{static_cast<std::uint32_t>(fan.step[code])} << kStepShift |
         std::uint64_t{static_cast<std::uint32_t>(fan.accumulator[code] + kEncoderAccumulatorLimit)}
             << kStateShift |
         std::uint64_t{parent} << kParentShift | static_cast<std::uint32_t>(code);
}
std::uint32_t ParentOf(std::uint64_t path) {
  return static_cast<std::uint32_t>(path >> kParentShift & kParentMask);
}
int CodeOf(std::uint64_t path) { return static_cast<int>(path & 15); }
std::int32_t StepOf(std::uint64_t path) { return static_cast<std::int32_t>(path >> kStepShift); }
std::int32_t AccumulatorOf(std::uint64_t path) {
  return static_cast<std::int32_t>(path >> kStateShift & kAccumulatorMask) - kEncoderAccumulatorLimit;
}

std::uint64_t SquaredError(std::int16_t sample, std::int16_t target) {
  const std::int64_t difference = std::int64_t{sample} - target;
  return static_cast<std::uint64_t>(difference * difference);
}

const SearchKernels* KernelsFor(SearchInstructions instructions) {
  const SearchKernels* kernels = FindSearchKernels(instructions);
  return kernels != nullptr ? kernels : FindSearchKernels(SearchInstructions::kPortable);
}

}  // namespace

BeamSearch::BeamSearch(std::uint32_t width, SearchInstructions instructions)
    : kernels_(KernelsFor(instructions)), width_(std::clamp<std::uint32_t>(width, 1, kMaxWidth)) {
  Restart();
}

void BeamSearch::Restart() {
  const ModelState reset;
  node_step_.assign(1, reset.step);
  node_accumulator_.assign(1, reset.accumulator);
  node_cost_.assign(1, 0);
  links_.clear();
  level_begin_.clear();
  targets_.clear();
}

BeamSearch::FanWalk::FanWalk(const MoveFan& fan) : fan_(&fan) {
  // The last code at or below the target and the first above it.
  below_ = std::countr_one(fan.at_or_below) - 1;
  above_ = below_ + 1;
  FindBelow();
  FindAbove();
}

int BeamSearch::FanWalk::Next() {
  int code = -1;
  if (BelowFirst()) {
    code = below_--;
    FindBelow();
  } else if (above_ < kCodes) {
    code = above_++;
    FindAbove();
  }
  return code;
}

bool BeamSearch::FanWalk::BelowFirst() const {
  if (below_ < 0) return false;
  if (above_ == kCodes) return true;
  // Steps in bounds fit in 17 bits; of two moves with the same error and
  // step, the one below has the smaller accumulator.
  const MoveFan& fan = *fan_;
  return (std::uint64_t{fan.error[below_]} << 17 | static_cast<std::uint32_t>(fan.step[below_])) <=
         (std::uint64_t{fan.error[above_]} << 17 | static_cast<std::uint32_t>(fan.step[above_]));
}

void BeamSearch::FanWalk::FindBelow() {
  const std::uint32_t open = below_ < 0 ? 0 : fan_->in_bounds & ((2u << below_) - 1);
  below_ = 31 - std::countl_zero(open);  // -1 when none is left
}

void BeamSearch::FanWalk::FindAbove() {
  const std::uint32_t open = above_ >= kCodes ? 0 : fan_->in_bounds >> above_ << above_;
  above_ = open == 0 ? kCodes : std::countr_zero(open);
}

void BeamSearch::Offer(std::uint32_t parent) {
  const int code = walks_[parent].Next();
  if (code < 0) return;
  offers_.push_back(
      Candidate{node_cost_[parent] + fans_[parent].error[code], PathOf(fans_[parent], parent, code)});
  std::push_heap(offers_.begin(), offers_.end(),
                 [](const Candidate& a, const Candidate& b) { return CheaperPath(b, a); });
}

// Candidates are taken cheapest first, from a heap that holds each node's
// cheapest move not yet taken, so the first candidate of a state is its
// cheapest path there. A candidate's promise is never below its cost, so
// once the cost of the next one passes the promise of the least promising
// state kept, no further candidate can displace any. The candidates wait in
// batches for their continuations; the states kept meanwhile are those of
// the batches before, whose least promising one is at least as promising as
// the latest one, so the search may look at a few more candidates than it
// needs to, never at fewer.
void BeamSearch::Advance(std::int16_t target, std::span<const std::int16_t> ahead) {
  const auto dearer = [](const Candidate& a, const Candidate& b) { return CheaperPath(b, a); };
  level_begin_.push_back(links_.size());
  targets_.push_back(target);

  const std::size_t nodes = node_step_.size();
  fans_.resize(nodes);
  kernels_->expand({node_step_.data(), node_accumulator_.data()}, nodes, target, fans_.data());
  walks_.resize(nodes);
  offers_.clear();
  for (std::uint32_t parent = 0; parent < nodes; ++parent) {
    walks_[parent] = FanWalk(fans_[parent]);
    Offer(parent);
  }

  kept_.clear();
  pending_.clear();
  NewClaims(kCodes * nodes);
  while (!offers_.empty()) {
    std::pop_heap(offers_.begin(), offers_.end(), dearer);
    const Candidate taken = offers_.back();
    offers_.pop_back();
    if (kept_.size() == width_ && taken.cost > kept_.front().promise) break;
    Offer(ParentOf(taken.path));
    if (!Claim(taken.path >> kStateShift)) continue;
    pending_.push_back(taken);
    if (pending_.size() == kRankBatch || kept_.size() + pending_.size() == width_) RankPending(ahead);
  }
  RankPending(ahead);

  std::sort(kept_.begin(), kept_.end(), MorePromising);
  node_step_.clear();
  node_accumulator_.clear();
  node_cost_.clear();
  for (const Ranked& ranked : kept_) {
    const std::uint64_t path = ranked.candidate.path;
    const std::uint32_t parent = ParentOf(path);
    const int code = CodeOf(path);
    node_step_.push_back(StepOf(path));
    node_accumulator_.push_back(AccumulatorOf(path));
    node_cost_.push_back(ranked.candidate.cost);
    links_.push_back(
        Link{parent, static_cast<std::uint8_t>(code), static_cast<std::int16_t>(fans_[parent].sample[code])});
  }
}

void BeamSearch::RankPending(std::span<const std::int16_t> ahead) {
  const std::size_t count = pending_.size();
  if (pending_step_.size() < count) {  // only ever grown: a resize would clear the new entries every time
    pending_step_.resize(count);
    pending_accumulator_.resize(count);
    pending_continuation_.resize(count);
  }
  for (std::size_t i = 0; i < count; ++i) {
    pending_step_[i] = StepOf(pending_[i].path);
    pending_accumulator_[i] = AccumulatorOf(pending_[i].path);
  }
  kernels_->continuation({pending_step_.data(), pending_accumulator_.data()}, count, ahead.data(),
                         ahead.size(), pending_continuation_.data());
  for (std::size_t i = 0; i < count; ++i) {
    const Ranked ranked{pending_[i].cost + (pending_continuation_[i] >> kContinuationShift), pending_[i]};
    if (kept_.size() < width_) {
      kept_.push_back(ranked);
      std::push_heap(kept_.begin(), kept_.end(), MorePromising);  // the least promising on top
    } else if (MorePromising(ranked, kept_.front())) {
      std::pop_heap(kept_.begin(), kept_.end(), MorePromising);
      kept_.back() = ranked;
      std::push_heap(kept_.begin(), kept_.end(), MorePromising);
    }
  }
  pending_.clear();
}

void BeamSearch::NewClaims(std::size_t most) {
  // Open addressing at most half full keeps a probe run short, and a power of
  // two lets a mask stand for the modulo; the + 1 keeps the table larger than
  // 2 * most, so a slot always stays free and every probe loop ends.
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

bool BeamSearch::Claim(std::uint64_t state_key) {
  const std::size_t mask = claim_stamps_.size() - 1;
  // Fibonacci hashing: the multiplier, 2^64 over the golden ratio made odd,
  // spreads keys that differ only in their low bits (neighbouring
  // accumulators) over the product's bits from 32 up, where the slot is read.
  for (std::size_t slot = static_cast<std::size_t>((state_key * 0x9E3779B97F4A7C15u) >> 32) & mask;;
       slot = (slot + 1) & mask) {
    if (claim_stamps_[slot] != claim_stamp_) {
      claim_stamps_[slot] = claim_stamp_;
      claim_keys_[slot] = state_key;
      return true;
    }
    if (claim_keys_[slot] == state_key) return false;
  }
}

std::uint64_t BeamSearch::Settle(std::size_t count, EncodedRun& out) {
  if (count == 0) return 0;
  const std::size_t newest = targets_.size() - 1;
  // Every node's ancestor in the last level to settle.
  std::vector<std::uint32_t> ancestor(node_step_.size());
  for (std::uint32_t k = 0; k < ancestor.size(); ++k) ancestor[k] = k;
  for (std::size_t level = newest; level >= count; --level) {
    for (auto& index : ancestor) index = links_[level_begin_[level] + index].parent;
  }
  // Nodes off the best node's line would need a history that is about to go,
  // so they go too; the nodes and the newest level shrink in step.
  const std::uint32_t line = ancestor[0];
  std::size_t kept = 0;
  for (std::size_t k = 0; k < node_step_.size(); ++k) {
    if (ancestor[k] != line) continue;
    node_step_[kept] = node_step_[k];
    node_accumulator_[kept] = node_accumulator_[k];
    node_cost_[kept] = node_cost_[k];
    links_[level_begin_[newest] + kept] = links_[level_begin_[newest] + k];
    ++kept;
  }
  node_step_.resize(kept);
  node_accumulator_.resize(kept);
  node_cost_.resize(kept);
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
  for (auto& cost : node_cost_) cost -= error;  // the settled codes are every node's common past

  const std::size_t dropped = count < targets_.size() ? level_begin_[count] : links_.size();
  links_.erase(links_.begin(), links_.begin() + static_cast<std::ptrdiff_t>(dropped));
  level_begin_.erase(level_begin_.begin(), level_begin_.begin() + static_cast<std::ptrdiff_t>(count));
  for (auto& begin : level_begin_) begin -= dropped;
  targets_.erase(targets_.begin(), targets_.begin() + static_cast<std::ptrdiff_t>(count));
  return error;
}

}  // namespace opx
