/*
 * Implements the reference-counted object through which a host learns what the module is and opens
 * files. Create starts it with a count of 1, QueryInterface adds one for each pointer it hands
 * out, and the Release that brings the count to 0 deletes it. Open passes the host's file to
 * TrackDecoder and keeps no link to the decoder it returns, so a decoder may outlive the module
 * object.
 */
#include "decoder_module/decoder_module.h"

#include <new>

#include "decoder_module/module2_identity.h"
#include "decoder_module/track_decoder.h"
#include "host_interfaces/module_identity.h"

namespace opx {
namespace {

// The version is major * 100 + minor, so 1.2 becomes 102 and a minor of 100 would read as the next
// major.
constexpr hostapi::DecoderModuleInfo kModuleInfo = {
    sizeof(hostapi::DecoderModuleInfo),
    hostapi::kDecoderModuleVersion,
    OPX_MODULE_VERSION_MAJOR * 100 + OPX_MODULE_VERSION_MINOR,
    // Decoders share nothing, so any number may run at once, in the host's
    // own process.
    hostapi::kAnyNumberOfInstances,
    kModule2PluginId,
    u"" OPX_MODULE2_DESCRIPTION,
    u"" OPX_MODULE_COPYRIGHT,
    u".opd/.opg/.opx",
    u"",
    nullptr,
    nullptr,
    // No tags: the host need not open a file just to look for a title.
    0,
    0,
    {0, 0, 0, 0},
};

}  // namespace

DecoderModule* DecoderModule::Create() { return new (std::nothrow) DecoderModule; }

hostapi::Result OPX_HOSTCALL DecoderModule::QueryInterface(const hostapi::Guid* interface_id,
                                                           void** object_out) {
  if (object_out == nullptr) return hostapi::kInvalidArgument;
  if (hostapi::SameId(interface_id, hostapi::kObjectId) ||
      hostapi::SameId(interface_id, hostapi::kDecoderModuleId)) {
    AddRef();
    *object_out = static_cast<hostapi::DecoderModuleInterface*>(this);
    return hostapi::kOk;
  }
  *object_out = nullptr;
  return hostapi::kNoInterface;
}

std::uint32_t OPX_HOSTCALL DecoderModule::AddRef() {
  return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t OPX_HOSTCALL DecoderModule::Release() {
  const std::uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  // The count comes from the local copy, since no member may be read once the object is deleted.
  return left;
}

void OPX_HOSTCALL DecoderModule::GetModuleInfo(const hostapi::DecoderModuleInfo** info_out) {
  if (info_out != nullptr) *info_out = &kModuleInfo;
}

std::uint32_t OPX_HOSTCALL DecoderModule::Open(const hostapi::MediaInfo* request, hostapi::HostFile* file,
                                               hostapi::HostFolder* /*folder*/,
                                               hostapi::DecoderInterface** decoder_out) {
  if (decoder_out == nullptr) return 0;
  *decoder_out = nullptr;
  if (file == nullptr) return 0;
  // A null request selects the header-only decoder: it describes the track, but allocates no
  // stream and renders nothing.
  TrackDecoder* decoder = TrackDecoder::Open(*file, request == nullptr);
  if (decoder == nullptr) return 0;
  *decoder_out = decoder;
  return 1;
}

std::int32_t OPX_HOSTCALL DecoderModule::EnumConfig(hostapi::SettingsEnumerator* /*enumerator*/) { return 0; }

std::uint32_t OPX_HOSTCALL DecoderModule::ApplyConfig(const char16_t* /*section*/, const char16_t* /*key*/,
                                                      std::int64_t /*integer_value*/, double /*float_value*/,
                                                      const char16_t* /*text_value*/) {
  return hostapi::kSettingsApplied;
}

}  // namespace opx
