/*
 * Lets libsndfile decode from a byte source instead of a file on disk. SourceCalls answers the
 * library's length, seek, read and tell callbacks, and SndfileReader turns the decoded frames into
 * the AudioReader interface. OpenWithSndfile joins them: it checks that the library is there,
 * rewinds the source, opens it and passes both the handle and the callbacks to the reader, which
 * keeps them until it closes the file.
 */
#include "audio/sndfile_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "audio/sndfile_library.h"

namespace opx::tool {
namespace {

// libsndfile's virtual I/O over a byte source, which moves by absolute
// offsets and cannot tell where it is: the offset is kept here.
class SourceCalls {
 public:
  explicit SourceCalls(ByteSource& source) : source_(source) {}
  // The order is that of the fields in SF_VIRTUAL_IO. The functions are static because the library
  // calls them with plain pointers and passes the object back as `user`.
  SF_VIRTUAL_IO calls{&Length, &Seek, &Read, &Write, &Tell};

 private:
  static SourceCalls& Of(void* user) { return *static_cast<SourceCalls*>(user); }
  static sf_count_t Length(void* user) {
    const std::uint64_t size = Of(user).source_.Size();
    // A size that is unknown or does not fit the signed type becomes -1, which Seek also relies on
    // to refuse seeking from the end.
    return size == ByteSource::kUnknownSize || size > INT64_MAX ? -1 : static_cast<sf_count_t>(size);
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    SourceCalls& self = Of(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<sf_count_t>(self.offset_);
    if (whence == SEEK_END) {
      base = Length(user);
      if (base < 0) return -1;
    }
    const sf_count_t target = base + offset;
    if (target < 0 || !self.source_.Seek(static_cast<std::uint64_t>(target))) return -1;
    // The offset changes only after the source has moved, so a refused seek leaves Tell's answer
    // as it was.
    self.offset_ = static_cast<std::uint64_t>(target);
    return target;
  }
  static sf_count_t Read(void* destination, sf_count_t count, void* user) {
    SourceCalls& self = Of(user);
    auto* bytes = static_cast<std::uint8_t*>(destination);
    sf_count_t done = 0;
    // The source may return less than asked, so reading goes on until the count is met or it
    // returns 0. Its count is 32 bits wide, so a larger request is split into pieces.
    while (done < count) {
      const auto asked = static_cast<std::uint32_t>(std::min<sf_count_t>(count - done, UINT32_MAX));
      const std::uint32_t got = self.source_.Read(bytes + done, asked);
      if (got == 0) break;
      done += got;
    }
    self.offset_ += static_cast<std::uint64_t>(done);
    return done;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* user) { return static_cast<sf_count_t>(Of(user).offset_); }

  ByteSource& source_;
  std::uint64_t offset_ = 0;
};

class SndfileReader final : public AudioReader {
 public:
  SndfileReader(SNDFILE* file, const SF_INFO& info, std::unique_ptr<SourceCalls> calls)
      : file_(file), calls_(std::move(calls)) {
    properties_.sample_rate = static_cast<std::uint32_t>(info.samplerate);
    properties_.channels = static_cast<std::uint32_t>(info.channels);
    // A negative frame count becomes 0 instead of wrapping to a huge unsigned number.
    properties_.frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  }
  // The destructor's body runs before the members are destroyed, so the callbacks still exist
  // while the library closes the file.
  ~SndfileReader() override { Sndfile().close(file_); }
  SndfileReader(const SndfileReader&) = delete;
  SndfileReader& operator=(const SndfileReader&) = delete;

  const AudioProperties& properties() const override { return properties_; }

  // Integer formats come normalised to a full scale of 1.0, libsndfile's
  // default for reading doubles.
  std::size_t Read(double* samples, std::size_t frames, std::string& error) override {
    const SndfileCalls& sndfile = Sndfile();
    const sf_count_t read = sndfile.readf_double(file_, samples, static_cast<sf_count_t>(frames));
    // The library returns 0 both at the end and on failure; its error state decides whether
    // `error` is filled.
    if (read <= 0) {
      if (sndfile.error(file_) != SF_ERR_NO_ERROR)
        error = std::string("cannot read: ") + sndfile.strerror(file_);
      return 0;
    }
    return static_cast<std::size_t>(read);
  }

 private:
  SNDFILE* file_;
  std::unique_ptr<SourceCalls> calls_;  // libsndfile reads through them until closed
  AudioProperties properties_;
};

}  // namespace

std::unique_ptr<AudioReader> OpenWithSndfile(ByteSource& source, std::string& error) {
  const SndfileCalls& sndfile = Sndfile();
  if (!sndfile.ready()) {
    error = SndfileMissing(sndfile, "cannot read audio files: ");
    return nullptr;
  }
  // Allocated on the heap because the library keeps this address as its user data, and it must not
  // change when ownership moves to the reader.
  std::unique_ptr<SourceCalls> calls(new (std::nothrow) SourceCalls(source));
  // The source may have been read before, and the offset kept in SourceCalls starts at 0, so the
  // two have to agree.
  if (!calls || !source.Seek(0)) {
    error = calls ? "cannot read: the input cannot go back to its start" : "not enough memory";
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file;
  {
    // The lock is held until the reason has been copied into `error`, or another thread's open
    // could replace it first.
    const std::lock_guard lock(SndfileOpenTurn());
    file = sndfile.open_virtual(&calls->calls, SFM_READ, &info, calls.get());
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
  // If the allocation fails, the constructor's arguments are not evaluated, so `calls` still owns
  // the callbacks while the file is closed below.
  std::unique_ptr<AudioReader> reader(new (std::nothrow) SndfileReader(file, info, std::move(calls)));
  if (!reader) {
    sndfile.close(file);
    error = "not enough memory";
  }
  return reader;
}

}  // namespace opx::tool
