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
// the table of offered states.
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
  // Without branches, which the data would make a coin toss: a side with no
  // code in bounds gets a code that is never chosen.
  const int below_code = 31 - std::countl_zero(below | 1u);
  const int above_code = std::countr_zero(above | 1u << (kCodes - 1));
  // Steps in bounds fit in 17 bits.
  const auto rank = [&fan](int code) {
    return std::uint64_t{fan.error[code]} << 17 | static_cast<std::uint32_t>(fan.step[code]);
  };
  const std::uint64_t below_rank = below != 0 ? rank(below_code) : UINT64_MAX;
  const std::uint64_t above_rank = above != 0 ? rank(above_code) : UINT64_MAX;
  return below_rank <= above_rank ? below_code : above_code;
}

// Of the codes in `codes` (not 0), the one CheapestCode would take: the least
// error, then the smaller step, then the lower code.
int CheapestOf(const MoveFan& fan, std::uint32_t codes) {
  int cheapest = std::countr_zero(codes);
  for (codes &= codes - 1; codes != 0; codes &= codes - 1) {
    const int code = std::countr_zero(codes);
    if (fan.error[code] < fan.error[cheapest] ||
        (fan.error[code] == fan.error[cheapest] && fan.step[code] < fan.step[cheapest])) {
      cheapest = code;
    }
  }
  return cheapest;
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

// Inlined, so that the entry is built where it is stored.
[[gnu::always_inline]] inline void BeamSearch::Offer(const Ranked& ranked) {
  if (narrow()) {
    OfferToList(ranked);
  } else {
    OfferToTable(ranked);
  }
}

// Each field is stored apart: a copy of the whole entry would read what was
// just written in pieces, which the processor cannot hand on from its store
// buffer and so waits for.
[[gnu::always_inline]] inline void BeamSearch::OfferToList(const Ranked& ranked) {
  if (listed_ == width_ && !MorePromising(ranked, list_[listed_ - 1])) return;
  const std::uint64_t state_key = ranked.candidate.path >> kStateShift;
  // The entry given up for the new one: that of its state, if listed by a
  // less promising path; else a new one, or the least promising when full.
  std::size_t free = listed_;
  for (std::size_t i = 0; i < listed_; ++i) {
    if (list_[i].candidate.path >> kStateShift != state_key) continue;
    if (!MorePromising(ranked, list_[i])) return;
    free = i;
    break;
  }
  if (free == listed_) {
    if (listed_ < width_) ++listed_;
    free = listed_ - 1;
  }
  std::size_t place = free;
  for (; place > 0 && MorePromising(ranked, list_[place - 1]); --place) list_[place] = list_[place - 1];
  list_[place].promise = ranked.promise;
  list_[place].candidate.cost = ranked.candidate.cost;
  list_[place].candidate.path = ranked.candidate.path;
  list_[place].waiting = ranked.waiting;
}

void BeamSearch::OfferToTable(const Ranked& ranked) {
  const std::uint64_t state_key = ranked.candidate.path >> kStateShift;
  const std::size_t mask = state_stamps_.size() - 1;
  // Fibonacci hashing: the multiplier, 2^64 over the golden ratio made odd,
  // spreads keys that differ only in their low bits (neighbouring
  // accumulators) over the product's bits from 32 up, where the slot is read.
  for (std::size_t slot = static_cast<std::size_t>((state_key * 0x9E3779B97F4A7C15u) >> 32) & mask;;
       slot = (slot + 1) & mask) {
    if (state_stamps_[slot] != state_stamp_) {
      state_stamps_[slot] = state_stamp_;
      state_keys_[slot] = state_key;
      state_entry_[slot] = static_cast<std::uint32_t>(best_.size());
      best_.push_back(ranked);
      return;
    }
    if (state_keys_[slot] == state_key) {
      Ranked& known = best_[state_entry_[slot]];
      if (MorePromising(ranked, known)) known = ranked;
      return;
    }
  }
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
  ContinueCheapest(ahead);
  OfferWaiting(0, UINT64_MAX);
  // Cheapest moves that meet give fewer states than the width, and no bound:
  // the nodes' next cheapest moves make up the number.
  while (StatesOffered() < width_) {
    const std::size_t first = waiting_count_;
    if (!ContinueNextCheapest(ahead)) break;
    OfferWaiting(first, UINT64_MAX);
  }
  const std::uint64_t bound = Bound();
  const std::size_t first_other = waiting_count_;
  ContinueOthers(bound, ahead);
  OfferWaiting(first_other, bound);
  KeepBest();

  const std::span<const Ranked> best = narrow() ? std::span<const Ranked>(list_.data(), listed_) : best_;
  const std::size_t kept = best.size();
  ResizeNodes(kept);
  const std::size_t first_link = links_.size();
  links_.resize(first_link + kept);
  for (std::size_t k = 0; k < kept; ++k) {
    const Ranked& ranked = best[k];
    const std::uint64_t path = ranked.candidate.path;
    const std::uint32_t parent = ParentOf(path);
    const int code = CodeOf(path);
    node_step_[k] = StepOf(path);
    node_accumulator_[k] = AccumulatorOf(path);
    node_cost_[k] = ranked.candidate.cost;
    node_continuation_[k] = waiting_error_[ranked.waiting];
    node_end_step_[k] = waiting_end_step_[ranked.waiting];
    node_end_accumulator_[k] = waiting_end_accumulator_[ranked.waiting];
    links_[first_link + k] =
        Link{parent, static_cast<std::uint8_t>(code), static_cast<std::int16_t>(fans_[parent].sample[code])};
  }
  continued_ahead_.assign(ahead.begin(), ahead.end());
  nodes_continued_ = true;
}

// A full list's own test of the least promising entry is made here first,
// on the promise alone: most moves fail it, and building their entries
// costs more than the test.
void BeamSearch::OfferWaiting(std::size_t first, std::uint64_t bound) {
  for (std::size_t i = first; i < waiting_count_; ++i) {
    const std::uint64_t promise = waiting_[i].cost + (waiting_error_[i] >> kContinuationShift);
    if (promise > bound || (narrow() && listed_ == width_ && promise > list_[listed_ - 1].promise)) continue;
    Offer(Ranked{promise, waiting_[i], static_cast<std::uint32_t>(i)});
  }
}

[[gnu::always_inline]] inline void BeamSearch::Wait(std::size_t index, std::uint32_t parent, int code) {
  const MoveFan& fan = fans_[parent];
  offered_codes_[parent] |= 1u << code;
  waiting_[index] = Candidate{node_cost_[parent] + fan.error[code], PathOf(fan, parent, code)};
  waiting_step_[index] = fan.step[code];
  waiting_accumulator_[index] = fan.accumulator[code];
}

bool BeamSearch::CarriesOn(std::int16_t target, std::span<const std::int16_t> ahead) const {
  const std::size_t before = continued_ahead_.size();
  return nodes_continued_ && before > 0 && continued_ahead_[0] == target && ahead.size() + 1 >= before &&
         std::equal(continued_ahead_.begin() + 1, continued_ahead_.end(), ahead.begin());
}

void BeamSearch::ContinueCheapest(std::span<const std::int16_t> ahead) {
  const std::size_t nodes = node_step_.size();
  waiting_count_ = nodes;
  if (waiting_.size() < kCodes * nodes) {  // only ever grown: the entries in use are written first
    const std::size_t size = kCodes * nodes;
    waiting_.resize(size);
    waiting_step_.resize(size);
    waiting_accumulator_.resize(size);
    waiting_error_.resize(size);
    waiting_end_step_.resize(size);
    waiting_end_accumulator_.resize(size);
  }
  offered_codes_.assign(nodes, 0);
  for (std::uint32_t parent = 0; parent < nodes; ++parent) Wait(parent, parent, CheapestCode(fans_[parent]));
  if (!CarriesOn(targets_.back(), ahead)) {
    ContinueWaiting(0, ahead);
    return;
  }
  // A node's continuation less its first move, which is the node's cheapest
  // move, and carried on over the targets new to this window.
  const std::size_t known = continued_ahead_.size() - 1;
  Continue({node_end_step_.data(), node_end_accumulator_.data()}, nodes, ahead.subspan(known),
           waiting_error_.data(), {waiting_end_step_.data(), waiting_end_accumulator_.data()});
  for (std::uint32_t parent = 0; parent < nodes; ++parent) {
    waiting_error_[parent] += node_continuation_[parent] - fans_[parent].error[CodeOf(waiting_[parent].path)];
  }
}

bool BeamSearch::ContinueNextCheapest(std::span<const std::int16_t> ahead) {
  const std::size_t first = waiting_count_;
  for (std::uint32_t parent = 0; parent < node_step_.size(); ++parent) {
    const std::uint32_t left = fans_[parent].in_bounds & ~offered_codes_[parent];
    if (left != 0) Wait(waiting_count_++, parent, CheapestOf(fans_[parent], left));
  }
  ContinueWaiting(first, ahead);
  return waiting_count_ > first;
}

void BeamSearch::ContinueOthers(std::uint64_t bound, std::span<const std::int16_t> ahead) {
  const std::size_t nodes = node_step_.size();
  error_limits_.resize(nodes);
  codes_within_.resize(nodes);
  for (std::size_t parent = 0; parent < nodes; ++parent) {
    // A node that costs more than the bound has no move within it, and UINT32_MAX stands for room
    // above every error.
    const std::uint64_t room = node_cost_[parent] > bound ? 0 : bound - node_cost_[parent];
    error_limits_[parent] = room > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(room);
  }
  kernels_->codes_within(fans_.data(), nodes, error_limits_.data(), codes_within_.data());
  const std::size_t first = waiting_count_;
  for (std::uint32_t parent = 0; parent < nodes; ++parent) {
    if (node_cost_[parent] > bound) continue;
    for (std::uint32_t codes = codes_within_[parent] & fans_[parent].in_bounds & ~offered_codes_[parent];
         codes != 0; codes &= codes - 1) {
      Wait(waiting_count_++, parent, std::countr_zero(codes));
    }
  }
  ContinueWaiting(first, ahead);
}

void BeamSearch::ContinueWaiting(std::size_t first, std::span<const std::int16_t> ahead) {
  if (waiting_count_ == first) return;
  Continue({waiting_step_.data() + first, waiting_accumulator_.data() + first}, waiting_count_ - first, ahead,
           waiting_error_.data() + first,
           {waiting_end_step_.data() + first, waiting_end_accumulator_.data() + first});
}

// Without targets (no lookahead, or the last sample of a run) there is
// nothing to continue, and a kernel call would cost more than the answer.
void BeamSearch::Continue(StateColumns states, std::size_t count, std::span<const std::int16_t> targets,
                          std::uint64_t* errors, EndColumns ends) const {
  if (targets.empty()) {
    std::fill(errors, errors + count, 0);
    std::copy(states.step, states.step + count, ends.step);
    std::copy(states.accumulator, states.accumulator + count, ends.accumulator);
    return;
  }
  kernels_->continuation(states, count, targets.data(), targets.size(), errors, ends);
}

std::uint64_t BeamSearch::Bound() const {
  if (StatesOffered() < width_) return UINT64_MAX;
  if (narrow()) return list_[listed_ - 1].promise;
  std::uint64_t bound = 0;
  for (const Ranked& ranked : best_) bound = std::max(bound, ranked.promise);
  return bound;
}

// The node columns go together: one count for all of them.
void BeamSearch::ResizeNodes(std::size_t count) {
  node_step_.resize(count);
  node_accumulator_.resize(count);
  node_cost_.resize(count);
  node_continuation_.resize(count);
  node_end_step_.resize(count);
  node_end_accumulator_.resize(count);
}

void BeamSearch::KeepBest() {
  if (narrow()) return;
  const auto kept = best_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(width_, best_.size()));
  std::partial_sort(best_.begin(), kept, best_.end(), MorePromising);
  best_.erase(kept, best_.end());
}

void BeamSearch::NewStates(std::size_t most) {
  listed_ = 0;
  best_.clear();
  if (narrow()) return;
  // Open addressing at most half full keeps a probe run short, and a power of
  // two lets a mask stand for the modulo; the + 1 keeps the table larger than
  // 2 * most, so a slot always stays free and every probe loop ends.
  const std::size_t wanted = std::bit_ceil(2 * most + 1);
  if (state_stamps_.size() < wanted) {
    state_stamps_.assign(wanted, 0);
    state_keys_.assign(wanted, 0);
    state_entry_.assign(wanted, 0);
    state_stamp_ = 0;
  }
  if (++state_stamp_ == 0) {
    std::fill(state_stamps_.begin(), state_stamps_.end(), 0);
    state_stamp_ = 1;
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
  ResizeNodes(kept);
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
