/*
 * Checks the encoder's search kernels by comparison. The nearest-move function is held against a
 * plain scan over all codes, and each vector kernel set that can be found is held against the
 * portable one on identical inputs. A shared list of edge-case and random states feeds both tests.
 * In the kernel test the portable results serve twice: as the expected fans, and then as the input
 * from which limits for the next kernel are built.
 */
#include "codec/search_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codec/encoder_model.h"

namespace opx {
namespace {

// States that reach every branch of the kernels: the reset state, a step of
// 1 (from which only the growing codes stay in bounds), steps about the
// largest from which every code stays in bounds and up to the largest
// allowed, accumulators near their limits and past both 16-bit rails, and
// random ones.
std::vector<ModelState> TestStates() {
  std::vector<ModelState> states = {{16, 0}, {1, 0}, {1, 5}, {1, -32768}, {1, 32767}, {2, 0}, {3, -7}};
  for (const std::int32_t step : {1, 2, 30559, 30560, 30561, 37037, 44740, 54121, 65535, 65536}) {
    // The last two put the outermost codes exactly on the limits: seven steps up from the first of
    // them end on 1 << 20, and eight steps down from the second end on -(1 << 20).
    for (const std::int32_t accumulator : {0, 32767, -32768, 40000, -40000, 1 << 19, 1 << 20, -(1 << 20),
                                           (1 << 20) - 7 * step, -(1 << 20) + 8 * step}) {
      if (accumulator >= -(1 << 20) && accumulator <= 1 << 20) states.push_back({step, accumulator});
    }
  }
  std::mt19937 random(5);
  for (int i = 0; i < 300; ++i) {
    // Every third state draws its step from the full range up to 65536; the others stay at 600 or
    // below, so small steps are well represented.
    const auto step = static_cast<std::int32_t>(1 + random() % (i % 3 == 0 ? 65536 : 600));
    // The cast comes before the subtraction so that it is done on signed values; the result runs
    // from -40000 to 40000.
    const auto accumulator = static_cast<std::int32_t>(random() % 80001) - 40000;
    states.push_back({step, accumulator});
  }
  return states;
}

// Both 16-bit limits with their neighbours, values around zero, and a few in between.
const std::int16_t kTargets[] = {-32768, -32767, -1, 0, 1, 7, -300, 12345, 32766, 32767};

// Sets for which FindSearchKernels returns null are left out, so callers can use each pointer
// unchecked. Outside x86 the list may be empty, and the comparison loop then does nothing.
std::vector<std::pair<std::string, const SearchKernels*>> VectorKernels() {
  std::vector<std::pair<std::string, const SearchKernels*>> kernels;
  if (const SearchKernels* sse2 = FindSearchKernels(SearchInstructions::kSse2))
    kernels.emplace_back("SSE2", sse2);
  if (const SearchKernels* avx2 = FindSearchKernels(SearchInstructions::kAvx2))
    kernels.emplace_back("AVX2", avx2);
#if defined(__x86_64__) || defined(__i386__)
  // EXPECT, because an ASSERT cannot be used in a function that returns a value.
  EXPECT_FALSE(kernels.empty()) << "an x86 build has SSE2 kernels";
#endif
  return kernels;
}

// The greedy choice as its definition reads, over all 16 codes.
Move NearestByDefinition(const ModelState& from, std::int16_t target) {
  Move below;
  Move above;
  bool has_below = false;
  bool has_above = false;
  for (std::int32_t delta = -8; delta <= 7; ++delta) {
    Move move;
    // Codes that TryMove refuses take no part, so one side may stay empty; the flags tell that
    // apart from a real move.
    if (!TryMove(from, delta, target, move)) continue;
    if (move.next.accumulator <= target) {
      below = move;  // the largest such delta wins
      has_below = true;
    } else if (!has_above) {
      above = move;
      has_above = true;
    }
  }
  if (!has_above) return below;
  if (!has_below) return above;
  if (below.error != above.error) return below.error < above.error ? below : above;
  return below.next.step <= above.next.step ? below : above;
}

TEST(SearchKernels, NearestMoveIsTheNearerOfTheMovesAroundTheTarget) {
  for (const ModelState& state : TestStates()) {
    for (const std::int16_t target : kTargets) {
      const Move fast = NearestMove(state, target);
      const Move plain = NearestByDefinition(state, target);
      ASSERT_EQ(fast.code, plain.code)
          << "step " << state.step << ", accumulator " << state.accumulator << ", target " << target;
      EXPECT_EQ(fast.error, plain.error);
    }
  }
}

TEST(SearchKernels, VectorKernelsMatchThePortableOne) {
  const SearchKernels& portable = *FindSearchKernels(SearchInstructions::kPortable);
  const std::vector<ModelState> states = TestStates();
  // Parallel columns, as the kernels take them: index i in both belongs to states[i], so they must
  // be filled together.
  std::vector<std::int32_t> steps;
  std::vector<std::int32_t> accumulators;
  for (const ModelState& state : states) {
    steps.push_back(state.step);
    accumulators.push_back(state.accumulator);
  }
  std::mt19937 random(6);
  // Eight values, the largest number of targets passed to continuation below.
  std::vector<std::int16_t> ahead(8);
  for (auto& target : ahead) target = static_cast<std::int16_t>(random());

  for (const auto& [name, kernels] : VectorKernels()) {
    SCOPED_TRACE(name);
    for (const std::int16_t target : kTargets) {
      std::vector<MoveFan> expected(states.size());
      std::vector<MoveFan> got(states.size());
      portable.expand({steps.data(), accumulators.data()}, states.size(), target, expected.data());
      kernels->expand({steps.data(), accumulators.data()}, states.size(), target, got.data());
      for (std::size_t i = 0; i < states.size(); ++i) {
        SCOPED_TRACE("state " + std::to_string(i) + ", target " + std::to_string(target));
        // Copied into vectors so that all kCodes values are compared and printed; comparing the
        // arrays directly would compare addresses.
        EXPECT_EQ(std::vector(got[i].step, got[i].step + kCodes),
                  std::vector(expected[i].step, expected[i].step + kCodes));
        EXPECT_EQ(std::vector(got[i].accumulator, got[i].accumulator + kCodes),
                  std::vector(expected[i].accumulator, expected[i].accumulator + kCodes));
        EXPECT_EQ(std::vector(got[i].error, got[i].error + kCodes),
                  std::vector(expected[i].error, expected[i].error + kCodes));
        EXPECT_EQ(std::vector(got[i].sample, got[i].sample + kCodes),
                  std::vector(expected[i].sample, expected[i].sample + kCodes));
        EXPECT_EQ(got[i].in_bounds, expected[i].in_bounds);
        EXPECT_EQ(got[i].at_or_below, expected[i].at_or_below);
      }
      // Limits on each side of every error, and about 2^31, where a signed
      // comparison of the lanes would turn over.
      for (const int code : {0, 5, 8, 15}) {
        // One below, equal to and one above the error, which shows whether both kernels treat a
        // limit that is exactly met alike.
        for (const std::int64_t offset : {-1, 0, 1}) {
          std::vector<std::uint32_t> limits;
          for (const MoveFan& fan : expected) {
            // Widened so that the offset is added without wrapping early. An error of 0 with
            // offset -1 becomes the limit 4294967295, the largest there is.
            limits.push_back(static_cast<std::uint32_t>(std::int64_t{fan.error[code]} + offset));
          }
          // Read as signed, 2147483648 would become the lowest value and sort below the 2147483647
          // set next.
          limits.back() = std::uint32_t{1} << 31;
          limits[limits.size() / 2] = (std::uint32_t{1} << 31) - 1;
          std::vector<std::uint32_t> expected_codes(states.size());
          std::vector<std::uint32_t> got_codes(states.size());
          // Both kernels get the portable fans, so a difference here comes from codes_within and
          // not from expand.
          portable.codes_within(expected.data(), states.size(), limits.data(), expected_codes.data());
          kernels->codes_within(expected.data(), states.size(), limits.data(), got_codes.data());
          ASSERT_EQ(got_codes, expected_codes) << "target " << target << ", limits by code " << code;
        }
      }
    }
    // Every count from none to past two vectors, for the partly filled last
    // vector, and continuations of none, one and eight targets.
    for (const std::size_t targets : {0u, 1u, 8u}) {
      for (std::size_t count = 0; count <= 20; ++count) {
        // A stride of 37 starts slices at each remainder modulo 8 in turn (0, 5, 2, 7 and so on),
        // so the columns are also read from addresses not aligned to a vector. The condition keeps
        // the slice inside the states.
        for (std::size_t first = 0; first + count <= states.size(); first += 37) {
          SCOPED_TRACE("states " + std::to_string(first) + " to " + std::to_string(first + count) + ", " +
                       std::to_string(targets) + " targets");
          const StateColumns columns{steps.data() + first, accumulators.data() + first};
          // The outputs are exactly `count` long: a partly filled last vector has no spare room to
          // spill into, and a count of 0 must write nothing.
          std::vector<std::uint64_t> expected(count);
          std::vector<std::int32_t> expected_steps(count);
          std::vector<std::int32_t> expected_accumulators(count);
          portable.continuation(columns, count, ahead.data(), targets, expected.data(),
                                {expected_steps.data(), expected_accumulators.data()});
          std::vector<std::uint64_t> got(count);
          std::vector<std::int32_t> got_steps(count);
          std::vector<std::int32_t> got_accumulators(count);
          kernels->continuation(columns, count, ahead.data(), targets, got.data(),
                                {got_steps.data(), got_accumulators.data()});
          ASSERT_EQ(got, expected);
          ASSERT_EQ(got_steps, expected_steps);
          ASSERT_EQ(got_accumulators, expected_accumulators);
        }
      }
    }
  }
}

}  // namespace
}  // namespace opx
