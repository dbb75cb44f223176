#include "codec/encoder_beam.h"

#include <algorithm>
#include <bit>

namespace opx {
namespace {

// The greedy continuation's error counts a quarter: the search itself does
// better than greedy later on, and on the fixed benchmark signals a quarter
// ranks states best (a full weight loses a little on speech and noise).
constexpr int kContinuationShift = 2;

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

// The cheapest move in bounds: the largest code whose accumulator does not
// pass the target or the smallest one that does, whichever has less error;
// of two with the same error, the one to the smaller step, then the one
// below (the greedy choice of NearestMove). Some code is always in bounds.
int CheapestCode(const MoveFan& fan) {
  const std::uint32_t below = fan.in_bounds & fan.at_or_below;
  const std::uint32_t above = fan.in_bounds & ~fan.at_or_below;
  if (above == 0) return 31 - std::countl_zero(below);
  const int above_code = std::countr_zero(above);
  if (below == 0) return above_code;
  const int below_code = 31 - std::countl_zero(below);
  // Steps in bounds fit in 17 bits.
  const auto rank = [&fan](int code) {
    return std::uint64_t{fan.error[code]} << 17 | static_cast<std::uint32_t>(fan.step[code]);
  };
  return rank(below_code) <= rank(above_code) ? below_code : above_code;
}

// The codes of `fan` in bounds whose error is at most `limit`.
std::uint32_t CodesWithin(const MoveFan& fan, std::uint32_t limit) {
  std::uint32_t within = 0;
  for (int code = 0; code < kCodes; ++code)
    within |= static_cast<std::uint32_t>(fan.error[code] <= limit) << code;
  return within & fan.in_bounds;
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
  nodes_continued_ = false;
  links_.clear();
  level_begin_.clear();
  targets_.clear();
}

// A state's promise is never below its cost, and its continuation depends
// on the state alone. The cheapest moves of the nodes give up to `width`
// distinct states, whose promises bound that of the least promising state
// kept: no move that costs more can reach a kept state, and no state whose
// promise passes the bound is kept, so only the moves within it are looked
// at. The cheapest move of a node is the first of the node's own
// continuation, so its continuation is mostly known already.
void BeamSearch::Advance(std::int16_t target, std::span<const std::int16_t> ahead) {
  level_begin_.push_back(links_.size());
  targets_.push_back(target);

  const std::size_t nodes = node_step_.size();
  fans_.resize(nodes);
  kernels_->expand({node_step_.data(), node_accumulator_.data()}, nodes, target, fans_.data());

  NewStates(kCodes * nodes);
  cheapest_code_.resize(nodes);
  for (std::uint32_t parent = 0; parent < nodes; ++parent) {
    const int code = CheapestCode(fans_[parent]);
    cheapest_code_[parent] = static_cast<std::uint8_t>(code);
    Offer(Candidate{node_cost_[parent] + fans_[parent].error[code], PathOf(fans_[parent], parent, code)}, {});
  }
  ContinueCheapest(ahead);
  std::uint64_t bound = UINT64_MAX;
  if (contenders_.size() == width_) {
    bound = 0;
    for (std::size_t i = 0; i < contenders_.size(); ++i) bound = std::max(bound, PromiseOf(i));
  }
  ContinueOthers(bound, ahead);

  ranked_.clear();
  for (std::size_t i = 0; i < contenders_.size(); ++i) {
    ranked_.push_back(Ranked{PromiseOf(i), contenders_[i], static_cast<std::uint32_t>(i)});
  }
  const auto kept = ranked_.begin() + std::min<std::ptrdiff_t>(width_, std::ssize(ranked_));
  std::partial_sort(ranked_.begin(), kept, ranked_.end(), MorePromising);
  node_step_.clear();
  node_accumulator_.clear();
  node_cost_.clear();
  node_continuation_.clear();
  node_end_step_.clear();
  node_end_accumulator_.clear();
  for (auto ranked = ranked_.begin(); ranked != kept; ++ranked) {
    const std::uint64_t path = ranked->candidate.path;
    const std::uint32_t parent = ParentOf(path);
    const int code = CodeOf(path);
    const Continued& continued = contender_continued_[ranked->contender];
    node_step_.push_back(StepOf(path));
    node_accumulator_.push_back(AccumulatorOf(path));
    node_cost_.push_back(ranked->candidate.cost);
    node_continuation_.push_back(continued.error);
    node_end_step_.push_back(continued.end_step);
    node_end_accumulator_.push_back(continued.end_accumulator);
    links_.push_back(
        Link{parent, static_cast<std::uint8_t>(code), static_cast<std::int16_t>(fans_[parent].sample[code])});
  }
  continued_ahead_.assign(ahead.begin(), ahead.end());
  nodes_continued_ = true;
}

bool BeamSearch::CarriesOn(std::int16_t target, std::span<const std::int16_t> ahead) const {
  const std::size_t before = continued_ahead_.size();
  return nodes_continued_ && before > 0 && continued_ahead_[0] == target && ahead.size() + 1 >= before &&
         std::equal(continued_ahead_.begin() + 1, continued_ahead_.end(), ahead.begin());
}

void BeamSearch::ContinueCheapest(std::span<const std::int16_t> ahead) {
  const std::size_t count = contenders_.size();
  const std::size_t nodes = node_step_.size();
  waiting_error_.resize(std::max(count, nodes));
  waiting_end_step_.resize(waiting_error_.size());
  waiting_end_accumulator_.resize(waiting_error_.size());
  const EndColumns ends{waiting_end_step_.data(), waiting_end_accumulator_.data()};
  if (CarriesOn(targets_.back(), ahead)) {
    // A node's continuation less its first move, which is the node's
    // cheapest move, and carried on over the targets new to this window.
    const std::size_t known = continued_ahead_.size() - 1;
    kernels_->continuation({node_end_step_.data(), node_end_accumulator_.data()}, nodes, ahead.data() + known,
                           ahead.size() - known, waiting_error_.data(), ends);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t parent = ParentOf(contenders_[i].path);
      contender_continued_[i] = Continued{
          node_continuation_[parent] - fans_[parent].error[cheapest_code_[parent]] + waiting_error_[parent],
          waiting_end_step_[parent], waiting_end_accumulator_[parent]};
    }
    return;
  }
  waiting_step_.clear();
  waiting_accumulator_.clear();
  for (const Candidate& candidate : contenders_) {
    waiting_step_.push_back(StepOf(candidate.path));
    waiting_accumulator_.push_back(AccumulatorOf(candidate.path));
  }
  kernels_->continuation({waiting_step_.data(), waiting_accumulator_.data()}, count, ahead.data(),
                         ahead.size(), waiting_error_.data(), ends);
  for (std::size_t i = 0; i < count; ++i) {
    contender_continued_[i] = Continued{waiting_error_[i], waiting_end_step_[i], waiting_end_accumulator_[i]};
  }
}

void BeamSearch::ContinueOthers(std::uint64_t bound, std::span<const std::int16_t> ahead) {
  waiting_.clear();
  waiting_step_.clear();
  waiting_accumulator_.clear();
  for (std::uint32_t parent = 0; parent < node_step_.size(); ++parent) {
    if (node_cost_[parent] > bound) continue;
    const MoveFan& fan = fans_[parent];
    const std::uint64_t room = bound - node_cost_[parent];
    const std::uint32_t limit = room > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(room);
    for (std::uint32_t codes = CodesWithin(fan, limit) & ~(1u << cheapest_code_[parent]); codes != 0;
         codes &= codes - 1) {
      const int code = std::countr_zero(codes);
      waiting_.push_back(Candidate{node_cost_[parent] + fan.error[code], PathOf(fan, parent, code)});
      waiting_step_.push_back(fan.step[code]);
      waiting_accumulator_.push_back(fan.accumulator[code]);
    }
  }
  const std::size_t count = waiting_.size();
  if (count == 0) return;
  waiting_error_.resize(count);
  waiting_end_step_.resize(count);
  waiting_end_accumulator_.resize(count);
  kernels_->continuation({waiting_step_.data(), waiting_accumulator_.data()}, count, ahead.data(),
                         ahead.size(), waiting_error_.data(),
                         {waiting_end_step_.data(), waiting_end_accumulator_.data()});
  for (std::size_t i = 0; i < count; ++i) {
    if (waiting_[i].cost + (waiting_error_[i] >> kContinuationShift) > bound) continue;
    Offer(waiting_[i], Continued{waiting_error_[i], waiting_end_step_[i], waiting_end_accumulator_[i]});
  }
}

std::uint64_t BeamSearch::PromiseOf(std::size_t contender) const {
  return contenders_[contender].cost + (contender_continued_[contender].error >> kContinuationShift);
}

void BeamSearch::NewStates(std::size_t most) {
  contenders_.clear();
  contender_continued_.clear();
  // Open addressing at most half full keeps a probe run short, and a power of
  // two lets a mask stand for the modulo; the + 1 keeps the table larger than
  // 2 * most, so a slot always stays free and every probe loop ends.
  const std::size_t wanted = std::bit_ceil(2 * most + 1);
  if (state_stamps_.size() < wanted) {
    state_stamps_.assign(wanted, 0);
    state_keys_.assign(wanted, 0);
    state_contender_.assign(wanted, 0);
    state_stamp_ = 0;
  }
  if (++state_stamp_ == 0) {
    std::fill(state_stamps_.begin(), state_stamps_.end(), 0);
    state_stamp_ = 1;
  }
}

void BeamSearch::Offer(const Candidate& candidate, const Continued& continued) {
  const std::uint64_t state_key = candidate.path >> kStateShift;
  const std::size_t mask = state_stamps_.size() - 1;
  // Fibonacci hashing: the multiplier, 2^64 over the golden ratio made odd,
  // spreads keys that differ only in their low bits (neighbouring
  // accumulators) over the product's bits from 32 up, where the slot is read.
  for (std::size_t slot = static_cast<std::size_t>((state_key * 0x9E3779B97F4A7C15u) >> 32) & mask;;
       slot = (slot + 1) & mask) {
    if (state_stamps_[slot] != state_stamp_) {
      state_stamps_[slot] = state_stamp_;
      state_keys_[slot] = state_key;
      state_contender_[slot] = static_cast<std::uint32_t>(contenders_.size());
      contenders_.push_back(candidate);
      contender_continued_.push_back(continued);
      return;
    }
    if (state_keys_[slot] == state_key) {
      Candidate& known = contenders_[state_contender_[slot]];
      if (CheaperPath(candidate, known)) known = candidate;
      return;
    }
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
    node_continuation_[kept] = node_continuation_[k];
    node_end_step_[kept] = node_end_step_[k];
    node_end_accumulator_[kept] = node_end_accumulator_[k];
    links_[level_begin_[newest] + kept] = links_[level_begin_[newest] + k];
    ++kept;
  }
  node_step_.resize(kept);
  node_accumulator_.resize(kept);
  node_cost_.resize(kept);
  node_continuation_.resize(kept);
  node_end_step_.resize(kept);
  node_end_accumulator_.resize(kept);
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
