// The page's whole interface to the core: streams opened from the page's own
// bytes through the same stream code as the plugin (or, given a path, from
// the module's in-memory file system through its file calls), the tool's own
// descriptions and reasons, its WAV header, and its encoder over its WAV
// reader, which reads the page's bytes from memory as well. Nothing here
// decodes or describes on its own.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/audio_block_encoder.h"
#include "audio/audio_input.h"
#include "audio/stream_encoder.h"
#include "audio/wav_header.h"
#include "audio/wav_reader.h"
#include "report/info_report.h"
#include "report/stream_file_facts.h"
#include "stream/frame_reader.h"
#include "stream/memory_source.h"
#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"
#include "stream/stream_encodings.h"

namespace opx::web {
namespace {

using emscripten::val;

// The tool's way of naming a file in a failure: "opxdec: NAME: REASON".
std::string FailureLine(const std::string& name, const std::string& reason) {
  return "opxdec: " + name + ": " + reason;
}

val BytesView(const std::uint8_t* bytes, std::size_t count) {
  return val(emscripten::typed_memory_view(count, bytes));
}

// One stream file, by the name the page shows: the file's bytes, or where
// the file lies in the file system.
class WebStream {
 public:
  explicit WebStream(std::string name) : name_(std::move(name)) {}

  // `input` is the file's bytes (a Uint8Array or an ArrayBuffer, copied
  // once into the module's memory and read from there) or a path.
  bool open(const val& input) {
    close();
    if (input.isString()) return OpenPath(input.as<std::string>());
    return OpenBytes(input);
  }

  // What `opxdec info --json` and `opxdec info` print, and what the tool
  // prints on standard error when it cannot open the file.
  std::string infoJson() const { return json_; }
  std::string infoText() const { return text_; }
  std::string error() const { return error_; }

  // The bytes of the next render of up to `size` bytes, as a view of the
  // module's memory that stays valid until the next call.
  val render(std::uint32_t size) {
    if (!reader_) return BytesView(nullptr, 0);
    if (buffer_.size() < size) buffer_.resize(size);
    const std::size_t rendered = reader_->ReadRendered(buffer_.data(), size);
    return BytesView(buffer_.data(), rendered);
  }

  std::uint32_t setPosition(std::uint32_t position_ms) {
    if (!reader_) return 0;
    const std::uint32_t reached_ms = SeekToMillisecond(*stream_, position_ms);
    reader_->StreamMoved();
    return reached_ms;
  }

  void close() {
    reader_.reset();
    stream_.reset();
    source_.reset();
    bytes_.reset();
  }

 private:
  bool OpenPath(const std::string& path) {
    stream_.reset(new (std::nothrow) PcmStream);
    if (stream_ && stream_->Open(path.c_str(), &info_)) {
      reader_.emplace(*stream_);
      const auto facts = tool::OwnFormatFacts(path);
      json_ = tool::InfoJson(name_, info_, facts);
      text_ = tool::InfoText(name_, info_, facts);
      return true;
    }
    stream_.reset();
    error_ = FailureLine(name_, tool::OpenFailureReason(path, false));
    return false;
  }

  bool OpenBytes(const val& input) {
    const val uint8_array = val::global("Uint8Array");
    const val view = input.instanceof (uint8_array) ? input : uint8_array.new_(input);
    const auto size = view["length"].as<std::size_t>();
    bytes_.reset(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
    stream_.reset(new (std::nothrow) PcmStream);
    if (!bytes_ || !stream_) {
      close();
      error_ = FailureLine(name_, "not enough memory for the file");
      return false;
    }
    val(emscripten::typed_memory_view(size, bytes_.get())).call<void>("set", view);
    const std::span<const std::uint8_t> bytes(bytes_.get(), size);
    source_.emplace(bytes);
    // What the stream reads of the header, and the file's size.
    tool::StreamFileFacts facts;
    std::uint8_t header[kHeaderSize] = {};
    std::copy_n(bytes.begin(), std::min<std::size_t>(size, kHeaderSize), header);
    facts.header = StreamHeader::Parse(header);
    facts.file_size = size;
    if (stream_->Open(*source_, &info_)) {
      reader_.emplace(*stream_);
      json_ = tool::InfoJson(name_, info_, facts);
      text_ = tool::InfoText(name_, info_, facts);
      return true;
    }
    close();
    const std::string refusal = tool::HeaderRefusal(facts.header);
    error_ = FailureLine(name_, refusal.empty() ? "the module could not open it" : refusal);
    return false;
  }

  std::string name_;
  // Declared before the stream, which reads them until it goes.
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::optional<MemorySource> source_;
  std::unique_ptr<PcmStream> stream_;
  std::optional<FrameReader> reader_;
  StreamInfo info_ = {};
  std::string json_, text_, error_;
  std::vector<std::uint8_t> buffer_;
};

// The 80-byte header of the WAV file `opxdec decode` writes for `data_bytes`
// bytes of rendered data (a double, since JavaScript numbers are).
val WavHeader(std::uint32_t sample_rate, std::uint32_t bits_per_sample, double data_bytes) {
  const tool::PcmFormat format{sample_rate, 1, static_cast<std::uint16_t>(bits_per_sample)};
  const tool::WavHeaderBytes header = tool::MakeWavHeader(format, static_cast<std::uint64_t>(data_bytes));
  return BytesView(header.data(), header.size()).call<val>("slice");  // a copy: the bytes are on the stack
}

std::uint32_t WavPadding(double data_bytes) {
  return tool::WavPadding(static_cast<std::uint64_t>(data_bytes));
}

// A WAV file turned into a compressed stream file as `opxdec encode` does:
// the tool's WAV reader and its encoding of blocks mixed to mono, a block a
// step so that the page can show progress.
class WavEncoder {
 public:
  explicit WavEncoder(std::string name) : name_(std::move(name)) {}

  // `input` is the WAV file's bytes (a Uint8Array or an ArrayBuffer), copied
  // once into the module's memory and read from there.
  bool open(const val& input, int quality) {
    block_encoder_.reset();  // it reads the reader about to go
    reader_.reset();
    source_.reset();
    const val uint8_array = val::global("Uint8Array");
    const val view = input.instanceof (uint8_array) ? input : uint8_array.new_(input);
    const auto size = view["length"].as<std::size_t>();
    bytes_.reset(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
    if (!bytes_) return Fail("not enough memory for the file");
    val(emscripten::typed_memory_view(size, bytes_.get())).call<void>("set", view);
    source_.emplace(std::span<const std::uint8_t>(bytes_.get(), size));
    std::string error;
    reader_ = tool::WavReader::Open(*source_, error);
    if (!reader_) return Fail(error);
    const tool::AudioProperties& properties = reader_->properties();
    if (const std::string refusal = SampleRateRefusal(properties.sample_rate); !refusal.empty())
      return Fail(refusal);
    encoding_ = std::make_unique<tool::StreamEncoder>(StreamEncodingKind::kCompressed, quality);
    block_encoder_ = std::make_unique<tool::AudioBlockEncoder>(*reader_, kBlockFrames, *encoding_);
    data_.assign(kHeaderSize, 0);
    return true;
  }

  std::string error() const { return error_; }
  double frames() const { return reader_ ? static_cast<double>(reader_->properties().frames) : 0; }

  // Encodes the next block; returns the frames it read, 0 at the end of the
  // input or on a failure (then error() is not empty).
  std::uint32_t step() {
    if (!block_encoder_) return 0;
    std::string error;
    const std::size_t read = block_encoder_->EncodeNext(data_, error);
    if (read == 0 && !error.empty()) Fail(error);
    return static_cast<std::uint32_t>(read);
  }

  // The whole stream file, header included; empty after a failure.
  val finish() {
    if (!reader_ || !encoding_ || !error_.empty()) return BytesView(nullptr, 0);
    encoding_->Finish(data_);
    const std::uint64_t data_bytes = data_.size() - kHeaderSize;
    if (data_bytes > UINT32_MAX) {
      Fail(kTooLongForStream);
      return BytesView(nullptr, 0);
    }
    const auto header = tool::MakeStreamHeader(StreamEncodingKind::kCompressed,
                                               static_cast<std::uint16_t>(reader_->properties().sample_rate),
                                               static_cast<std::uint32_t>(data_bytes));
    std::copy(header.begin(), header.end(), data_.begin());
    block_encoder_.reset();
    encoding_.reset();
    reader_.reset();
    source_.reset();
    bytes_.reset();
    return BytesView(data_.data(), data_.size());
  }

 private:
  static constexpr std::size_t kBlockFrames = 1 << 15;

  bool Fail(const std::string& reason) {
    error_ = FailureLine(name_, reason);
    return false;
  }

  std::string name_;
  std::string error_;
  // Declared before the reader, which reads them until it goes.
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::optional<MemorySource> source_;
  std::unique_ptr<tool::WavReader> reader_;
  std::unique_ptr<tool::StreamEncoder> encoding_;
  std::unique_ptr<tool::AudioBlockEncoder> block_encoder_;  // reads reader_ into encoding_
  std::vector<std::uint8_t> data_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(opxdec) {
  emscripten::class_<WebStream>("Stream")
      .constructor<std::string>()
      .function("open", &WebStream::open)
      .function("infoJson", &WebStream::infoJson)
      .function("infoText", &WebStream::infoText)
      .function("error", &WebStream::error)
      .function("render", &WebStream::render)
      .function("setPosition", &WebStream::setPosition)
      .function("close", &WebStream::close);
  emscripten::class_<WavEncoder>("WavEncoder")
      .constructor<std::string>()
      .function("open", &WavEncoder::open)
      .function("error", &WavEncoder::error)
      .function("frames", &WavEncoder::frames)
      .function("step", &WavEncoder::step)
      .function("finish", &WavEncoder::finish);
  emscripten::function("wavHeader", &WavHeader);
  emscripten::function("wavPadding", &WavPadding);
}

}  // namespace opx::web
