/*
 * Combines the reports of converting threads into one line on standard error, rewritten in place
 * with a carriage return. Updates change the counters and redraw under mutex_, so a redraw sees
 * consistent figures. When standard error is no terminal the updates return early and shown_width_
 * stays 0, which makes Clear print nothing, while Release still writes its messages.
 */
#include "tools/batch/batch_progress.h"

#include <cstdio>
#include <filesystem>

#include "platform/file_name.h"
#include "tools/batch/progress.h"

namespace opx::tool {
namespace {

constexpr std::size_t kBarWidth = 30;
// A terminal redraws no faster than this helps anyone read it.
constexpr std::chrono::milliseconds kRedrawInterval{100};

std::string Megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / 1e6);
  return text;
}

}  // namespace

BatchProgress::BatchProgress(const std::vector<std::string>& files)
    : terminal_(StandardErrorIsTerminal()), start_(std::chrono::steady_clock::now()), files_(files.size()) {
  if (!terminal_) return;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(PathOfName(files[i]), ignored);
    // On an error file_size returns the largest value, which would wrap the total; as 0 the input
    // adds nothing to the bar.
    files_[i].bytes = size == static_cast<std::uintmax_t>(-1) ? 0 : size;
    total_bytes_ += files_[i].bytes;
  }
  std::lock_guard lock(mutex_);
  Draw();
}

BatchProgress::~BatchProgress() { Finish(); }

void BatchProgress::FileStarted(std::size_t index, std::uint64_t total) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  files_[index].total = total;
  files_[index].done = 0;
  DrawIfDue();
}

void BatchProgress::FileAdvanced(std::size_t index, std::uint64_t done) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  files_[index].done = done;
  DrawIfDue();
}

void BatchProgress::FileFinished(std::size_t index) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  // A second call would add the input's bytes again and could push the percentage past 100.
  if (files_[index].finished) return;
  files_[index].finished = true;
  ++finished_files_;
  finished_bytes_ += files_[index].bytes;
  Draw();
}

void BatchProgress::Release(CapturedMessages& messages) {
  if (messages.empty()) return;
  std::lock_guard lock(mutex_);
  Clear();
  messages.Release();
  // Drawn without waiting for the interval, since Clear has just erased the bar.
  if (terminal_) Draw();
}

void BatchProgress::Finish() {
  std::lock_guard lock(mutex_);
  Clear();
}

void BatchProgress::DrawIfDue() {
  if (std::chrono::steady_clock::now() - last_draw_ >= kRedrawInterval) Draw();
}

void BatchProgress::Draw() {
  last_draw_ = std::chrono::steady_clock::now();
  // Inputs under way count by the share of their units done.
  std::uint64_t done_bytes = finished_bytes_;
  for (const File& file : files_) {
    // Finished inputs are already in finished_bytes_, and an input with no total has no share to
    // compute.
    if (file.finished || file.total == 0) continue;
    const double share =
        file.done >= file.total ? 1.0 : static_cast<double>(file.done) / static_cast<double>(file.total);
    done_bytes += static_cast<std::uint64_t>(share * static_cast<double>(file.bytes));
  }
  // Both divisions round down: 2 of 3 MB give 66 percent, then 66 * 30 / 100 = 19 marks and 11
  // dots. A percentage above 100 would make the unsigned kBarWidth - filled wrap, hence the cap on
  // share.
  const std::uint64_t percent = total_bytes_ == 0 ? 0 : done_bytes * 100 / total_bytes_;
  const auto filled = static_cast<std::size_t>(percent * kBarWidth / 100);
  const double seconds = std::chrono::duration<double>(last_draw_ - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(done_bytes) / seconds : 0;

  std::string line = std::to_string(finished_files_) + "/" + std::to_string(files_.size()) + " files [";
  line.append(filled, '#').append(kBarWidth - filled, '.').append("] ");
  const std::string percent_text = std::to_string(percent);
  line.append(percent_text.size() < 3 ? 3 - percent_text.size() : 0, ' ').append(percent_text).append("%  ");
  line.append(Megabytes(static_cast<double>(done_bytes))).append(" of ");
  line.append(Megabytes(static_cast<double>(total_bytes_))).append(" MB, ");
  line.append(Megabytes(rate)).append(" MB/s");
  // Spaces cover what is left of a longer line drawn before.
  const std::size_t width = line.size();
  if (shown_width_ > width) line.append(shown_width_ - width, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  // Keeps the widest line until Clear: after 60 columns and then 58, two spaces are added and the
  // width stays 60.
  if (width > shown_width_) shown_width_ = width;
}

void BatchProgress::Clear() {
  if (shown_width_ == 0) return;
  // The width pads an empty string with spaces, and the last carriage return lets the next text
  // start at the left edge.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_width_), "");
  std::fflush(stderr);
  shown_width_ = 0;
}

}  // namespace opx::tool
