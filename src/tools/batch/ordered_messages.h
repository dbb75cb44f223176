// The lines the tool prints about each input (errors on standard error,
// reports on standard output), which a parallel batch holds back so that
// they appear in the order of the inputs, as a run of one file after
// another prints them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace opx::tool {

enum class MessageStream { kOutput, kError };

// Writes `text` to standard output or standard error; while the calling
// thread captures (ScopedMessageCapture), keeps it for later instead.
void EmitMessage(MessageStream stream, std::string_view text);

// The text of one input's lines, in the order they came.
class CapturedMessages {
 public:
  void Add(MessageStream stream, std::string_view text);
  // Writes what was kept to its streams, in order, and forgets it.
  void Release();
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    MessageStream stream;
    std::string text;
  };
  std::vector<Entry> entries_;
};

// While it lives, what the constructing thread emits goes into `messages`.
// Captures nest: the previous one is restored at the end.
class ScopedMessageCapture {
 public:
  explicit ScopedMessageCapture(CapturedMessages& messages);
  ~ScopedMessageCapture();
  ScopedMessageCapture(const ScopedMessageCapture&) = delete;
  ScopedMessageCapture& operator=(const ScopedMessageCapture&) = delete;

 private:
  CapturedMessages* previous_;
};

}  // namespace opx::tool
