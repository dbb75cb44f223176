// Audio from one sample rate to another, by libsoxr (its high-quality
// setting in double precision, on the calling thread; loaded when the first
// converter starts, audio/soxr_library.h): for an encoder that
// takes only some rates (Opus: 8, 12, 16, 24 or 48 kHz), and for streams
// made at another rate than their input's. Native builds only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace opx::tool {

class RateConverter {
 public:
  RateConverter() = default;
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // False, with the reason in `error`, when a rate or the channel count is
  // 0 or the converter cannot be made.
  bool Start(std::uint32_t from_rate, std::uint32_t to_rate, std::size_t channels, std::string& error);

  // Takes `frames` frames of interleaved values and appends to `out` the
  // output frames the converter has ready.
  void Add(const double* values, std::size_t frames, std::vector<double>& out);
  // After the last Add: the output frames that remain, so that the output
  // lasts as long as the input (ceil(input frames * to / from) frames).
  void Finish(std::vector<double>& out);

  // The frames `input_frames` input frames make.
  std::uint64_t OutputFramesOf(std::uint64_t input_frames) const;

 private:
  void Take(const double* values, std::size_t frames, std::vector<double>& out);

  void* converter_ = nullptr;  // the library's, kept opaque so that its header stays in one file
  std::uint32_t from_rate_ = 1;
  std::uint32_t to_rate_ = 1;
  std::size_t channels_ = 1;
  std::uint64_t input_frames_ = 0;
  std::uint64_t output_frames_ = 0;
  std::vector<double> block_;
};

}  // namespace opx::tool
