#include "audio/sndfile_reader.h"

#include <dlfcn.h>
#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace opx::tool {
namespace {

// libsndfile and the dozen codec libraries behind it are loaded on the first
// file that encode reads, not when the program starts: decode, info and host
// never need them, and the dynamic loader would map them on every run (a
// start-up several times that of a program without them).
struct SndfileCalls {
  decltype(&sf_open) open = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_readf_double) readf_double = nullptr;
  decltype(&sf_error) error = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  std::string missing;  // why the calls are not there, empty when they are
};

constexpr const char* kLibraryName = "libsndfile.so.1";

template <class Call>
bool Find(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  return call != nullptr;
}

SndfileCalls LoadSndfile() {
  SndfileCalls calls;
  // Loaded once for the life of the process, never closed.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    calls.missing = std::string("cannot read audio files: ") + dlerror();
    return calls;
  }
  if (!Find(library, "sf_open", calls.open) || !Find(library, "sf_close", calls.close) ||
      !Find(library, "sf_readf_double", calls.readf_double) || !Find(library, "sf_error", calls.error) ||
      !Find(library, "sf_strerror", calls.strerror)) {
    calls.missing = std::string(kLibraryName) + " lacks a call this program needs";
  }
  return calls;
}

// Loaded on first use, by one thread while any others wait, and never
// changed afterwards.
const SndfileCalls& Sndfile() {
  static const SndfileCalls calls = LoadSndfile();
  return calls;
}

class SndfileReader final : public AudioReader {
 public:
  SndfileReader(SNDFILE* file, const SF_INFO& info) : file_(file) {
    properties_.sample_rate = static_cast<std::uint32_t>(info.samplerate);
    properties_.channels = static_cast<std::uint32_t>(info.channels);
    // A negative count would turn into a huge unsigned one, so it is declared as 0.
    properties_.frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  }
  ~SndfileReader() override { Sndfile().close(file_); }
  SndfileReader(const SndfileReader&) = delete;
  SndfileReader& operator=(const SndfileReader&) = delete;

  const AudioProperties& properties() const override { return properties_; }

  // Integer formats come normalised to a full scale of 1.0, libsndfile's
  // default for reading doubles.
  std::size_t Read(double* samples, std::size_t frames, std::string& error) override {
    const SndfileCalls& sndfile = Sndfile();
    const sf_count_t read = sndfile.readf_double(file_, samples, static_cast<sf_count_t>(frames));
    if (read <= 0) {
      // A count of 0 stands for both the end of the audio and a failure; only the handle's error
      // state tells them apart, and `error` stays untouched at the end.
      if (sndfile.error(file_) != SF_ERR_NO_ERROR)
        error = std::string("cannot read: ") + sndfile.strerror(file_);
      return 0;
    }
    return static_cast<std::size_t>(read);
  }

 private:
  SNDFILE* file_;
  AudioProperties properties_;
};

}  // namespace

std::unique_ptr<AudioReader> OpenWithSndfile(const std::string& path, std::string& error) {
  // libsndfile words a missing or unreadable file less plainly than errno.
  std::FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  std::fclose(probe);
  const SndfileCalls& sndfile = Sndfile();
  if (!sndfile.missing.empty()) {
    error = sndfile.missing;
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file;
  {
    // libsndfile keeps the reason of a failed open in a global of its own,
    // so opens on several threads (encode -j) take turns.
    static std::mutex open_turn;
    const std::lock_guard lock(open_turn);
    file = sndfile.open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
      error = std::string("not audio that libsndfile reads (") + sndfile.strerror(nullptr) + ")";
      return nullptr;
    }
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sndfile.close(file);
    error = "audio without channels or without a sample rate";
    return nullptr;
  }
  return std::make_unique<SndfileReader>(file, info);
}

}  // namespace opx::tool
