// A slow, plain model of one stream: header, open, close, render and seek,
// one read per step over an in-memory file, written for the tests from the
// format's description alone. It keeps the system's own decisions: a header
// with a rate below 1000 is refused, a render into no buffer moves nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "tests/reference/decoder_model.h"
#include "tests/reference/file_system_model.h"

namespace opx::reference {

// The eight words open gives the host: rate, channels, bits, length in ms,
// seekable, render unit and two reserved words.
using InfoWords = std::array<std::uint32_t, 8>;

class StreamModel {
 public:
  explicit StreamModel(const FileSystemModel& files) : files_(files) {}

  // False, changing nothing, when a file is held or a file open once failed
  // (which holds on for good); false for a null argument, a missing file, a
  // bad magic or a rate below 1000. `*info_out` is written only on success.
  bool Open(const char* name, InfoWords* info_out);
  void Close();
  std::uint32_t Render(std::uint8_t* buffer, std::uint32_t size);
  std::uint32_t SetPosition(std::uint32_t position_ms);

  bool is_open() const { return holds_ == Holds::kFile; }
  bool compressed() const { return (header_[9] & 0x02) != 0; }
  const InfoWords& info() const { return info_; }
  const DecoderModel& decoder() const { return decoder_; }
  // The file position, which may stand beyond the end of the file.
  std::uint64_t file_position() const { return position_; }

 private:
  enum class Holds { kNothing, kFailedOpen, kFile };

  // The platform's file calls, on the model file.
  std::uint32_t Read(std::uint8_t* destination, std::uint32_t count);
  // Skips, through the decoder, up to `count` bytes at the file position: the
  // bytes a read of `count` would bring.
  void ReadAndSkip(std::uint64_t count);
  // A move of the file pointer, whose distance is signed 32-bit: an offset
  // from 2^31 on cannot be set and leaves the position where it was.
  void MoveTo(std::uint64_t offset);

  std::uint32_t SamplesPerMs() const { return info_[0] / 1000; }
  std::uint32_t RenderRaw(std::uint8_t* buffer, std::uint32_t size);
  std::uint32_t RenderCompressed(std::uint8_t* buffer, std::uint32_t size);
  std::uint32_t SetRawPosition(std::uint32_t position_ms);
  std::uint32_t SetCompressedPosition(std::uint32_t position_ms);

  const FileSystemModel& files_;
  Holds holds_ = Holds::kNothing;
  std::shared_ptr<FileBytes> file_;
  std::uint64_t position_ = 0;
  std::array<std::uint8_t, 28> header_{};
  InfoWords info_{};
  DecoderModel decoder_;
};

}  // namespace opx::reference
