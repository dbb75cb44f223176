// The WAV writer and the raw writer.
#include <new>

#include "tools/output/pcm_sink.h"
#include "tools/output/pcm_writers.h"

namespace opx::tool {
namespace {

class WavSink final : public PcmSink {
 public:
  explicit WavSink(OutputTarget& output) : output_(output) {}

  // An output that cannot go back (a pipe, a terminal) gets its header
  // first: with the length when it is known, otherwise with the sizes that
  // mean "to the end". A file gets sizes of 0 until Finish fills them in.
  bool Begin(const PcmFormat& format, std::optional<std::uint64_t> expected_bytes,
             std::string& error) override {
    format_ = format;
    if (!output_.can_rewrite_start()) announced_ = expected_bytes;
    const WavHeaderBytes header = output_.can_rewrite_start() ? MakeWavHeader(format_, 0)
                                  : announced_                ? MakeWavHeader(format_, *announced_)
                                                              : MakeStreamingWavHeader(format_);
    return output_.Write(header.data(), header.size(), error);
  }

  bool Write(const std::uint8_t* data, std::size_t size, std::string& error) override {
    return output_.Write(data, size, error);
  }

  bool Finish(std::uint64_t total, std::string& error) override {
    if (announced_ && total != *announced_) {
      error = "the stream gave " + std::to_string(total) +
              " bytes where the header written first announced " + std::to_string(*announced_);
      return false;
    }
    const std::uint8_t pad = 0;
    if (!output_.Write(&pad, WavPadding(total), error)) return false;
    if (!output_.can_rewrite_start()) return true;
    const WavHeaderBytes header = MakeWavHeader(format_, total);
    return output_.RewriteStart(header.data(), header.size(), error);
  }

 private:
  OutputTarget& output_;
  PcmFormat format_;
  std::optional<std::uint64_t> announced_;
};

// Exactly the bytes the module renders, and nothing else.
class RawSink final : public PcmSink {
 public:
  explicit RawSink(OutputTarget& output) : output_(output) {}

  bool Begin(const PcmFormat&, std::optional<std::uint64_t>, std::string&) override { return true; }
  bool Write(const std::uint8_t* data, std::size_t size, std::string& error) override {
    return output_.Write(data, size, error);
  }
  bool Finish(std::uint64_t, std::string&) override { return true; }

 private:
  OutputTarget& output_;
};

}  // namespace

std::unique_ptr<PcmSink> MakeWavSink(OutputTarget& output) {
  return std::unique_ptr<PcmSink>(new (std::nothrow) WavSink(output));
}

std::unique_ptr<PcmSink> MakeRawSink(OutputTarget& output) {
  return std::unique_ptr<PcmSink>(new (std::nothrow) RawSink(output));
}

}  // namespace opx::tool
