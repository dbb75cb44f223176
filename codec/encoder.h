// The adaptive 4-bit encoder: chooses, for a run of 16-bit samples, the codes
// whose decoding from the reset state comes closest to them in squared error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace opx {

// The encoder keeps the decoder inside these bounds after every code. A step
// of 0 would be absorbing and a step or accumulator that wraps would turn the
// rest of the stream to noise; within them neither can happen (the largest
// step times the largest multiplier, and the largest accumulator plus the
// largest delta, stay far below 2^31), and from every state inside them some
// code leads to another state inside them.
inline constexpr std::int32_t kEncoderMinStep = 1;
inline constexpr std::int32_t kEncoderMaxStep = 1 << 16;
inline constexpr std::int32_t kEncoderAccumulatorLimit = 1 << 20;

struct EncoderOptions {
  // Decoder states the search keeps alive after each code. 1 is the greedy
  // choice of the nearest next sample; wider beams find codes that cost a
  // little now and save more later. Memory and time grow with the width.
  std::uint32_t beam_width = 1;
};

inline constexpr int kMinQuality = 0;  // greedy
inline constexpr int kMaxQuality = 8;
inline constexpr int kDefaultQuality = 4;

// Quality 0 is greedy; each level above it doubles the beam, from 2 to 256.
// A quality outside [kMinQuality, kMaxQuality] is clamped into it.
EncoderOptions OptionsForQuality(int quality);

// What the encoder has settled on: one code (0 to 15) per sample, and the
// sample the decoder will produce from it.
struct EncodedRun {
  std::vector<std::uint8_t> codes;
  std::vector<std::int16_t> predicted;
};

// Streams: samples go in through any number of Encode calls and codes come
// out once the search has settled them, a few thousand samples behind the
// input; Finish settles the rest. The codes do not depend on how the input is
// cut into calls, nor on the platform.
class Encoder {
 public:
  // A beam width of 0 counts as 1.
  explicit Encoder(EncoderOptions options);

  // Appends to `out` the codes settled so far, with their predicted samples.
  void Encode(std::span<const std::int16_t> samples, EncodedRun& out);

  // Settles every remaining code and appends it to `out`. A run of odd length
  // is padded with a copy of its last sample, so that the codes fill whole
  // stored bytes. Afterwards the encoder starts a new run from the reset
  // state; squared_error() keeps counting.
  void Finish(EncodedRun& out);

  // Sum of squared differences between the predicted and the input samples
  // of every code settled so far (a padding sample included).
  std::uint64_t squared_error() const { return settled_error_; }

 private:
  struct Node {
    std::int32_t step;
    std::int32_t accumulator;
    std::uint64_t cost;  // squared error since the last settled code
  };
  struct Link {
    std::uint32_t parent;  // index in the level before
    std::uint8_t code;
    std::int16_t sample;
  };
  struct Candidate {
    std::uint64_t cost;
    std::int32_t step;
    std::int32_t accumulator;
    std::uint32_t parent;
    std::uint8_t code;
    std::int16_t sample;
  };

  // The deltas of a parent's next candidates below and above the point
  // where its accumulator crosses the target.
  struct Runs {
    std::int32_t below;
    std::int32_t above;
  };

  // The order in which candidates are taken: cheapest first, then by state,
  // then by path, so that no two candidates tie.
  static bool Before(const Candidate& a, const Candidate& b);

  void StartRun();
  void Advance(std::int16_t target);
  bool Offer(std::uint32_t parent, std::int32_t delta, std::int16_t target, Candidate& out) const;
  bool NextOffer(std::uint32_t parent, std::int16_t target, Candidate& out);
  void KeepBest(std::int16_t target);
  // True the first time a state is offered since the last NewClaims.
  bool Claim(std::int32_t step, std::int32_t accumulator);
  void NewClaims(std::size_t most);
  // Settles the oldest `count` levels along the best path and drops the
  // nodes that do not descend from it.
  void Settle(std::size_t count, EncodedRun& out);

  std::uint32_t width_;
  std::vector<Node> beam_;  // best first; node k is entry k of the newest level
  std::vector<Node> next_beam_;
  std::vector<Link> links_;               // every unsettled level, oldest first
  std::vector<std::size_t> level_begin_;  // index in links_ of each level's first entry
  std::vector<std::int16_t> targets_;     // the input sample of each level
  std::vector<Candidate> heap_;
  std::vector<Runs> runs_;
  std::vector<std::uint64_t> claim_keys_;
  std::vector<std::uint32_t> claim_stamps_;
  std::uint32_t claim_stamp_ = 0;
  std::uint64_t settled_error_ = 0;
  bool odd_run_ = false;
  std::int16_t last_target_ = 0;
};

}  // namespace opx
