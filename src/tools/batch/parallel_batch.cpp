#include "tools/batch/parallel_batch.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "tools/batch/batch_progress.h"
#include "tools/batch/diagnostics.h"
#include "tools/batch/ordered_messages.h"
#include "tools/process/exit_status.h"
#include "tools/process/interrupt.h"

namespace opx::tool {
namespace {

// One input's part of the batch bar.
class FileProgress final : public ProgressListener {
 public:
  FileProgress(BatchProgress& batch, std::size_t index) : batch_(batch), index_(index) {}
  void FileStarted(std::uint64_t total) override { batch_.FileStarted(index_, total); }
  void FileAdvanced(std::uint64_t done) override { batch_.FileAdvanced(index_, done); }

 private:
  BatchProgress& batch_;
  const std::size_t index_;
};

class ParallelBatch {
 public:
  ParallelBatch(const std::vector<BatchItem>& items, const std::vector<std::string>& inputs,
                const ConvertFunction& convert)
      : items_(items), convert_(convert), progress_(inputs), inputs_(items.size()) {}

  int Run(std::uint32_t jobs) {
    std::vector<std::thread> helpers;
    for (std::uint32_t i = 1; i < jobs && i < items_.size(); ++i) {
      try {
        helpers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones there are do the work
      }
    }
    Work();
    for (std::thread& helper : helpers) helper.join();
    return Finish();
  }

 private:
  struct Input {
    bool finished = false;
    FileOutcome outcome = FileOutcome::kDone;
    CapturedMessages messages;
  };

  void Work() {
    const auto count = static_cast<std::uint32_t>(items_.size());
    while (!Interrupted()) {
      const std::size_t index = next_to_start_.fetch_add(1);
      if (index >= items_.size()) return;
      FileProgress listener(progress_, index);
      Progress progress(listener);
      CapturedMessages messages;
      FileOutcome outcome;
      {
        const ScopedMessageCapture capture(messages);
        outcome = convert_(items_[index], progress, static_cast<std::uint32_t>(index + 1), count);
      }
      progress_.FileFinished(index);
      const std::lock_guard lock(mutex_);
      Input& input = inputs_[index];
      input.finished = true;
      input.outcome = outcome;
      input.messages = std::move(messages);
      ReleaseFinished();
    }
  }

  // Prints the lines of every finished input that has no unfinished one
  // before it. With `mutex_` held.
  void ReleaseFinished() {
    while (next_to_release_ < inputs_.size() && inputs_[next_to_release_].finished) {
      Release(next_to_release_);
      ++next_to_release_;
    }
  }

  void Release(std::size_t index) {
    Input& input = inputs_[index];
    if (input.outcome == FileOutcome::kInterrupted) {
      const ScopedMessageCapture capture(input.messages);
      ReportFileError(items_[index].input, "interrupted; no output written");
    }
    progress_.Release(input.messages);
    if (input.outcome == FileOutcome::kFailed) status_ = kExitFailure;
    if (input.outcome == FileOutcome::kInterrupted || input.outcome == FileOutcome::kInterruptedReported)
      interrupted_ = true;
  }

  // Every thread has ended: what is left to print are the lines of inputs
  // that finished after one that an interruption kept from starting.
  int Finish() {
    const std::lock_guard lock(mutex_);
    for (; next_to_release_ < inputs_.size(); ++next_to_release_) {
      if (inputs_[next_to_release_].finished) {
        Release(next_to_release_);
      } else if (!interrupted_) {
        // The first input not started is where a batch of one file after
        // another would have seen the interruption.
        inputs_[next_to_release_].outcome = FileOutcome::kInterrupted;
        Release(next_to_release_);
      }
    }
    progress_.Finish();
    return interrupted_ ? InterruptedExitStatus() : status_;
  }

  const std::vector<BatchItem>& items_;
  const ConvertFunction& convert_;
  std::atomic<std::size_t> next_to_start_{0};
  BatchProgress progress_;
  std::mutex mutex_;  // guards what follows
  std::vector<Input> inputs_;
  std::size_t next_to_release_ = 0;
  int status_ = 0;
  bool interrupted_ = false;
};

}  // namespace

std::uint32_t DefaultJobs() {
#if defined(__linux__)
  // The processors this process may run on, which a container or taskset
  // may make fewer than the machine's.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    return static_cast<std::uint32_t>(CPU_COUNT(&allowed));
#endif
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 0 ? processors : 1;
}

int ConvertInParallel(const std::vector<BatchItem>& items, std::uint32_t jobs,
                      const ConvertFunction& convert) {
  std::vector<std::string> inputs;
  inputs.reserve(items.size());
  for (const BatchItem& item : items) inputs.push_back(item.input);
  ParallelBatch batch(items, inputs, convert);
  return batch.Run(jobs);
}

}  // namespace opx::tool
