// 16-bit samples from one rate to another, for an encoder that takes only
// some rates (Opus: 8, 12, 16, 24 or 48 kHz). A windowed-sinc filter, its
// taps worked out once for each of the fractional positions the ratio
// visits; a band limit at the lower of the two Nyquist frequencies, so that
// going down folds nothing back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace opx::tool {

class RateConverter {
 public:
  // False when a rate or the channel count is 0.
  bool Start(std::uint32_t from_rate, std::uint32_t to_rate, std::size_t channels);

  // Takes `frames` frames of interleaved samples and appends to `out` every
  // output frame that they complete.
  void Add(const short* samples, std::size_t frames, std::vector<short>& out);
  // After the last Add: the output frames that remain, so that the output
  // lasts as long as the input (ceil(input frames * to / from) frames).
  void Finish(std::vector<short>& out);

 private:
  void Emit(std::vector<short>& out, std::uint64_t available);
  void DropConsumed();

  std::uint64_t up_ = 1;    // output rate over the greatest common divisor
  std::uint64_t down_ = 1;  // input rate over the same
  std::size_t channels_ = 1;
  std::vector<float> taps_;          // kTaps for each of up_ phases
  std::vector<float> input_;         // interleaved, from input frame first_frame_
  std::int64_t first_frame_ = 0;     // the frame input_ starts with (negative: the zeros before the start)
  std::uint64_t input_frames_ = 0;   // frames added
  std::uint64_t output_frames_ = 0;  // frames emitted
};

}  // namespace opx::tool
