// The module's one export: the host asks it for a module object once per
// load.
#include "decoder_module/create_instance.h"

#include "decoder_module/decoder_module.h"

// On Windows the .def file names the one export; a shared object built with
// hidden visibility needs the export marked here.
#if defined(_WIN32)
#define OPX_MODULE_EXPORT
#else
#define OPX_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" OPX_MODULE_EXPORT opx::hostapi::Result OPX_HOSTCALL kpi_CreateInstance(
    const opx::hostapi::Guid* interface_id, void** object_out, opx::hostapi::ObjectInterface* /*host*/) {
  using namespace opx::hostapi;
  if (object_out == nullptr) return kInvalidArgument;
  *object_out = nullptr;
  // Hosts also ask for the module objects of other kinds of plugin.
  if (!SameId(interface_id, kDecoderModuleId)) return kNoInterface;
  opx::DecoderModule* module = opx::DecoderModule::Create();
  if (module == nullptr) return kOutOfMemory;
  *object_out = static_cast<DecoderModuleInterface*>(module);
  return kOk;
}
