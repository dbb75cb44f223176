// The sample-rate converter behind decode's Opus output and encode --rate:
// its pass band, what it keeps out of the band (images and fold-back), its
// lengths, and that chunks and channels change nothing. The bounds are those
// the windowed-sinc filter it replaced met or missed (docs/tool.md has both
// sets of figures).
#include "audio/rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace opx::tool {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<double> Sine(double frequency, std::uint32_t rate, std::size_t frames, std::size_t channels = 1) {
  std::vector<double> values;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t channel = 0; channel < channels; ++channel) {
      // Each channel a quarter turn behind the one before, so that a mix-up shows.
      const double phase =
          2 * kPi * frequency * static_cast<double>(frame) / rate + static_cast<double>(channel) * kPi / 2;
      values.push_back(0.5 * std::sin(phase));
    }
  }
  return values;
}

std::vector<double> Convert(const std::vector<double>& input, std::uint32_t from, std::uint32_t to,
                            std::size_t channels = 1, std::size_t chunk_frames = 4096) {
  RateConverter converter;
  std::string error;
  EXPECT_TRUE(converter.Start(from, to, channels, error)) << error;
  std::vector<double> out;
  for (std::size_t frame = 0; frame * channels < input.size(); frame += chunk_frames) {
    const std::size_t frames = std::min(chunk_frames, input.size() / channels - frame);
    converter.Add(input.data() + frame * channels, frames, out);
  }
  converter.Finish(out);
  return out;
}

struct Fit {
  double level_db;     // of the sine found at the input's frequency, against the input's
  double unwanted_db;  // what is left beside it, against the input's level
};

// Fits a sine of `frequency` to the output by least squares, away from the
// ends (where the input's edges are steps the filter rings at).
Fit FitSine(const std::vector<double>& out, double frequency, std::uint32_t rate) {
  const std::size_t margin = out.size() / 8;
  double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
  for (std::size_t i = margin; i + margin < out.size(); ++i) {
    const double s = std::sin(2 * kPi * frequency * static_cast<double>(i) / rate);
    const double c = std::cos(2 * kPi * frequency * static_cast<double>(i) / rate);
    ss += s * s, cc += c * c, sc += s * c, ys += out[i] * s, yc += out[i] * c;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double left = 0;
  for (std::size_t i = margin; i + margin < out.size(); ++i) {
    const double e = out[i] - a * std::sin(2 * kPi * frequency * static_cast<double>(i) / rate) -
                     b * std::cos(2 * kPi * frequency * static_cast<double>(i) / rate);
    left += e * e;
  }
  const double rms = std::sqrt(left / static_cast<double>(out.size() - 2 * margin));
  return {20 * std::log10(std::hypot(a, b) / 0.5), 20 * std::log10(rms / (0.5 / std::sqrt(2.0)))};
}

struct Ratio {
  std::uint32_t from, to;
};
// Decode's Opus conversions, the highest rate a stream holds down to
// Opus's highest, and a large step up.
constexpr Ratio kRatios[] = {{11025, 12000}, {22050, 24000}, {44100, 48000}, {65535, 48000}, {8000, 48000}};

TEST(RateConverter, PassesTheBandBelowTheLowerNyquistFrequency) {
  for (const Ratio& r : kRatios) {
    const double nyquist = std::min(r.from, r.to) / 2.0;
    // The windowed sinc: flat to 0.8, -0.80 dB at 0.9 (-1.56 from 65535 Hz),
    // -6.0 dB at 0.95 beside an image 63 dB down.
    for (const double fraction : {0.05, 0.4, 0.8, 0.9, 0.95}) {
      SCOPED_TRACE(testing::Message() << r.from << " Hz to " << r.to << " Hz, " << fraction << " of Nyquist");
      const double frequency = fraction * nyquist;
      const Fit fit = FitSine(Convert(Sine(frequency, r.from, r.from / 2), r.from, r.to), frequency, r.to);
      EXPECT_GT(fit.level_db, fraction <= 0.9 ? -0.05 : -3.5);
      EXPECT_LT(fit.level_db, 0.05);
      EXPECT_LT(fit.unwanted_db, -120.0);
    }
  }
}

TEST(RateConverter, WhatLiesAboveTheLowerNyquistFrequencyIsRemovedNotFoldedBack) {
  // 28.8 and 29.5 kHz at 65535 Hz would fold to 19.2 and 18.5 kHz at 48 kHz;
  // the windowed sinc left them 86 dB down.
  for (const double frequency : {28800.0, 29490.0}) {
    SCOPED_TRACE(frequency);
    const std::vector<double> out = Convert(Sine(frequency, 65535, 32768), 65535, 48000);
    double energy = 0;
    for (std::size_t i = 4096; i + 4096 < out.size(); ++i) energy += out[i] * out[i];
    const double rms = std::sqrt(energy / static_cast<double>(out.size() - 8192));
    EXPECT_LT(20 * std::log10(rms / (0.5 / std::sqrt(2.0))), -140.0);
  }
}

TEST(RateConverter, ChunksAndChannelsDoNotChangeTheOutput) {
  const std::vector<double> stereo = Sine(1000, 22050, 20000, 2);
  const std::vector<double> whole = Convert(stereo, 22050, 24000, 2, 20000);
  for (const std::size_t chunk : {1u, 7u, 4096u, 70000u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(Convert(stereo, 22050, 24000, 2, chunk), whole);
  }
  // Each channel converted as if alone.
  std::vector<double> left;
  for (std::size_t index = 0; index < stereo.size(); index += 2) left.push_back(stereo[index]);
  const std::vector<double> left_alone = Convert(left, 22050, 24000, 1, 333);
  ASSERT_EQ(whole.size(), 2 * left_alone.size());
  for (std::size_t index = 0; index < left_alone.size(); ++index)
    ASSERT_EQ(whole[2 * index], left_alone[index]) << index;
}

TEST(RateConverter, ShortAndEmptyInputsLastAsLongAsTheyDid) {
  for (const Ratio r : {Ratio{11025, 48000}, Ratio{96000, 48000}, Ratio{44100, 8000}}) {
    for (const std::size_t frames : {0u, 1u, 2u, 47u, 100u, 10001u}) {
      SCOPED_TRACE(testing::Message() << r.from << " to " << r.to << ", " << frames << " frames");
      const std::vector<double> out = Convert(std::vector<double>(frames, 0.25), r.from, r.to, 1, 3);
      EXPECT_EQ(out.size(), (frames * r.to + r.from - 1) / r.from);
    }
  }
  std::string error;
  EXPECT_FALSE(RateConverter().Start(0, 48000, 1, error));
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace opx::tool
