#include "codec/encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/decoder.h"
#include "codec/encoder_model.h"
#include "codec/step_table.h"

namespace opx {
namespace {

using Samples = std::vector<std::int16_t>;

// Greedy, narrow and wide beams, without and with the lookahead.
constexpr EncoderOptions kSearches[] = {
    {.beam_width = 1, .lookahead = 0},
    {.beam_width = 1, .lookahead = 8},
    {.beam_width = 3, .lookahead = 0},
    {.beam_width = 16, .lookahead = 8},
};

std::string Describe(const EncoderOptions& options) {
  return "width " + std::to_string(options.beam_width) + ", lookahead " + std::to_string(options.lookahead);
}

EncodedRun EncodeAll(const Samples& input, EncoderOptions options, std::size_t chunk) {
  Encoder encoder(options);
  EncodedRun run;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    const std::size_t count = std::min(chunk, input.size() - at);
    encoder.Encode(std::span(input).subspan(at, count), run);
  }
  encoder.Finish(run);
  return run;
}

// Decodes with the project's decoder one stored byte at a time, checking
// after each byte that the state is one the decoder can recover from: the
// step is not 0 (from which no code moves it again) and neither field has
// wrapped, which a 64-bit decoder beside it shows. The one exception is the
// silence at the end where nothing follows: an accumulator of 0 that the
// remaining codes (all 8, a delta of 0) hold while the step shrinks away.
Samples DecodeCheckingRecovery(const std::vector<std::uint8_t>& codes) {
  EXPECT_EQ(codes.size() % 2, 0u);
  std::size_t held_from = codes.size();
  while (held_from > 0 && codes[held_from - 1] == 8) --held_from;
  DecoderState state;
  std::int64_t wide_step = state.step;
  std::int64_t wide_accumulator = state.accumulator;
  Samples samples;
  for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
    const std::uint8_t stored = static_cast<std::uint8_t>(codes[i] << 4 | codes[i + 1]);
    std::uint8_t out[4];
    state.Decode(out, &stored, 1);
    samples.push_back(static_cast<std::int16_t>(out[0] | out[1] << 8));
    samples.push_back(static_cast<std::int16_t>(out[2] | out[3] << 8));
    for (const std::uint8_t code : {codes[i], codes[i + 1]}) {
      wide_accumulator += (std::int64_t{code} - 8) * wide_step;
      wide_step = wide_step * kStepScale[code] / 256;
    }
    const bool held_at_zero = state.accumulator == 0 && i + 2 >= held_from;
    if ((state.step == 0 && !held_at_zero) || state.step != wide_step ||
        state.accumulator != wide_accumulator) {
      ADD_FAILURE() << "after byte " << i / 2 << ": step " << state.step << ", accumulator "
                    << state.accumulator << "; without wrapping " << wide_step << ", " << wide_accumulator;
      break;
    }
  }
  return samples;
}

std::uint64_t SquaredError(const Samples& a, const Samples& b) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::int64_t d = std::int64_t{a[i]} - b[i];
    sum += static_cast<std::uint64_t>(d * d);
  }
  return sum;
}

// `wave` maps the sample index to a value, rounded and clamped to 16 bits.
Samples Generate(std::size_t count, const std::function<double(double)>& wave) {
  Samples samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] =
        static_cast<std::int16_t>(std::clamp(std::lround(wave(static_cast<double>(i))), -32768l, 32767l));
  }
  return samples;
}

Samples Noise(std::size_t count, std::uint32_t seed, int amplitude) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-amplitude, amplitude - 1);
  Samples samples(count);
  for (auto& sample : samples) sample = static_cast<std::int16_t>(value(random));
  return samples;
}

struct Signal {
  std::string name;
  Samples samples;
};

// Signals that push the search to its bounds: full-scale jumps that want the
// largest steps, long silences that want a step of 0, both rails, and runs
// too short to fill a byte.
std::vector<Signal> HardSignals() {
  constexpr double kPi = 3.14159265358979323846;
  std::vector<Signal> signals = {
      {"empty", {}},
      {"one sample", {1234}},
      {"three samples", {-32768, 32767, 0}},
      {"silence", Samples(3001, 0)},
      {"positive rail", Samples(2000, 32767)},
      {"negative rail", Samples(2000, -32768)},
      {"full-scale square",
       Generate(3000, [](double i) { return std::fmod(i, 14) < 7 ? 32767.0 : -32768.0; })},
      {"alternating extremes",
       Generate(2000, [](double i) { return std::fmod(i, 2) == 1 ? 32767.0 : -32768.0; })},
      {"clicks in silence",
       Generate(12000, [](double i) { return std::fmod(i, 3000) == 1500 ? 30000.0 : 0.0; })},
      {"sine", Generate(3000, [=](double i) { return 20000 * std::sin(2 * kPi * 440 * i / 16000.0); })},
      {"sweep", Generate(4000,
                         [=](double i) {
                           const double t = i / 16000.0;
                           return 25000 * std::sin(2 * kPi * (50 * t + 6000 * t * t));
                         })},
      {"full-scale noise", Noise(5000, 7, 32768)},
      {"quiet noise", Noise(5000, 8, 3)},
  };
  Samples burst = Noise(2000, 9, 32768);
  burst.resize(5001, 0);  // a loud start, then silence that must not lock the step
  burst.push_back(25000);
  signals.push_back({"noise burst, silence, click", burst});
  return signals;
}

// The central promise: the codes decode, with the project's decoder, to
// exactly the samples the encoder predicted, and never leave the bounds.
TEST(Encoder, PredictsTheDecoderExactly) {
  for (const auto& signal : HardSignals()) {
    for (const EncoderOptions options : kSearches) {
      SCOPED_TRACE(signal.name + ", " + Describe(options));
      Encoder encoder(options);
      EncodedRun run;
      encoder.Encode(signal.samples, run);
      encoder.Finish(run);

      Samples padded = signal.samples;
      if (padded.size() % 2 != 0) padded.push_back(padded.back());
      ASSERT_EQ(run.codes.size(), padded.size());
      ASSERT_EQ(run.predicted.size(), padded.size());
      EXPECT_TRUE(
          std::all_of(run.codes.begin(), run.codes.end(), [](std::uint8_t code) { return code < 16; }));
      EXPECT_EQ(DecodeCheckingRecovery(run.codes), run.predicted);
      EXPECT_EQ(encoder.squared_error(), SquaredError(run.predicted, padded));
    }
  }
}

// Long enough to settle several times; cut into calls of every awkward size.
TEST(Encoder, CuttingTheInputChangesNothing) {
  const Samples input = Generate(21000, [](double i) {
    return 12000 * std::sin(i * 0.05) + 9000 * std::sin(i * 0.31) + (std::fmod(i, 5000) < 1000 ? 8000 : 0);
  });
  for (const EncoderOptions options : kSearches) {
    SCOPED_TRACE(Describe(options));
    const EncodedRun whole = EncodeAll(input, options, input.size());
    for (const std::size_t chunk : {1u, 4095u, 8193u}) {
      const EncodedRun cut = EncodeAll(input, options, chunk);
      EXPECT_EQ(cut.codes, whole.codes) << "chunk " << chunk;
      EXPECT_EQ(cut.predicted, whole.predicted) << "chunk " << chunk;
    }
  }
}

// Where nothing follows, silence need not keep the decoder ready for more: it
// decodes to exact zeros once the accumulator has been brought to 0. With a
// sound after it, the same silence is ordinary input, however it is cut.
TEST(Encoder, TrailingSilenceDecodesToExactZeros) {
  Samples input = Noise(3000, 7, 20000);
  input.resize(4001, 0);  // odd, so the padding is silence too
  Samples followed = input;
  const Samples sound = Noise(500, 8, 20000);
  followed.insert(followed.end(), sound.begin(), sound.end());
  for (const EncoderOptions options : kSearches) {
    SCOPED_TRACE(Describe(options));
    const EncodedRun run = EncodeAll(input, options, input.size());
    const Samples decoded = DecodeCheckingRecovery(run.codes);
    EXPECT_EQ(decoded, run.predicted);
    ASSERT_EQ(decoded.size(), 4002u);
    const auto first_of_the_rest = decoded.begin() + 3000 + 32;
    EXPECT_TRUE(std::all_of(first_of_the_rest, decoded.end(), [](std::int16_t s) { return s == 0; }));
    for (const std::size_t chunk : {1u, 4095u}) {
      EXPECT_EQ(EncodeAll(input, options, chunk).codes, run.codes) << "chunk " << chunk;
      EXPECT_EQ(EncodeAll(followed, options, chunk).codes,
                EncodeAll(followed, options, followed.size()).codes)
          << "chunk " << chunk;
    }
    const Samples followed_decoded =
        DecodeCheckingRecovery(EncodeAll(followed, options, followed.size()).codes);
    EXPECT_NE(std::count(followed_decoded.begin() + 3000, followed_decoded.begin() + 4001, 0), 1001);
  }
}

// After a long silence the step has shrunk as far as the encoder lets it; a
// click must still come through, as it never would from a step of 0.
TEST(Encoder, ReproducesAClickAfterSilence) {
  Samples input(6000, 0);
  input.resize(6064, 20000);
  input.resize(7000, 0);
  for (const EncoderOptions options : kSearches) {
    SCOPED_TRACE(Describe(options));
    const EncodedRun run = EncodeAll(input, options, input.size());
    EXPECT_GT(*std::max_element(run.predicted.begin() + 6000, run.predicted.begin() + 6064), 18000);
  }
}

// The vector kernels are held to the portable one through the whole search.
TEST(Encoder, EveryInstructionSetChoosesTheSameCodes) {
  for (const SearchInstructions instructions : {SearchInstructions::kSse2, SearchInstructions::kAvx2}) {
    if (FindSearchKernels(instructions) == nullptr) continue;
    for (const auto& signal : HardSignals()) {
      for (EncoderOptions options : kSearches) {
        SCOPED_TRACE(signal.name + ", " + Describe(options) + ", instructions " +
                     std::to_string(static_cast<int>(instructions)));
        options.instructions = SearchInstructions::kPortable;
        const EncodedRun portable = EncodeAll(signal.samples, options, signal.samples.size());
        options.instructions = instructions;
        const EncodedRun vector = EncodeAll(signal.samples, options, signal.samples.size());
        EXPECT_EQ(vector.codes, portable.codes);
      }
    }
  }
}

TEST(Encoder, FinishStartsAFreshRun) {
  const Samples first = Noise(3001, 1, 20000);
  const Samples second = Noise(2000, 2, 20000);
  const EncoderOptions options{.beam_width = 4, .lookahead = 8};
  Encoder encoder(options);
  EncodedRun run;
  encoder.Encode(first, run);
  encoder.Finish(run);
  const std::size_t first_codes = run.codes.size();
  encoder.Encode(second, run);
  encoder.Finish(run);

  const EncodedRun alone = EncodeAll(second, options, second.size());
  EXPECT_EQ(std::vector<std::uint8_t>(run.codes.begin() + static_cast<std::ptrdiff_t>(first_codes),
                                      run.codes.end()),
            alone.codes);
}

// The least squared error over every code sequence that keeps the state in
// bounds, found by trying them all.
std::uint64_t ExhaustiveBest(const Samples& target) {
  std::uint64_t best = UINT64_MAX;
  const std::function<void(std::size_t, std::int32_t, std::int32_t, std::uint64_t)> search =
      [&](std::size_t at, std::int32_t step, std::int32_t accumulator, std::uint64_t error) {
        if (at == target.size()) {
          best = std::min(best, error);
          return;
        }
        for (unsigned code = 0; code < 16; ++code) {
          const std::int32_t next_accumulator = accumulator + (static_cast<std::int32_t>(code) - 8) * step;
          const std::int32_t next_step = NextStep(step, code);
          if (next_step < kEncoderMinStep || next_step > kEncoderMaxStep ||
              std::abs(next_accumulator) > kEncoderAccumulatorLimit) {
            continue;
          }
          const std::int64_t d = std::clamp(next_accumulator, -32768, 32767) - std::int64_t{target[at]};
          search(at + 1, next_step, next_accumulator, error + static_cast<std::uint64_t>(d * d));
        }
      };
  search(0, kInitialStep, 0, 0);
  return best;
}

// A beam as wide as the number of paths keeps every state, so the search
// must find the true optimum; greedy must not beat it.
TEST(Encoder, WideBeamFindsTheOptimum) {
  std::mt19937 random(42);
  for (int trial = 0; trial < 30; ++trial) {
    const int amplitude = trial % 3 == 0 ? 30000 : trial % 3 == 1 ? 400 : 60;
    Samples target = Noise(4, static_cast<std::uint32_t>(random()), amplitude);
    SCOPED_TRACE(::testing::PrintToString(target));
    const std::uint64_t optimum = ExhaustiveBest(target);
    for (const std::uint32_t lookahead : {0u, 2u}) {
      Encoder exact(EncoderOptions{.beam_width = 1u << 16, .lookahead = lookahead});
      EncodedRun run;
      exact.Encode(target, run);
      exact.Finish(run);
      EXPECT_EQ(exact.squared_error(), optimum) << "lookahead " << lookahead;
    }

    Encoder greedy(EncoderOptions{.beam_width = 1});
    EncodedRun run;
    greedy.Encode(target, run);
    greedy.Finish(run);
    EXPECT_GE(greedy.squared_error(), optimum);
  }
}

}  // namespace
}  // namespace opx
