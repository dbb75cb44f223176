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
  nodes_.Resize(1);
  nodes_.step[0] = reset.step;
  nodes_.accumulator[0] = reset.accumulator;
  nodes_.cost[0] = 0;
  have_node_continuations_ = false;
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
  list_[place].move = ranked.move;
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

  const std::size_t nodes = nodes_.size();
  node_moves_.resize(nodes);
  kernels_->expand(nodes_.States(0), nodes, target, node_moves_.data());

  ClearOfferedStates(kCodes * nodes);
  AddCheapestMoves(ahead);
  OfferMoves(0, UINT64_MAX);
  // Cheapest moves that meet give fewer states than the width, and no bound:
  // the nodes' next cheapest moves make up the number.
  while (StatesOffered() < width_) {
    const std::size_t first = move_count_;
    if (!AddNextCheapestMoves(ahead)) break;
    OfferMoves(first, UINT64_MAX);
  }
  const std::uint64_t bound = PromiseBound();
  const std::size_t first_within = move_count_;
  AddMovesWithinBound(bound, ahead);
  OfferMoves(first_within, bound);
  KeepBest();

  // The moves kept are the next level's nodes.
  const std::span<const Ranked> best = narrow() ? std::span<const Ranked>(list_.data(), listed_) : best_;
  const std::size_t kept = best.size();
  nodes_.Resize(kept);
  const std::size_t first_link = links_.size();
  links_.resize(first_link + kept);
  for (std::size_t k = 0; k < kept; ++k) {
    const std::uint32_t move = best[k].move;
    nodes_.Copy(moves_, move, k);
    const std::uint32_t parent = ParentOf(moves_.path[move]);
    const int code = CodeOf(moves_.path[move]);
    links_[first_link + k] = Link{parent, static_cast<std::uint8_t>(code),
                                  static_cast<std::int16_t>(node_moves_[parent].sample[code])};
  }
  node_continuation_targets_.assign(ahead.begin(), ahead.end());
  have_node_continuations_ = true;
}

// A full list's own test of the least promising entry is made here first,
// on the promise alone: most moves fail it, and building their entries
// costs more than the test.
void BeamSearch::OfferMoves(std::size_t first, std::uint64_t bound) {
  for (std::size_t i = first; i < move_count_; ++i) {
    const std::uint64_t promise = moves_.cost[i] + (moves_.continuation[i] >> kContinuationShift);
    if (promise > bound || (narrow() && listed_ == width_ && promise > list_[listed_ - 1].promise)) continue;
    Offer(Ranked{promise, Candidate{moves_.cost[i], moves_.path[i]}, static_cast<std::uint32_t>(i)});
  }
}

[[gnu::always_inline]] inline void BeamSearch::AddMove(std::uint32_t parent, int code) {
  const MoveFan& fan = node_moves_[parent];
  const std::size_t index = move_count_++;
  added_codes_[parent] |= 1u << code;
  moves_.cost[index] = nodes_.cost[parent] + fan.error[code];
  moves_.path[index] = PathOf(fan, parent, code);
  moves_.step[index] = fan.step[code];
  moves_.accumulator[index] = fan.accumulator[code];
}

bool BeamSearch::CanCarryOnNodeContinuations(std::int16_t target, std::span<const std::int16_t> ahead) const {
  const std::vector<std::int16_t>& before = node_continuation_targets_;
  return have_node_continuations_ && !before.empty() && before[0] == target &&
         ahead.size() + 1 >= before.size() && std::equal(before.begin() + 1, before.end(), ahead.begin());
}

void BeamSearch::AddCheapestMoves(std::span<const std::int16_t> ahead) {
  const std::size_t nodes = nodes_.size();
  move_count_ = 0;
  if (moves_.size() < kCodes * nodes) moves_.Resize(kCodes * nodes);
  added_codes_.assign(nodes, 0);
  for (std::uint32_t parent = 0; parent < nodes; ++parent) AddMove(parent, CheapestCode(node_moves_[parent]));
  if (!CanCarryOnNodeContinuations(targets_.back(), ahead)) {
    ContinueMoves(0, ahead);
    return;
  }
  // A node's continuation less its first move, which is the node's cheapest
  // move, and carried on over the targets new to this window.
  const std::size_t known = node_continuation_targets_.size() - 1;
  GreedyContinuations(nodes_.Ends(0), nodes, ahead.subspan(known), moves_.continuation.data(),
                      moves_.EndsToWrite(0));
  for (std::uint32_t parent = 0; parent < nodes; ++parent) {
    moves_.continuation[parent] +=
        nodes_.continuation[parent] - node_moves_[parent].error[CodeOf(moves_.path[parent])];
  }
}

bool BeamSearch::AddNextCheapestMoves(std::span<const std::int16_t> ahead) {
  const std::size_t first = move_count_;
  for (std::uint32_t parent = 0; parent < nodes_.size(); ++parent) {
    const std::uint32_t left = node_moves_[parent].in_bounds & ~added_codes_[parent];
    if (left != 0) AddMove(parent, CheapestOf(node_moves_[parent], left));
  }
  ContinueMoves(first, ahead);
  return move_count_ > first;
}

void BeamSearch::AddMovesWithinBound(std::uint64_t bound, std::span<const std::int16_t> ahead) {
  const std::size_t nodes = nodes_.size();
  error_limits_.resize(nodes);
  codes_within_.resize(nodes);
  for (std::size_t parent = 0; parent < nodes; ++parent) {
    // A node that costs more than the bound has no move within it, and UINT32_MAX stands for room
    // above every error.
    const std::uint64_t room = nodes_.cost[parent] > bound ? 0 : bound - nodes_.cost[parent];
    error_limits_[parent] = room > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(room);
  }
  kernels_->codes_within(node_moves_.data(), nodes, error_limits_.data(), codes_within_.data());
  const std::size_t first = move_count_;
  for (std::uint32_t parent = 0; parent < nodes; ++parent) {
    if (nodes_.cost[parent] > bound) continue;
    for (std::uint32_t codes = codes_within_[parent] & node_moves_[parent].in_bounds & ~added_codes_[parent];
         codes != 0; codes &= codes - 1) {
      AddMove(parent, std::countr_zero(codes));
    }
  }
  ContinueMoves(first, ahead);
}

void BeamSearch::ContinueMoves(std::size_t first, std::span<const std::int16_t> ahead) {
  if (move_count_ == first) return;
  GreedyContinuations(moves_.States(first), move_count_ - first, ahead, moves_.continuation.data() + first,
                      moves_.EndsToWrite(first));
}

// Without targets (no lookahead, or the last sample of a run) there is
// nothing to continue, and a kernel call would cost more than the answer.
void BeamSearch::GreedyContinuations(StateColumns states, std::size_t count,
                                     std::span<const std::int16_t> targets, std::uint64_t* errors,
                                     EndColumns ends) const {
  if (targets.empty()) {
    std::fill(errors, errors + count, 0);
    std::copy(states.step, states.step + count, ends.step);
    std::copy(states.accumulator, states.accumulator + count, ends.accumulator);
    return;
  }
  kernels_->continuation(states, count, targets.data(), targets.size(), errors, ends);
}

std::uint64_t BeamSearch::PromiseBound() const {
  if (StatesOffered() < width_) return UINT64_MAX;
  if (narrow()) return list_[listed_ - 1].promise;
  std::uint64_t bound = 0;
  for (const Ranked& ranked : best_) bound = std::max(bound, ranked.promise);
  return bound;
}

void BeamSearch::KeepBest() {
  if (narrow()) return;
  const auto kept = best_.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(width_, best_.size()));
  std::partial_sort(best_.begin(), kept, best_.end(), MorePromising);
  best_.erase(kept, best_.end());
}

void BeamSearch::ClearOfferedStates(std::size_t most) {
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
  std::vector<std::uint32_t> ancestor(nodes_.size());
  for (std::uint32_t k = 0; k < ancestor.size(); ++k) ancestor[k] = k;
  for (std::size_t level = newest; level >= count; --level) {
    for (auto& index : ancestor) index = links_[level_begin_[level] + index].parent;
  }
  // Nodes off the best node's line would need a history that is about to go,
  // so they go too; the nodes and the newest level shrink in step.
  const std::uint32_t line = ancestor[0];
  std::size_t kept = 0;
  for (std::size_t k = 0; k < nodes_.size(); ++k) {
    if (ancestor[k] != line) continue;
    nodes_.Copy(nodes_, k, kept);
    links_[level_begin_[newest] + kept] = links_[level_begin_[newest] + k];
    ++kept;
  }
  nodes_.Resize(kept);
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
  for (auto& cost : nodes_.cost) cost -= error;  // the settled codes are every node's common past

  const std::size_t dropped = count < targets_.size() ? level_begin_[count] : links_.size();
  links_.erase(links_.begin(), links_.begin() + static_cast<std::ptrdiff_t>(dropped));
  level_begin_.erase(level_begin_.begin(), level_begin_.begin() + static_cast<std::ptrdiff_t>(count));
  for (auto& begin : level_begin_) begin -= dropped;
  targets_.erase(targets_.begin(), targets_.begin() + static_cast<std::ptrdiff_t>(count));
  return error;
}

}  // namespace opx
