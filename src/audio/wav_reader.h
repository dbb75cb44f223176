// A small reader of WAV files: integer PCM of 8 to 32 bits and IEEE float of
// 32 or 64 bits, plain or in WAVE_FORMAT_EXTENSIBLE, any number of channels,
// in RIFF or (past 4 GiB) RF64.
// It is the Windows build's only audio reader; natively libsndfile reads, and
// the tests hold this reader to what libsndfile makes of the same files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_input.h"
#include "stream/byte_source.h"

namespace opx::tool {

class WavReader final : public AudioReader {
 public:
  // Reads the file from `source`, which must outlive the reader. Null, with
  // the reason in `error`, when it is not a WAV file or holds an encoding
  // this reader does not decode.
  static std::unique_ptr<WavReader> Open(ByteSource& source, std::string& error);
  ~WavReader() override = default;
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  const AudioProperties& properties() const override { return properties_; }
  // A data chunk that claims more than the file holds ends at the last whole
  // frame in the file; so does a read that fails.
  std::size_t Read(double* samples, std::size_t frames, std::string& error) override;

 private:
  enum class Encoding { kUnsigned8, kSignedInteger, kFloat };

  explicit WavReader(ByteSource& source) : source_(source) {}
  bool ReadHeader(std::uint64_t file_size, std::string& error);
  bool ReadExactly(void* destination, std::size_t count);
  bool TakeFormat(const std::vector<std::uint8_t>& chunk, std::string& error);

  ByteSource& source_;
  AudioProperties properties_;
  Encoding encoding_ = Encoding::kSignedInteger;
  std::uint32_t bytes_per_value_ = 0;  // container bytes of one channel's value
  std::uint64_t frames_left_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace opx::tool
