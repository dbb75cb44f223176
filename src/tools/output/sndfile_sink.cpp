// FLAC, Ogg Vorbis and Opus, encoded by libsndfile (loaded when the first
// such output begins) into the output through its virtual I/O, so that
// standard output and the temporary file are written alike.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "audio/rate_converter.h"
#include "audio/sndfile_library.h"
#include "tools/output/ogg_pages.h"
#include "tools/output/pcm_writers.h"

namespace opx::tool {
namespace {

const char* FormatTitle(OutputFormat format) {
  switch (format) {
    case OutputFormat::kFlac:
      return "FLAC";
    case OutputFormat::kOggVorbis:
      return "Ogg Vorbis";
    default:
      break;
  }
  return "Opus";
}

int MajorAndSubtype(OutputFormat format, std::uint16_t bits_per_sample) {
  switch (format) {
    case OutputFormat::kFlac:
      return SF_FORMAT_FLAC | (bits_per_sample == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16);
    case OutputFormat::kOggVorbis:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    default:
      break;
  }
  return SF_FORMAT_OGG | SF_FORMAT_OPUS;
}

// Opus is defined at these rates only, and libsndfile converts none: a
// stream at another rate is converted to the lowest of them above its own
// (11025 Hz to 12000, 22050 to 24000, 44100 to 48000), or to 48000.
std::uint32_t OpusRateFor(std::uint32_t rate) {
  for (const std::uint32_t opus_rate : {8000u, 12000u, 16000u, 24000u}) {
    if (rate <= opus_rate) return opus_rate;
  }
  return 48000;
}

// Samples converted and handed to libsndfile at a time.
constexpr std::size_t kBlockSamples = 1 << 14;

// A FLAC file of no samples, which libsndfile does not write (its encoder
// begins the file with the first samples): the marker and one STREAMINFO
// block, blocks of 4096 samples, frame sizes unknown, and the MD5 of nothing.
std::vector<std::uint8_t> EmptyFlac(std::uint32_t rate, std::uint32_t channels, std::uint32_t bits) {
  std::vector<std::uint8_t> file = {'f',  'L',  'a',  'C', 0x80, 0, 0, 34, 0x10,
                                    0x00, 0x10, 0x00, 0,   0,    0, 0, 0,  0};
  // 20 bits of rate, 3 of channels - 1, 5 of bits - 1, 36 of samples (0).
  const std::uint64_t packed =
      std::uint64_t{rate} << 44 | std::uint64_t{channels - 1} << 41 | std::uint64_t{bits - 1} << 36;
  for (int shift = 56; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(packed >> shift));
  const std::uint8_t md5_of_nothing[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                           0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
  file.insert(file.end(), md5_of_nothing, md5_of_nothing + 16);
  return file;
}

class SndfileSink final : public PcmSink {
 public:
  SndfileSink(OutputFormat format, OutputTarget& output, std::uint32_t ogg_serial)
      : format_(format), output_(output), pages_(ogg_serial) {}
  // A sink dropped before Finish (a stop request, a failed write) lets the
  // library go without writing its last pages: what standard output holds
  // is then what the interruption's line counted.
  ~SndfileSink() override {
    if (file_ == nullptr) return;
    output_error_ = "abandoned";
    Sndfile().close(file_);
  }
  SndfileSink(const SndfileSink&) = delete;
  SndfileSink& operator=(const SndfileSink&) = delete;

  bool Begin(const PcmFormat& format, std::optional<std::uint64_t>, std::string& error) override {
    const std::string title = FormatTitle(format_);
    if (format.bits_per_sample != 8 && format.bits_per_sample != 16) {
      error = title + " output takes 8-bit or 16-bit samples; the module renders " +
              std::to_string(format.bits_per_sample) + "-bit";
      return false;
    }
    // The FLAC encoder completes its first block (the length, the checksum)
    // at the end; into a pipe or a terminal that would land after the audio.
    // Ogg pages are written once, in order.
    if (format_ == OutputFormat::kFlac && !output_.can_rewrite_start()) {
      error =
          "FLAC output needs a file it can go back in, not a pipe or terminal (wav, raw, ogg and opus "
          "stream)";
      return false;
    }
    format_bytes_ = format.bits_per_sample / 8u;
    channels_ = format.channels;
    begun_format_ = format;
    const SndfileCalls& sndfile = Sndfile();
    const std::uint32_t rate =
        format_ == OutputFormat::kOpus ? OpusRateFor(format.sample_rate) : format.sample_rate;
    converting_ = rate != format.sample_rate;
    if (converting_ && !converter_.Start(format.sample_rate, rate, channels_, error)) return false;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = format.channels;
    info.format = MajorAndSubtype(format_, format.bits_per_sample);
    if (!sndfile.format_check(&info)) {
      error = title + " output cannot hold " + std::to_string(format.channels) + " channels at " +
              std::to_string(format.sample_rate) + " Hz";
      return false;
    }
    SF_VIRTUAL_IO calls{&Length, &Seek, &Read, &WriteCall, &Tell};
    const std::lock_guard lock(SndfileOpenTurn());
    file_ = sndfile.open_virtual(&calls, SFM_WRITE, &info, this);
    if (file_ == nullptr) {
      error =
          output_error_.empty() ? "cannot write " + title + ": " + sndfile.strerror(nullptr) : output_error_;
      return false;
    }
    return true;
  }

  bool Write(const std::uint8_t* data, std::size_t size, std::string& error) override {
    for (; size > 0; --size) {
      // A sample split between two chunks waits for its other byte.
      partial_[partial_size_++] = *data++;
      if (partial_size_ < format_bytes_) continue;
      pending_.push_back(format_bytes_ == 1 ? static_cast<short>((partial_[0] - 128) * 256)
                                            : static_cast<short>(partial_[0] | partial_[1] << 8));
      partial_size_ = 0;
      if (pending_.size() >= kBlockSamples && !WriteWholeFrames(error)) return false;
    }
    return WriteWholeFrames(error);
  }

  bool Finish(std::uint64_t, std::string& error) override {
    // A module's last incomplete frame, if any, has nothing to be encoded with.
    pending_.clear();
    if (converting_) {
      converter_.Finish(converted_values_);
      ToSamples();
      if (!WriteToLibrary(converted_, converted_.size(), error)) return false;
    }
    const SndfileCalls& sndfile = Sndfile();
    SNDFILE* const file = file_;
    file_ = nullptr;
    const int closed = sndfile.close(file);
    if (!output_error_.empty()) {
      error = output_error_;
      return false;
    }
    if (closed != 0) {
      error = std::string("cannot write ") + FormatTitle(format_) + ": " + sndfile.strerror(nullptr);
      return false;
    }
    if (format_ == OutputFormat::kFlac && output_.bytes_written() == 0) {
      const std::vector<std::uint8_t> empty =
          EmptyFlac(begun_format_.sample_rate, begun_format_.channels, begun_format_.bits_per_sample);
      return output_.Write(empty.data(), empty.size(), error);
    }
    if (format_ != OutputFormat::kFlac) {
      std::vector<std::uint8_t> pages;
      pages_.Finish(pages);
      return pages.empty() || output_.Write(pages.data(), pages.size(), error);
    }
    return true;
  }

 private:
  // libsndfile takes whole frames; the samples of an incomplete one wait.
  bool WriteWholeFrames(std::string& error) {
    const std::size_t whole = pending_.size() - pending_.size() % channels_;
    if (whole == 0) return true;
    if (converting_) {
      values_.resize(whole);
      for (std::size_t i = 0; i < whole; ++i) values_[i] = pending_[i] / 32768.0;
      converter_.Add(values_.data(), whole / channels_, converted_values_);
      ToSamples();
      if (!WriteToLibrary(converted_, converted_.size(), error)) return false;
    } else if (!WriteToLibrary(pending_, whole, error)) {
      return false;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
    return true;
  }

  // The converter's values as 16-bit samples, rounded to the nearest and
  // clamped (a filter's ripple can overshoot full scale).
  void ToSamples() {
    for (const double value : converted_values_) {
      const double scaled = std::clamp(value * 32768.0, -32768.0, 32767.0);
      converted_.push_back(static_cast<short>(std::lround(scaled)));
    }
    converted_values_.clear();
  }

  // Hands the first `count` samples of `samples` (whole frames) to
  // libsndfile; what was converted for it is used up.
  bool WriteToLibrary(std::vector<short>& samples, std::size_t count, std::string& error) {
    const SndfileCalls& sndfile = Sndfile();
    const auto items = static_cast<sf_count_t>(count);
    const bool written = items == 0 || sndfile.write_short(file_, samples.data(), items) == items;
    if (&samples == &converted_) converted_.clear();
    if (written && output_error_.empty()) return true;
    error = !output_error_.empty()
                ? output_error_
                : std::string("cannot write ") + FormatTitle(format_) + ": " + sndfile.strerror(file_);
    return false;
  }

  static SndfileSink& Of(void* user) { return *static_cast<SndfileSink*>(user); }
  // Ogg bytes held back for a whole page count as written.
  static sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(Of(user).output_.bytes_written() + Of(user).pages_.pending());
  }
  static sf_count_t Tell(void* user) {
    return static_cast<sf_count_t>(Of(user).output_.position() + Of(user).pages_.pending());
  }
  static sf_count_t Read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    OutputTarget& output = Of(user).output_;
    const sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(output.position())
                            : whence == SEEK_END ? static_cast<sf_count_t>(output.bytes_written())
                                                 : 0;
    const sf_count_t target = base + offset;
    if (target < 0 || !output.SeekTo(static_cast<std::uint64_t>(target))) return -1;
    return target;
  }
  static sf_count_t WriteCall(const void* data, sf_count_t count, void* user) {
    SndfileSink& sink = Of(user);
    if (count <= 0 || !sink.output_error_.empty()) return 0;
    std::string error;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const auto size = static_cast<std::size_t>(count);
    if (sink.format_ == OutputFormat::kFlac) {
      if (!sink.output_.Write(bytes, size, error)) sink.output_error_ = error;
      return sink.output_error_.empty() ? count : 0;
    }
    sink.page_bytes_.clear();
    if (!sink.pages_.Add(bytes, size, sink.page_bytes_)) {
      sink.output_error_ = "libsndfile wrote something that is not an Ogg page";
      return 0;
    }
    if (!sink.page_bytes_.empty() &&
        !sink.output_.Write(sink.page_bytes_.data(), sink.page_bytes_.size(), error)) {
      sink.output_error_ = error;
      return 0;
    }
    return count;
  }

  const OutputFormat format_;
  OutputTarget& output_;
  SNDFILE* file_ = nullptr;
  unsigned format_bytes_ = 2;
  std::size_t channels_ = 1;
  std::uint8_t partial_[2] = {};
  unsigned partial_size_ = 0;
  std::vector<short> pending_;  // samples not yet handed to libsndfile
  bool converting_ = false;     // an Opus output at another rate than the stream's
  RateConverter converter_;
  std::vector<double> values_;            // pending_ on a full scale of 1, for the converter
  std::vector<double> converted_values_;  // what it made of them
  std::vector<short> converted_;
  std::string output_error_;  // the output's reason when a write of libsndfile's failed
  PcmFormat begun_format_{};  // as Begin took it
  OggPageRewriter pages_;     // Ogg formats only
  std::vector<std::uint8_t> page_bytes_;
};

}  // namespace

std::optional<std::string> SndfileSinkUnavailable(OutputFormat format) {
  const SndfileCalls& sndfile = Sndfile();
  if (sndfile.ready()) return std::nullopt;
  return SndfileMissing(sndfile, std::string("cannot write ") + FormatTitle(format) + ": ");
}

std::unique_ptr<PcmSink> MakeSndfileSink(OutputFormat format, OutputTarget& output,
                                         std::uint32_t ogg_serial) {
  return std::unique_ptr<PcmSink>(new (std::nothrow) SndfileSink(format, output, ogg_serial));
}

}  // namespace opx::tool
