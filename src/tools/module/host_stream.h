// One stream opened through a module, driven the way a host drives it:
// through the record's open, render, set-position and close, or through the
// newer interface's decoder, in the same terms (bytes and milliseconds).
#pragma once

#include <cstdint>
#include <string>

#include "host_interfaces/decoder_module.h"
#include "host_interfaces/module_record.h"
#include "tools/module/host_module.h"

namespace opx::tool {

class HostStream {
 public:
  explicit HostStream(const HostModule& module) : module_(module) {}
  ~HostStream() { Close(); }
  HostStream(const HostStream&) = delete;
  HostStream& operator=(const HostStream&) = delete;

  // True when the module opened `path`; `info()` then holds what it reported
  // (for the newer interface, its track's media information in these terms:
  // the length in milliseconds rounded down, the render unit its frames).
  // False also when the name cannot be handed to a record's open, or the
  // file cannot be opened for a decoder to read it.
  bool Open(const std::string& path);
  void Close();

  std::uint32_t Render(std::uint8_t* buffer, std::uint32_t size) const;
  // The record's set-position. A decoder seeks to the frame of `position_ms`
  // at the exact rate; the time of the frame it reached is returned, to the
  // nearest millisecond.
  std::uint32_t SetPosition(std::uint32_t position_ms) const;

  // True for a decoder of the newer interface, which seeks to the sample:
  // a time is then `rate` samples a second exactly, not whole samples a
  // millisecond.
  bool exact_positions() const { return decoder_ != nullptr; }

  const StreamInfo& info() const { return info_; }

 private:
  bool OpenDecoder(const std::string& path);

  const HostModule& module_;
  StreamHandle handle_ = nullptr;
  hostapi::DecoderInterface* decoder_ = nullptr;
  std::uint32_t frame_bytes_ = 0;
  StreamInfo info_{};
};

// The frame a decoder seeks to for `position_ms` at `sample_rate`: rounded
// down, in 64 bits.
constexpr std::uint64_t FrameOfMillisecond(std::uint32_t sample_rate, std::uint32_t position_ms) {
  return std::uint64_t{position_ms} * sample_rate / 1000;
}

}  // namespace opx::tool
