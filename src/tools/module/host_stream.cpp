#include "tools/module/host_stream.h"

#include "platform/file_name.h"
#include "tools/module/path_host_file.h"

namespace opx::tool {

bool HostStream::Open(const std::string& path) {
  Close();
  // A module may leave the record alone when it fails; start from zeros.
  info_ = StreamInfo{};
  if (module_.decoder_module() != nullptr) return OpenDecoder(path);
  const ModuleRecord& record = *module_.record();
  const auto name = NameForModuleOpen(path);
  if (record.open == nullptr || !name) return false;
  handle_ = record.open(name->c_str(), &info_);
  return handle_ != nullptr;
}

bool HostStream::OpenDecoder(const std::string& path) {
  PathHostFile* file = PathHostFile::Open(path);
  if (file == nullptr) return false;
  hostapi::MediaInfo request{};
  request.struct_size = sizeof request;
  request.bits_per_sample = 16;  // what a WAV file of the tool's holds; a decoder may give what it has
  hostapi::DecoderInterface* decoder = nullptr;
  const std::uint32_t tracks = module_.decoder_module()->Open(&request, file, nullptr, &decoder);
  // The decoder holds the file as long as it needs it.
  file->Release();
  if (tracks == 0 || decoder == nullptr) return false;
  const hostapi::MediaInfo* media = nullptr;
  if (decoder->Select(1, &media, nullptr, 0) != 1 || media == nullptr) {
    decoder->Release();
    return false;
  }
  decoder_ = decoder;
  const std::int32_t bits = media->bits_per_sample;
  // Float samples have no place in the tool's integer WAV files; 0 bits
  // makes decode refuse them.
  info_.bits_per_sample = bits > 0 ? static_cast<std::uint32_t>(bits) : 0;
  info_.sample_rate = media->sample_rate;
  info_.channels = media->channels;
  info_.length_ms = static_cast<std::uint32_t>(media->length / 10'000);
  info_.seekable = media->seek_precision != 0 ? 1 : 0;
  frame_bytes_ = info_.channels * (info_.bits_per_sample / 8);
  info_.render_unit = media->frames_per_render * frame_bytes_;
  // Hosts seek before their first render.
  decoder_->Seek(0, hostapi::kSeekToTheSample);
  return true;
}

void HostStream::Close() {
  if (handle_ != nullptr && module_.record()->close != nullptr) module_.record()->close(handle_);
  handle_ = nullptr;
  if (decoder_ != nullptr) decoder_->Release();
  decoder_ = nullptr;
}

std::uint32_t HostStream::Render(std::uint8_t* buffer, std::uint32_t size) const {
  if (decoder_ != nullptr) {
    if (frame_bytes_ == 0) return 0;
    const std::uint32_t frames = decoder_->Render(buffer, size / frame_bytes_);
    return frames <= size / frame_bytes_ ? frames * frame_bytes_ : size / frame_bytes_ * frame_bytes_;
  }
  const ModuleRecord* record = module_.record();
  return record != nullptr && record->render != nullptr ? record->render(handle_, buffer, size) : 0;
}

std::uint32_t HostStream::SetPosition(std::uint32_t position_ms) const {
  if (decoder_ != nullptr) {
    if (info_.sample_rate == 0) return 0;
    const std::uint64_t reached =
        decoder_->Seek(FrameOfMillisecond(info_.sample_rate, position_ms), hostapi::kSeekToTheSample);
    return static_cast<std::uint32_t>((reached * 1000 + info_.sample_rate / 2) / info_.sample_rate);
  }
  const ModuleRecord* record = module_.record();
  return record != nullptr && record->set_position != nullptr ? record->set_position(handle_, position_ms)
                                                              : 0;
}

}  // namespace opx::tool
