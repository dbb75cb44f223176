/*
 * Draws a one-line percentage bar on standard error, or passes the same events to a listener.
 * Start builds the label and draws 0%, Update redraws only when the whole percent changes, and
 * Finish blanks the line. They share shown_: while it is false, Update draws nothing and Finish
 * returns at once. With a listener it stays false, so Finish is silent there.
 */
#include "tools/batch/progress.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace opx::tool {
namespace {

constexpr int kBarWidth = 30;
constexpr std::size_t kLabelWidth = 40;

}  // namespace

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(2) != 0;
#else
  return isatty(2) != 0;
#endif
}

Progress::Progress() : terminal_(StandardErrorIsTerminal()) {}

Progress::Progress(ProgressListener& listener) : listener_(&listener) {}

void Progress::Start(const std::string& label, std::uint32_t index, std::uint32_t count,
                     std::uint64_t total) {
  if (listener_ != nullptr) {
    listener_->FileStarted(total);
    return;
  }
  Finish();
  if (!terminal_) return;
  label_.clear();
  if (count > 1)
    label_.append("[").append(std::to_string(index)).append("/").append(std::to_string(count)).append("] ");
  // A 50-byte label gets a cut of 13: its last 37 bytes follow the dots, 40 in all.
  if (label.size() > kLabelWidth) {
    // The cut moves forward past continuation bytes, so that no UTF-8
    // character is split.
    std::size_t cut = label.size() - kLabelWidth + 3;
    while (cut < label.size() && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) ++cut;
    label_.append("...").append(label, cut);
  } else {
    label_.append(label);
  }
  total_ = total;
  shown_ = true;
  Draw(0);
}

void Progress::Update(std::uint64_t done) {
  if (listener_ != nullptr) {
    listener_->FileAdvanced(done);
    return;
  }
  if (!shown_) return;
  const std::uint64_t percent = total_ == 0 || done >= total_ ? 100 : done * 100 / total_;
  if (percent != last_percent_) Draw(static_cast<std::uint32_t>(percent));
}

void Progress::Draw(std::uint32_t percent) {
  last_percent_ = percent;
  char bar[kBarWidth + 1];
  const int filled = static_cast<int>(percent) * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r%s [%s] %3u%%", label_.c_str(), bar, percent);
  std::fflush(stderr);
}

void Progress::Finish() {
  if (!shown_) return;
  // The 8 covers two spaces, two brackets, three digits and the percent sign.
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + kBarWidth + 8, "");
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace opx::tool
