// The constant record that the module's one export hands to the host.
#include "host_interfaces/module_identity.h"
#include "record_module/entry_points.h"
#include "record_module/module.h"
#include "stream/stream_encodings.h"

// On Windows the .def file names the one export; a shared object built with
// hidden visibility needs the export marked here.
#if defined(_WIN32)
#define OPX_MODULE_EXPORT
#else
#define OPX_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace opx {
namespace {

constexpr std::uint32_t kPluginVersion = OPX_MODULE_VERSION_MAJOR * 100 + OPX_MODULE_VERSION_MINOR;

// The host opens a file of each encoding by its extension.
constexpr const char* kExtensions[] = {kStreamEncodings[0].extension, kStreamEncodings[1].extension,
                                       kStreamEncodings[2].extension, nullptr};

constexpr ModuleRecord kModuleRecord = {
    kInterfaceVersion,
    kPluginVersion,
    OPX_MODULE_COPYRIGHT,
    OPX_MODULE_DESCRIPTION,
    kExtensions,
    1,  // reentrant: streams share nothing
    nullptr,
    nullptr,
    StreamOpen,
    nullptr,
    StreamClose,
    StreamRender,
    StreamSetPosition,
};

}  // namespace
}  // namespace opx

extern "C" OPX_MODULE_EXPORT const opx::ModuleRecord* OPX_HOSTCALL kmp_GetTestModule() {
  return &opx::kModuleRecord;
}
