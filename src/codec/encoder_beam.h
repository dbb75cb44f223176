// The search behind the encoder: a beam over decoder states. After each code
// it keeps the `width` most promising distinct states, each with the
// cheapest path that reaches it; a state's promise is the squared error of
// its path plus what a greedy continuation would add over the next few
// samples. Paths are kept until they are settled.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/encoded_run.h"
#include "codec/encoder_model.h"
#include "codec/move_columns.h"
#include "codec/search_kernels.h"

namespace opx {

class BeamSearch {
 public:
  static constexpr std::uint32_t kMaxWidth = 1 << 17;

  // A width of 0 counts as 1, one above kMaxWidth as kMaxWidth.
  BeamSearch(std::uint32_t width, SearchInstructions instructions);

  // Back to the reset state, with nothing unsettled.
  void Restart();

  // Chooses among the codes for `target`. `ahead` holds the samples after it
  // that rank the states; an empty span ranks them by their error alone.
  void Advance(std::int16_t target, std::span<const std::int16_t> ahead);

  // Codes chosen but not yet settled.
  std::size_t unsettled() const { return targets_.size(); }

  // Settles the oldest `count` codes (at most unsettled()) along the path of
  // the most promising state, appends them to `out`, and returns their
  // squared error. States off that path are dropped.
  std::uint64_t Settle(std::size_t count, EncodedRun& out);

 private:
  struct Link {
    std::uint32_t parent;  // index in the level before
    std::uint8_t code;
    std::int16_t sample;
  };
  // A move from a node, ordered by cost, then by the state it reaches, its
  // parent node and its code, packed into `path` so that no two candidates
  // tie and the search makes the same choices on every platform.
  struct Candidate {
    std::uint64_t cost;  // squared error since the last settled code
    std::uint64_t path;  // step (17 bits), accumulator + 2^20 (22 bits), parent (17 bits), code (4 bits)
  };
  struct Ranked {
    std::uint64_t promise;  // cost plus the greedy continuation's error, weighted
    Candidate candidate;
    std::uint32_t move;  // the move's entry in moves_, with its continuation
  };
  static bool CheaperPath(const Candidate& a, const Candidate& b) {
    return a.cost != b.cost ? a.cost < b.cost : a.path < b.path;
  }
  static bool MorePromising(const Ranked& a, const Ranked& b) {
    return a.promise != b.promise ? a.promise < b.promise : CheaperPath(a.candidate, b.candidate);
  }

  // Beams up to this wide keep their best states in a sorted list; wider
  // ones find a state among those offered through a hash table.
  static constexpr std::uint32_t kNarrowWidth = 64;
  bool narrow() const { return width_ <= kNarrowWidth; }
  std::size_t StatesOffered() const { return narrow() ? listed_ : best_.size(); }

  // Each node's cheapest move, with its continuation: node k's is entry k of
  // moves_.
  void AddCheapestMoves(std::span<const std::int16_t> ahead);
  // True when the nodes' continuations were taken over `ahead` shifted by one
  // sample, so that they carry on to those of their cheapest moves.
  bool CanCarryOnNodeContinuations(std::int16_t target, std::span<const std::int16_t> ahead) const;
  // Each node's cheapest move not yet added, with its continuation; false
  // when every node's moves have been added.
  bool AddNextCheapestMoves(std::span<const std::int16_t> ahead);
  // The moves not yet added that cost at most `bound`, with their
  // continuations.
  void AddMovesWithinBound(std::uint64_t bound, std::span<const std::int16_t> ahead);
  // Code `code` of node `parent` as the next entry of moves_, its
  // continuation still to be taken.
  void AddMove(std::uint32_t parent, int code);
  // The continuations of the moves from entry `first` of moves_ on.
  void ContinueMoves(std::size_t first, std::span<const std::int16_t> ahead);
  // Offers the states reached by the moves from entry `first` on whose
  // promise is at most `bound`.
  void OfferMoves(std::size_t first, std::uint64_t bound);
  // Offers the state reached by `ranked`. The least promising of the best so
  // far is dropped when there are more than `width`; a state offered again
  // keeps its more promising path.
  void Offer(const Ranked& ranked);
  void OfferToList(const Ranked& ranked);
  void OfferToTable(const Ranked& ranked);
  // The greedy continuations from `count` states over `targets`.
  void GreedyContinuations(StateColumns states, std::size_t count, std::span<const std::int16_t> targets,
                           std::uint64_t* errors, EndColumns ends) const;
  // The promise below which every state kept must lie.
  std::uint64_t PromiseBound() const;
  // Forgets the states offered, for a level of at most `most` moves.
  void ClearOfferedStates(std::size_t most);
  // Leaves a wide beam's most promising `width` states in best_, most
  // promising first (a narrow beam's list is in that order already).
  void KeepBest();

  const SearchKernels* kernels_;
  std::uint32_t width_;
  // The newest level's nodes, most promising first; node k is entry k of the
  // newest level. Their continuations were taken over
  // node_continuation_targets_, when have_node_continuations_.
  MoveColumns nodes_;
  std::vector<std::int16_t> node_continuation_targets_;
  bool have_node_continuations_ = false;
  std::vector<Link> links_;               // every unsettled level, oldest first
  std::vector<std::size_t> level_begin_;  // index in links_ of each level's first entry
  std::vector<std::int16_t> targets_;     // the target of each unsettled level

  std::vector<MoveFan> node_moves_;          // each node's moves toward the target
  std::vector<std::uint32_t> added_codes_;   // bit c of entry k: node k's code c is in moves_
  std::vector<std::uint32_t> error_limits_;  // the most error a move of each node may add within the bound
  std::vector<std::uint32_t> codes_within_;  // bit c of entry k: node k's code c adds at most its limit
  // The moves of this level taken up so far (each at most once, so kCodes
  // for each node at most), in its first move_count_ entries: the columns are
  // only ever grown, and the entries in use are written first.
  MoveColumns moves_;
  std::size_t move_count_ = 0;
  // The distinct states offered, each by its most promising path: a narrow
  // beam's best so far, most promising first, in the first listed_ entries
  // of list_; every one of a wide beam's in best_.
  std::array<Ranked, kNarrowWidth> list_;
  std::size_t listed_ = 0;
  std::vector<Ranked> best_;
  // A wide beam's table, open addressing over best_: a slot is in use when
  // its stamp is the current one, so a new level clears nothing.
  std::vector<std::uint64_t> state_keys_;
  std::vector<std::uint32_t> state_entry_;
  std::vector<std::uint32_t> state_stamps_;
  std::uint32_t state_stamp_ = 0;
};

}  // namespace opx
