/*
 * Models a stream as one file position and one decoder state that Open sets up and that rendering
 * and seeking both advance. Raw data is copied as it stands, while a compressed byte passes
 * through the decoder and becomes four output bytes. Because the decoder state depends on the
 * bytes before it, a compressed seek decodes its way to the target instead of jumping.
 */
#include "tests/reference/stream_model.h"

#include <algorithm>
#include <vector>

namespace opx::reference {

bool StreamModel::Open(const char* name, InfoWords* info_out) {
  if (holds_ != Holds::kNothing) return false;
  if (name == nullptr || info_out == nullptr) return false;
  file_ = files_.Find(name);
  if (file_ == nullptr) {
    // Close acts only on kFile, so this state outlasts it and each later Open is refused by the
    // first check.
    holds_ = Holds::kFailedOpen;
    return false;
  }
  holds_ = Holds::kFile;
  position_ = 0;

  // Header bytes beyond the end of the file keep what they held before.
  Read(header_.data(), 28);
  const bool magic = header_[0] == 'M' && header_[1] == 'C' && header_[2] == 'P' && header_[3] == 'O';
  const std::uint32_t flags = header_[9];
  const bool has_rate = (flags & 0x40) != 0;
  const std::uint32_t rate = has_rate ? header_[10] + 256u * header_[11] : 16000u;
  // Refusing rates below 1000 also keeps the samples per millisecond at 1 or more, so the
  // divisions here and in the seeks never divide by zero.
  if (!magic || rate < 1000) {
    Close();
    return false;
  }

  const std::uint32_t data_size =
      header_[4] + 256u * header_[5] + 65536u * header_[6] + 16777216u * header_[7];
  const bool is_compressed = (flags & 0x02) != 0;
  const std::uint32_t bits = (flags & 0x03) != 0 ? 16 : 8;
  const std::uint32_t samples_per_ms = rate / 1000;
  std::uint32_t render_unit = bits / 8;
  // At 16000 Hz with 16 bits, 32000 data bytes are 16000 samples, and at 16 a millisecond that
  // makes 1000 ms.
  std::uint32_t length_ms = data_size / render_unit / samples_per_ms;
  if (is_compressed) {
    render_unit = 1024;
    length_ms = (2u * data_size) / samples_per_ms;  // the doubling wraps at 32 bits
  }
  info_ = {rate, 1, bits, length_ms, 1, render_unit, 0, 0};
  *info_out = info_;
  decoder_.Reset();
  return true;
}

void StreamModel::Close() {
  // Header, info words and decoder keep their values; the next Open reads over the old header
  // bytes.
  if (holds_ != Holds::kFile) return;
  file_.reset();
  holds_ = Holds::kNothing;
}

std::uint32_t StreamModel::Render(std::uint8_t* buffer, std::uint32_t size) {
  if (!is_open() || buffer == nullptr) return 0;
  return compressed() ? RenderCompressed(buffer, size) : RenderRaw(buffer, size);
}

std::uint32_t StreamModel::SetPosition(std::uint32_t position_ms) {
  if (!is_open()) return 0;
  return compressed() ? SetCompressedPosition(position_ms) : SetRawPosition(position_ms);
}

std::uint32_t StreamModel::RenderRaw(std::uint8_t* buffer, std::uint32_t size) { return Read(buffer, size); }

std::uint32_t StreamModel::RenderCompressed(std::uint8_t* buffer, std::uint32_t size) {
  // Rounds down to whole stored bytes: a size of 10 reads 2 and writes 8, and a size below 4
  // delivers nothing.
  const std::uint32_t wanted = size / 4;
  std::vector<std::uint8_t> stored(wanted);
  const std::uint32_t got = Read(stored.data(), wanted);
  decoder_.Bytes(stored.data(), got, buffer);
  return 4 * got;
}

std::uint32_t StreamModel::SetRawPosition(std::uint32_t position_ms) {
  const std::uint64_t bytes_per_sample = info_[2] / 8;
  const std::uint64_t offset = bytes_per_sample * SamplesPerMs() * position_ms;
  MoveTo(28 + offset);
  return static_cast<std::uint32_t>(offset / bytes_per_sample / SamplesPerMs());
}

std::uint32_t StreamModel::SetCompressedPosition(std::uint32_t position_ms) {
  const std::uint64_t current = position_ - 28u;
  // Two samples share a byte, so an odd count rounds down: at 11 samples a millisecond, 3 ms is 33
  // samples and gives byte 16. The return below then reports 32 / 11 = 2 ms, whereas a stream
  // already at byte 16 returns the 3 it was asked for.
  const std::uint64_t target = std::uint64_t{SamplesPerMs()} * position_ms / 2;
  if (target == current) return position_ms;
  // The decoder cannot run backward, so an earlier target is reached by decoding again from the
  // first data byte.
  if (target < current) {
    MoveTo(28);
    decoder_.Reset();
    ReadAndSkip(target);
  } else {
    ReadAndSkip(target - current);
  }
  // Computed from the target, not from the position reached, so a file that ends early does not
  // change the answer.
  return static_cast<std::uint32_t>(2u * target / SamplesPerMs());
}

std::uint32_t StreamModel::Read(std::uint8_t* destination, std::uint32_t count) {
  const std::uint64_t size = file_->size();
  const std::uint64_t left = position_ < size ? size - position_ : 0;
  const auto got = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
  if (got == 0) return 0;  // the position may stand past the end, where no iterator may point
  std::copy_n(file_->begin() + static_cast<std::ptrdiff_t>(position_), got, destination);
  position_ += got;
  return got;
}

void StreamModel::ReadAndSkip(std::uint64_t count) {
  const std::uint64_t size = file_->size();
  const std::uint64_t left = position_ < size ? size - position_ : 0;
  const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
  if (got == 0) return;
  decoder_.Bytes(file_->data() + position_, got, nullptr);
  position_ += got;
}

void StreamModel::MoveTo(std::uint64_t offset) { position_ = offset; }

}  // namespace opx::reference
