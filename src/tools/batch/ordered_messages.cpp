#include "tools/batch/ordered_messages.h"

#include <cstdio>

namespace opx::tool {
namespace {

// Where this thread's lines go while it converts one input of a parallel
// batch. Per thread, so that the code that reports a failure needs no sink
// handed down to it, and no thread ever sees another's capture.
thread_local CapturedMessages* current_capture = nullptr;

void Write(MessageStream stream, std::string_view text) {
  if (stream == MessageStream::kOutput) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  // Standard output is fully buffered into a file or pipe, and the Windows
  // C library buffers standard error there too: flushed around each line,
  // both keep their order when they go to one place (2>&1).
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void EmitMessage(MessageStream stream, std::string_view text) {
  if (current_capture != nullptr) {
    current_capture->Add(stream, text);
  } else {
    Write(stream, text);
  }
}

void CapturedMessages::Add(MessageStream stream, std::string_view text) {
  if (!entries_.empty() && entries_.back().stream == stream) {
    entries_.back().text.append(text);
  } else {
    entries_.push_back({stream, std::string(text)});
  }
}

void CapturedMessages::Release() {
  for (const Entry& entry : entries_) {
    Write(entry.stream, entry.text);
    // Standard output is buffered: flushed here, its lines keep their place
    // among those on standard error when both go to one terminal.
    if (entry.stream == MessageStream::kOutput) std::fflush(stdout);
  }
  entries_.clear();
}

ScopedMessageCapture::ScopedMessageCapture(CapturedMessages& messages) : previous_(current_capture) {
  current_capture = &messages;
}

ScopedMessageCapture::~ScopedMessageCapture() { current_capture = previous_; }

}  // namespace opx::tool
