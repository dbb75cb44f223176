// The one progress bar of a parallel batch: files done, input bytes done and
// the rate, drawn on standard error only when it is a terminal. Lines that
// the batch prints go above it.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/batch/ordered_messages.h"

namespace opx::tool {

class BatchProgress {
 public:
  // Takes the size of each input; one that cannot be read counts as empty.
  explicit BatchProgress(const std::vector<std::string>& files);
  ~BatchProgress();
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  // What the conversion of input `index` (from 0) reports, in its own units.
  void FileStarted(std::size_t index, std::uint64_t total);
  void FileAdvanced(std::size_t index, std::uint64_t done);
  void FileFinished(std::size_t index);

  // Clears the bar, releases `messages`, and draws the bar again below them.
  void Release(CapturedMessages& messages);
  // Clears the bar for good.
  void Finish();

 private:
  struct File {
    std::uint64_t bytes = 0;  // of the input
    std::uint64_t total = 0;  // units of its conversion, 0 before it starts
    std::uint64_t done = 0;
    bool finished = false;
  };
  // With `mutex_` held.
  void DrawIfDue();
  void Draw();
  void Clear();

  const bool terminal_;
  const std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::vector<File> files_;
  std::uint64_t total_bytes_ = 0;
  std::size_t finished_files_ = 0;
  std::uint64_t finished_bytes_ = 0;
  std::chrono::steady_clock::time_point last_draw_;
  std::size_t shown_width_ = 0;  // of the bar on the terminal, 0 when none shows
};

}  // namespace opx::tool
