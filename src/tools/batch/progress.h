// A one-line progress bar on standard error, drawn only when standard error
// is a terminal, so that logs and pipes never see it.
#pragma once

#include <cstdint>
#include <string>

namespace opx::tool {

bool StandardErrorIsTerminal();

// Told what a Progress of one file of a parallel batch would draw, so that
// the batch draws one bar for all of its files.
class ProgressListener {
 public:
  virtual void FileStarted(std::uint64_t total) = 0;
  virtual void FileAdvanced(std::uint64_t done) = 0;

 protected:
  ~ProgressListener() = default;
};

class Progress {
 public:
  Progress();
  // Draws nothing itself and tells `listener` instead.
  explicit Progress(ProgressListener& listener);
  ~Progress() { Finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Shows the bar for file `index` (from 1) of `count`, expecting `total` units.
  void Start(const std::string& label, std::uint32_t index, std::uint32_t count, std::uint64_t total);
  // Moves the bar, if one is shown.
  void Update(std::uint64_t done);
  // Clears the bar's line; Update then draws nothing until the next Start.
  void Finish();

 private:
  void Draw(std::uint32_t percent);

  ProgressListener* listener_ = nullptr;
  bool terminal_ = false;
  bool shown_ = false;
  std::string label_;
  std::uint64_t total_ = 0;
  std::uint32_t last_percent_ = 0;
};

}  // namespace opx::tool
