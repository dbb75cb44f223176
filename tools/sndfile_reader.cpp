#include "tools/sndfile_reader.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace opx::tool {
namespace {

class SndfileReader final : public AudioReader {
 public:
  SndfileReader(SNDFILE* file, const SF_INFO& info) : file_(file) {
    properties_.sample_rate = static_cast<std::uint32_t>(info.samplerate);
    properties_.channels = static_cast<std::uint32_t>(info.channels);
    properties_.frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  }
  ~SndfileReader() override { sf_close(file_); }
  SndfileReader(const SndfileReader&) = delete;
  SndfileReader& operator=(const SndfileReader&) = delete;

  const AudioProperties& properties() const override { return properties_; }

  // Integer formats come normalised to a full scale of 1.0, libsndfile's
  // default for reading doubles.
  std::size_t Read(double* samples, std::size_t frames, std::string& error) override {
    const sf_count_t read = sf_readf_double(file_, samples, static_cast<sf_count_t>(frames));
    if (read <= 0) {
      if (sf_error(file_) != SF_ERR_NO_ERROR) error = std::string("cannot read: ") + sf_strerror(file_);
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
  SF_INFO info{};
  SNDFILE* file;
  {
    // libsndfile keeps the reason of a failed open in a global of its own,
    // so opens on several threads (encode -j) take turns.
    static std::mutex open_turn;
    const std::lock_guard lock(open_turn);
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
      error = std::string("not audio that libsndfile reads (") + sf_strerror(nullptr) + ")";
      return nullptr;
    }
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    error = "audio without channels or without a sample rate";
    return nullptr;
  }
  return std::make_unique<SndfileReader>(file, info);
}

}  // namespace opx::tool
