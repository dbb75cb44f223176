// The adaptive 4-bit encoder: chooses, for a run of 16-bit samples, codes
// whose decoding from the reset state comes close to them in squared error,
// among those that keep the decoder able to follow whatever comes next (see
// codec/encoder_model.h): so digital silence within a run decodes to a small
// oscillation, not to zeros; only silence at the end of a run, where nothing
// follows, decodes to exact zeros.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codec/encoded_run.h"
#include "codec/encoder_model.h"
#include "codec/search_kernels.h"

namespace opx {

struct EncoderOptions {
  // Decoder states the search keeps alive after each code. 1 with no
  // lookahead is the greedy choice of the nearest next sample; wider beams
  // find codes that cost a little now and save more later. Memory and time
  // grow with the width; a width above 131072 counts as 131072.
  std::uint32_t beam_width = 1;
  // Samples after each one over which a greedy continuation judges the
  // states it leads to, so that a state with the step an oncoming change
  // needs is kept even while it costs more so far. Time grows with it.
  std::uint32_t lookahead = 0;
  // The instructions the search computes with; the codes are the same with
  // each. An instruction set this processor lacks counts as kPortable.
  SearchInstructions instructions = SearchInstructions::kFastest;
};

inline constexpr int kMinQuality = 0;  // greedy
inline constexpr int kMaxQuality = 8;
inline constexpr int kDefaultQuality = 4;

// Quality 0 is the greedy choice; quality N above it keeps 2^(N-1) states
// with a lookahead of 8 samples, each level about half as fast as the one
// before. A quality outside [kMinQuality, kMaxQuality] is clamped into it.
EncoderOptions OptionsForQuality(int quality);

class BeamSearch;

// Streams: samples go in through any number of Encode calls and codes come
// out once the search has settled them, a few thousand samples behind the
// input; Finish settles the rest. The codes do not depend on how the input is
// cut into calls, nor on the platform. The decoder's state after every code
// stays within the bounds of codec/encoder_model.h.
class Encoder {
 public:
  explicit Encoder(EncoderOptions options);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Appends to `out` the codes settled so far, with their predicted samples.
  void Encode(std::span<const std::int16_t> samples, EncodedRun& out);

  // Settles every remaining code and appends it to `out`. A run of odd length
  // is padded with a copy of its last sample, so that the codes fill whole
  // stored bytes. A run that ends in silence ends in codes that bring the
  // accumulator to 0 and hold it there, leaving the bounds (the step falls
  // to 0) where no later sample needs them. Afterwards the encoder starts a
  // new run from the reset state; squared_error() keeps counting.
  void Finish(EncodedRun& out);

  // Sum of squared differences between the predicted and the input samples
  // of every code settled so far (a padding sample included).
  std::uint64_t squared_error() const { return squared_error_; }

 private:
  void Push(std::int16_t sample, EncodedRun& out);
  void AdvanceOne();
  void SettleIfFull(EncodedRun& out);
  void Settle(std::size_t count, EncodedRun& out);
  void FeedHeldZeros(EncodedRun& out);
  bool FinishInSilence(std::uint64_t count, EncodedRun& out);

  EncoderOptions options_;
  std::unique_ptr<BeamSearch> search_;
  std::vector<std::int16_t> input_;  // from the oldest sample not yet searched
  std::size_t next_ = 0;             // index in input_ of the next sample to search
  std::uint64_t run_length_ = 0;     // samples searched in this run
  std::int16_t last_sample_ = 0;
  std::uint64_t squared_error_ = 0;
  // Silence at the end of the input so far: the search sees its first
  // samples; the rest are only counted, until a sound shows they were not
  // the end after all.
  std::uint64_t zero_run_ = 0;
  std::uint64_t held_zeros_ = 0;
  ModelState settled_state_;  // the decoder's state after the codes settled so far
};

}  // namespace opx
