// The module object the export hands out: what the module says of itself,
// and a decoder for each file the host opens through it.
#pragma once

#include <atomic>
#include <cstdint>

#include "host_interfaces/decoder_module.h"

namespace opx {

class DecoderModule final : public hostapi::DecoderModuleInterface {
 public:
  // A module object with a count of 1; null when memory runs out.
  static DecoderModule* Create();

  hostapi::Result OPX_HOSTCALL QueryInterface(const hostapi::Guid* interface_id, void** object_out) override;
  std::uint32_t OPX_HOSTCALL AddRef() override;
  std::uint32_t OPX_HOSTCALL Release() override;

  // The same constant description on every call.
  void OPX_HOSTCALL GetModuleInfo(const hostapi::DecoderModuleInfo** info_out) override;
  // One track and a decoder, or 0 with null stored: for a null file or out
  // pointer, a header the stream refuses, or no memory. The request's wishes
  // are not needed (the stored format is the most precise one there is) and
  // the folder is not used.
  std::uint32_t OPX_HOSTCALL Open(const hostapi::MediaInfo* request, hostapi::HostFile* file,
                                  hostapi::HostFolder* folder,
                                  hostapi::DecoderInterface** decoder_out) override;
  // There are no settings.
  std::int32_t OPX_HOSTCALL EnumConfig(hostapi::SettingsEnumerator* enumerator) override;
  std::uint32_t OPX_HOSTCALL ApplyConfig(const char16_t* section, const char16_t* key,
                                         std::int64_t integer_value, double float_value,
                                         const char16_t* text_value) override;

 private:
  DecoderModule() = default;
  ~DecoderModule() = default;
  DecoderModule(const DecoderModule&) = delete;
  DecoderModule& operator=(const DecoderModule&) = delete;

  std::atomic<std::uint32_t> references_{1};
};

}  // namespace opx
