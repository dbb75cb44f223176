/*
 * Feeds generated sines through a sample rate converter and compares the result with the same sine
 * computed directly at the output rate, or with the output of another run. Convert takes one
 * converter through its life: Start once, Add for each chunk, Finish once for what is still held
 * back. Samples of several channels are interleaved, so sizes and indexes are frames times
 * channels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/output/rate_converter.h"

namespace opx::tool {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<short> Sine(double frequency, std::uint32_t rate, std::size_t frames, std::size_t channels = 1) {
  std::vector<short> samples;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t channel = 0; channel < channels; ++channel) {
      // Each channel a quarter turn behind the one before, so that a mix-up shows.
      const double phase =
          2 * kPi * frequency * static_cast<double>(frame) / rate + static_cast<double>(channel) * kPi / 2;
      // An amplitude of 16000 is about half of full scale, which leaves the filter room to
      // overshoot without clipping.
      samples.push_back(static_cast<short>(std::lround(16000 * std::sin(phase))));
    }
  }
  return samples;
}

std::vector<short> Convert(const std::vector<short>& input, std::uint32_t from, std::uint32_t to,
                           std::size_t channels, std::size_t chunk_frames) {
  RateConverter converter;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
  // return one.
  EXPECT_TRUE(converter.Start(from, to, channels));
  std::vector<short> out;
  for (std::size_t frame = 0; frame * channels < input.size(); frame += chunk_frames) {
    // The last chunk is cut to what is left: 20000 frames in chunks of 4096 end with one of 3616.
    // An empty input skips the loop and goes straight to Finish.
    const std::size_t frames = std::min(chunk_frames, input.size() / channels - frame);
    converter.Add(input.data() + frame * channels, frames, out);
  }
  converter.Finish(out);
  return out;
}

// The worst difference from the same sine made at the output rate, away
// from the ends (where the input's edge is a step the filter rings at).
double WorstError(const std::vector<short>& out, const std::vector<short>& ideal, std::size_t channels,
                  std::size_t margin) {
  double worst = 0;
  // The margin is added to the index rather than subtracted from the size, which is unsigned and
  // would wrap for a short output.
  for (std::size_t index = margin * channels; index + margin * channels < out.size(); ++index)
    worst = std::max(worst, std::fabs(static_cast<double>(out[index]) - ideal[index]));
  return worst;
}

TEST(RateConverter, ASineKeepsItsFrequencyAndLevelAtEveryRatioDecodeUses) {
  struct Case {
    std::uint32_t from, to;
    double frequency;
  };
  // Each frequency lies below half the lower of its two rates, such as 3000 below 5512.5, so the
  // filter has to pass it. Only the last case lowers the rate.
  const Case cases[] = {{11025, 12000, 3000},
                        {22050, 24000, 9000},
                        {44100, 48000, 15000},
                        {1000, 8000, 300},
                        {65535, 48000, 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " Hz to " << c.to << " Hz, " << c.frequency << " Hz");
    const std::size_t frames = c.from / 2;
    const std::vector<short> out = Convert(Sine(c.frequency, c.from, frames), c.from, c.to, 1, 4096);
    // Rounded up: 5512 frames from 11025 to 12000 Hz make 5999.46, so 6000 are expected.
    const std::size_t expected_frames = (frames * c.to + c.from - 1) / c.from;
    // Fatal, because WorstError indexes the ideal samples by the output's size.
    ASSERT_EQ(out.size(), expected_frames);
    // Within 0.5% of full scale: the filter passes the band below the lower Nyquist frequency.
    const std::size_t margin = 32 + 32 * c.to / c.from;  // the filter's reach, in output frames
    EXPECT_LT(WorstError(out, Sine(c.frequency, c.to, expected_frames), 1, margin), 160.0);
  }
}

TEST(RateConverter, WhatLiesAboveTheLowerNyquistFrequencyIsRemovedNotFoldedBack) {
  // 30 kHz at 65535 Hz would fold to 18 kHz at 48 kHz.
  const std::vector<short> out = Convert(Sine(30000, 65535, 32768), 65535, 48000, 1, 1000);
  double worst = 0;
  for (std::size_t index = 64; index + 64 < out.size(); ++index)
    worst = std::max(worst, std::fabs(static_cast<double>(out[index])));
  // A folded tone would come out near its input level of 16000, so this limit asks for a reduction
  // of at least a hundredfold.
  EXPECT_LT(worst, 160.0);
}

TEST(RateConverter, ChunksAndChannelsDoNotChangeTheOutput) {
  const std::vector<short> stereo = Sine(1000, 22050, 20000, 2);
  const std::vector<short> whole = Convert(stereo, 22050, 24000, 2, 20000);
  // The small sizes make the converter carry its state across many Add calls; 70000 exceeds the
  // input and gives a single call.
  for (const std::size_t chunk : {1u, 7u, 4096u, 70000u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(Convert(stereo, 22050, 24000, 2, chunk), whole);
  }
  // Each channel converted as if alone.
  std::vector<short> left;
  for (std::size_t index = 0; index < stereo.size(); index += 2) left.push_back(stereo[index]);
  const std::vector<short> left_alone = Convert(left, 22050, 24000, 1, 333);
  ASSERT_EQ(whole.size(), 2 * left_alone.size());
  for (std::size_t index = 0; index < left_alone.size(); ++index)
    ASSERT_EQ(whole[2 * index], left_alone[index]);
}

TEST(RateConverter, ShortAndEmptyInputsLastAsLongAsTheyDid) {
  // One frame becomes 4.35 output frames, rounded up to 5, and none stays none.
  for (const std::size_t frames : {0u, 1u, 2u, 47u, 100u}) {
    SCOPED_TRACE(frames);
    const std::vector<short> out = Convert(std::vector<short>(frames, 1000), 11025, 48000, 1, 3);
    EXPECT_EQ(out.size(), (frames * 48000 + 11024) / 11025);
  }
  EXPECT_FALSE(RateConverter().Start(0, 48000, 1));
}

}  // namespace
}  // namespace opx::tool
