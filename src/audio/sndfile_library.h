// libsndfile, loaded on first use with dlopen: encode reads audio files
// through it and decode writes FLAC, Ogg Vorbis and Opus through it, while
// info, host and decode into WAV never map it (it brings a dozen codec
// libraries, a start-up several times that of a program without them).
#pragma once

#include <sndfile.h>

#include <mutex>
#include <string>

namespace opx::tool {

struct SndfileCalls {
  decltype(&sf_open) open = nullptr;
  decltype(&sf_open_virtual) open_virtual = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_readf_double) readf_double = nullptr;
  decltype(&sf_write_short) write_short = nullptr;
  decltype(&sf_format_check) format_check = nullptr;
  decltype(&sf_error) error = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  std::string unloadable;   // the loader's reason when the library did not load
  bool incomplete = false;  // loaded without a call this program needs

  bool ready() const { return unloadable.empty() && !incomplete; }
};

// What a caller says when the calls are not ready, after `unloadable_prefix`
// when the library did not load at all ("cannot read audio files: ").
std::string SndfileMissing(const SndfileCalls& calls, const std::string& unloadable_prefix);

// Loaded by the first caller, on one thread while any others wait, never
// closed and never changed afterwards.
const SndfileCalls& Sndfile();

// libsndfile keeps the reason of a failed open in a global of its own, so
// opens on several threads (-j) take turns through this lock.
std::mutex& SndfileOpenTurn();

}  // namespace opx::tool
