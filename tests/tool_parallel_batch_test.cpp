// The parallel batch prints as a batch of one file after another would,
// whatever order its conversions finish in, and stops at an interruption.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tools/batch/diagnostics.h"
#include "tools/batch/ordered_messages.h"
#include "tools/batch/parallel_batch.h"
#include "tools/commands/commands.h"
#include "tools/process/interrupt.h"

namespace opx::tool {
namespace {

// Lets one conversion wait until others have got somewhere.
class Gate {
 public:
  void Pass() {
    const std::lock_guard lock(mutex_);
    ++passed_;
    changed_.notify_all();
  }
  void WaitFor(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return passed_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int passed_ = 0;
};

struct Printed {
  std::string out;
  std::string err;
  int status = 0;
};

// The inputs, each with an output of its own, so that none collides.
std::vector<BatchItem> Items(const std::vector<std::string>& inputs) {
  std::vector<BatchItem> items;
  for (const std::string& input : inputs) items.push_back({input, "out-" + std::to_string(items.size())});
  return items;
}

Printed RunCapturing(const std::vector<std::string>& files, std::uint32_t jobs,
                     const ConvertFunction& convert) {
  Printed printed;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  printed.status = ConvertEach(Items(files), jobs, convert);
  printed.out = testing::internal::GetCapturedStdout();
  printed.err = testing::internal::GetCapturedStderr();
  return printed;
}

// Each input prints a report and, when its name says so, fails with a line
// on standard error; the first input ends last, after all the others.
TEST(ParallelBatch, PrintsEachInputsLinesInInputOrderWhateverOrderTheyFinishIn) {
  const std::vector<std::string> files = {"slow-bad", "good-1", "bad-2", "good-3", "bad-4", "bad-5"};
  for (const std::uint32_t jobs : {1u, 3u, 6u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    Gate others_done;
    const auto others = static_cast<int>(files.size()) - 1;
    const Printed printed = RunCapturing(
        files, jobs, [&](const BatchItem& item, Progress&, std::uint32_t index, std::uint32_t count) {
          const std::string& input = item.input;
          // With one input at a time the others cannot have run yet.
          if (index == 1 && jobs >= files.size()) others_done.WaitFor(others);
          EmitMessage(MessageStream::kOutput,
                      input + " " + std::to_string(index) + "/" + std::to_string(count) + "\n");
          const bool bad = input.find("bad") != std::string::npos;
          if (bad) ReportFileError(input, "refused");
          if (index != 1) others_done.Pass();
          return bad ? FileOutcome::kFailed : FileOutcome::kDone;
        });
    EXPECT_EQ(printed.out, "slow-bad 1/6\ngood-1 2/6\nbad-2 3/6\ngood-3 4/6\nbad-4 5/6\nbad-5 6/6\n");
    EXPECT_EQ(printed.err,
              "opxdec: slow-bad: refused\nopxdec: bad-2: refused\nopxdec: bad-4: refused\nopxdec: bad-5: "
              "refused\n");
    EXPECT_EQ(printed.status, kExitFailure);
  }
}

TEST(ParallelBatch, SucceedsWhenEveryInputIsDone) {
  const std::vector<std::string> files(20, "input");
  std::atomic<int> calls{0};
  const Printed printed =
      RunCapturing(files, 4, [&](const BatchItem&, Progress&, std::uint32_t, std::uint32_t) {
        ++calls;
        return FileOutcome::kDone;
      });
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ(calls.load(), 20);
  EXPECT_EQ(printed.err, "");
}

// An interruption is one of a process's signals, which sets the tool's flag
// for good: each case runs in a process of its own.
class ParallelBatchInterruption : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// a fails once b has seen the interruption; nothing after them starts.
[[noreturn]] void InterruptInFlight() {
  CatchInterrupts();
  Gate raised;
  std::atomic<int> started{0};
  const int status = ConvertEach(Items({"a", "b", "c", "d", "e"}), 2,
                                 [&](const BatchItem& item, Progress&, std::uint32_t, std::uint32_t) {
                                   const std::string& input = item.input;
                                   ++started;
                                   if (input == "b") {
                                     std::raise(SIGINT);
                                     raised.Pass();
                                     return FileOutcome::kInterrupted;
                                   }
                                   raised.WaitFor(1);
                                   ReportFileError(input, "refused");
                                   return FileOutcome::kFailed;
                                 });
  if (started != 2) ReportFileError("batch", std::to_string(started) + " inputs started");
  std::exit(status);
}

// The interruption comes as a and b end well: c is where a batch of one
// file after another would have stopped.
[[noreturn]] void InterruptBetweenInputs() {
  CatchInterrupts();
  Gate started;
  Gate raised;
  const int status = ConvertEach(Items({"a", "b", "c", "d"}), 2,
                                 [&](const BatchItem& item, Progress&, std::uint32_t, std::uint32_t) {
                                   const std::string& input = item.input;
                                   started.Pass();
                                   started.WaitFor(2);
                                   if (input == "a") {
                                     std::raise(SIGTERM);
                                     raised.Pass();
                                   }
                                   raised.WaitFor(1);
                                   return FileOutcome::kDone;
                                 });
  std::exit(status);
}

TEST_F(ParallelBatchInterruption, NamesTheInterruptedInputsInOrderAndStartsNoMore) {
  EXPECT_EXIT(InterruptInFlight(), testing::ExitedWithCode(130),
              "^opxdec: a: refused\nopxdec: b: interrupted; no output written\n$");
}

TEST_F(ParallelBatchInterruption, NamesTheFirstInputNotStartedWhenNoneWasUnderWay) {
  EXPECT_EXIT(InterruptBetweenInputs(), testing::ExitedWithCode(143),
              "^opxdec: c: interrupted; no output written\n$");
}

}  // namespace
}  // namespace opx::tool
