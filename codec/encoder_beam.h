// The search behind the encoder: a beam over decoder states. After each code
// it keeps the `width` most promising distinct states, each with the
// cheapest path that reaches it; a state's promise is the squared error of
// its path plus what a greedy continuation would add over the next few
// samples. Paths are kept until they are settled.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codec/encoder.h"
#include "codec/encoder_model.h"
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
  // A move from a node, ordered as the search takes them: by cost, then by
  // the state it reaches, its parent node and its code, packed into `path`
  // so that no two candidates tie and the search makes the same choices on
  // every platform.
  struct Candidate {
    std::uint64_t cost;  // squared error since the last settled code
    std::uint64_t path;  // step (17 bits), accumulator + 2^20 (22 bits), parent (17 bits), code (4 bits)
  };
  struct Ranked {
    std::uint64_t promise;  // cost plus the greedy continuation's error, weighted
    Candidate candidate;
  };
  // The moves of one fan, cheapest first. The written sample never falls as
  // the code rises, so the error never falls as the code moves away, either
  // way, from where the accumulator crosses the target: the codes below that
  // point and those above it are two sorted runs, merged here. Of two moves
  // with the same error the one to the smaller step comes first, then the
  // one to the smaller accumulator.
  class FanWalk {
   public:
    FanWalk() = default;
    explicit FanWalk(const MoveFan& fan);
    // The next code, or -1 once every code in bounds is used.
    int Next();

   private:
    bool BelowFirst() const;
    void FindBelow();
    void FindAbove();

    const MoveFan* fan_ = nullptr;
    int below_ = -1;  // next code of each run; -1 and 16 when a run is used up
    int above_ = kCodes;
  };

  static bool CheaperPath(const Candidate& a, const Candidate& b) {
    return a.cost != b.cost ? a.cost < b.cost : a.path < b.path;
  }
  static bool MorePromising(const Ranked& a, const Ranked& b) {
    return a.promise != b.promise ? a.promise < b.promise : CheaperPath(a.candidate, b.candidate);
  }

  // Adds node `parent`'s next move to offers_, if it has one left.
  void Offer(std::uint32_t parent);
  // True the first time a state is offered since the last NewClaims.
  bool Claim(std::uint64_t state_key);
  void NewClaims(std::size_t most);
  // Ranks the pending candidates and keeps the most promising of them.
  void RankPending(std::span<const std::int16_t> ahead);

  const SearchKernels* kernels_;
  std::uint32_t width_;
  // The newest level's nodes, most promising first, in columns for the
  // kernels; node k is entry k of the newest level.
  std::vector<std::int32_t> node_step_;
  std::vector<std::int32_t> node_accumulator_;
  std::vector<std::uint64_t> node_cost_;
  std::vector<Link> links_;               // every unsettled level, oldest first
  std::vector<std::size_t> level_begin_;  // index in links_ of each level's first entry
  std::vector<std::int16_t> targets_;     // the target of each unsettled level

  std::vector<MoveFan> fans_;       // each node's moves toward the target
  std::vector<FanWalk> walks_;      // each node's moves not yet offered
  std::vector<Candidate> offers_;   // a heap: each node's cheapest move not yet taken
  std::vector<Candidate> pending_;  // claimed, waiting for their continuations
  std::vector<std::int32_t> pending_step_;
  std::vector<std::int32_t> pending_accumulator_;
  std::vector<std::uint64_t> pending_continuation_;
  std::vector<Ranked> kept_;  // a heap: the most promising candidates so far
  std::vector<std::uint64_t> claim_keys_;
  std::vector<std::uint32_t> claim_stamps_;
  std::uint32_t claim_stamp_ = 0;
};

}  // namespace opx
