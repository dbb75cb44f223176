#include "codec/encoder_beam.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace opx {
namespace {

// The greedy continuation's error counts a quarter: the search itself does
// better than greedy later on, and on the fixed benchmark signals a quarter
// ranks states best (a full weight loses a little on speech and noise).
constexpr int kContinuationShift = 2;

std::uint64_t SquaredError(std::int16_t sample, std::int16_t target) {
  const std::int64_t difference = std::int64_t{sample} - target;
  return static_cast<std::uint64_t>(difference * difference);
}

// The error of the greedy continuation from `state` over `targets`, or any
// value of at least `limit` once the sum reaches it.
std::uint64_t GreedyError(ModelState state, std::span<const std::int16_t> targets, std::uint64_t limit) {
  std::uint64_t error = 0;
  for (const std::int16_t target : targets) {
    const Move move = NearestMove(state, target);
    error += move.error;
    if (error >= limit) break;
    state = move.next;
  }
  return error;
}

}  // namespace

BeamSearch::BeamSearch(std::uint32_t width) : width_(std::max<std::uint32_t>(width, 1)) { Restart(); }

void BeamSearch::Restart() {
  beam_.assign(1, Node{ModelState{}, 0});
  links_.clear();
  level_begin_.clear();
  targets_.clear();
}

bool BeamSearch::CheaperPath(const Candidate& a, const Candidate& b) {
  return std::tie(a.cost, a.state.step, a.state.accumulator, a.parent, a.code) <
         std::tie(b.cost, b.state.step, b.state.accumulator, b.parent, b.code);
}

bool BeamSearch::MorePromising(const Candidate& a, const Candidate& b) {
  return a.promise != b.promise ? a.promise < b.promise : CheaperPath(a, b);
}

void BeamSearch::Offer(std::uint32_t parent) {
  Move move;
  if (!walks_[parent].Next(move)) return;
  offers_.push_back(Candidate{0, beam_[parent].cost + move.error, move.next, parent, move.code, move.sample});
}

// Candidates are taken cheapest first, from a heap that holds each node's
// cheapest move not yet taken, so the first candidate of a state is its
// cheapest path there. A candidate's promise is never below its cost, so
// once the cost of the next one passes the promise of the least promising
// state kept, no further candidate can displace any.
void BeamSearch::Advance(std::int16_t target, std::span<const std::int16_t> ahead) {
  const auto dearer = [](const Candidate& a, const Candidate& b) { return CheaperPath(b, a); };
  level_begin_.push_back(links_.size());
  targets_.push_back(target);

  walks_.resize(beam_.size());
  offers_.clear();
  for (std::uint32_t parent = 0; parent < beam_.size(); ++parent) {
    walks_[parent] = MoveWalk(beam_[parent].state, target);
    Offer(parent);
  }
  std::make_heap(offers_.begin(), offers_.end(), dearer);

  kept_.clear();
  NewClaims(16 * beam_.size());
  while (!offers_.empty()) {
    std::pop_heap(offers_.begin(), offers_.end(), dearer);
    Candidate taken = offers_.back();
    offers_.pop_back();
    if (kept_.size() == width_ && taken.cost > kept_.front().promise) break;
    const std::size_t before = offers_.size();
    Offer(taken.parent);
    if (offers_.size() > before) std::push_heap(offers_.begin(), offers_.end(), dearer);
    if (!Claim(taken.state)) continue;

    // A promise beyond the least promising one kept cannot displace it.
    const std::uint64_t limit =
        kept_.size() < width_ ? UINT64_MAX : (kept_.front().promise - taken.cost + 1) << kContinuationShift;
    taken.promise = taken.cost + (GreedyError(taken.state, ahead, limit) >> kContinuationShift);
    if (kept_.size() < width_) {
      kept_.push_back(taken);
      std::push_heap(kept_.begin(), kept_.end(), MorePromising);  // the least promising on top
    } else if (MorePromising(taken, kept_.front())) {
      std::pop_heap(kept_.begin(), kept_.end(), MorePromising);
      kept_.back() = taken;
      std::push_heap(kept_.begin(), kept_.end(), MorePromising);
    }
  }

  std::sort(kept_.begin(), kept_.end(), MorePromising);
  next_beam_.clear();
  for (const Candidate& candidate : kept_) {
    next_beam_.push_back(Node{candidate.state, candidate.cost});
    links_.push_back(Link{candidate.parent, candidate.code, candidate.sample});
  }
  beam_.swap(next_beam_);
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

bool BeamSearch::Claim(const ModelState& state) {
  const std::uint64_t key = std::uint64_t{static_cast<std::uint32_t>(state.step)} << 32 |
                            static_cast<std::uint32_t>(state.accumulator);
  const std::size_t mask = claim_stamps_.size() - 1;
  // Fibonacci hashing: the multiplier, 2^64 over the golden ratio made odd,
  // spreads keys that differ only in their low bits (neighbouring
  // accumulators) over the product's bits from 32 up, where the slot is read.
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

std::uint64_t BeamSearch::Settle(std::size_t count, EncodedRun& out) {
  if (count == 0) return 0;
  const std::size_t newest = targets_.size() - 1;
  // Every node's ancestor in the last level to settle.
  std::vector<std::uint32_t> ancestor(beam_.size());
  for (std::uint32_t k = 0; k < ancestor.size(); ++k) ancestor[k] = k;
  for (std::size_t level = newest; level >= count; --level) {
    for (auto& index : ancestor) index = links_[level_begin_[level] + index].parent;
  }
  // Nodes off the best node's line would need a history that is about to go,
  // so they go too; beam_ and the newest level shrink in step.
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
  for (auto& node : beam_) node.cost -= error;  // the settled codes are every node's common past

  const std::size_t dropped = count < targets_.size() ? level_begin_[count] : links_.size();
  links_.erase(links_.begin(), links_.begin() + static_cast<std::ptrdiff_t>(dropped));
  level_begin_.erase(level_begin_.begin(), level_begin_.begin() + static_cast<std::ptrdiff_t>(count));
  for (auto& begin : level_begin_) begin -= dropped;
  targets_.erase(targets_.begin(), targets_.begin() + static_cast<std::ptrdiff_t>(count));
  return error;
}

}  // namespace opx
