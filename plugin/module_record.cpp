// The constant record that the module's one export hands to the host.
#include <cstddef>

#include "plugin/entry_points.h"
#include "plugin/module.h"
#include "plugin/module_identity.h"

// On Windows the .def file names the one export; a shared object built with
// hidden visibility needs the export marked here.
#if defined(_WIN32)
#define OPX_MODULE_EXPORT
#else
#define OPX_MODULE_EXPORT __attribute__((visibility("default")))
#endif

namespace opx {
namespace {

// The host reads the record and the stream description at fixed offsets of
// 32-bit words.
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(ModuleRecord) == 13 * 4);
static_assert(offsetof(ModuleRecord, interface_version) == 0 * 4);
static_assert(offsetof(ModuleRecord, plugin_version) == 1 * 4);
static_assert(offsetof(ModuleRecord, copyright) == 2 * 4);
static_assert(offsetof(ModuleRecord, description) == 3 * 4);
static_assert(offsetof(ModuleRecord, extensions) == 4 * 4);
static_assert(offsetof(ModuleRecord, reentrant) == 5 * 4);
static_assert(offsetof(ModuleRecord, reserved_slot_7) == 6 * 4);
static_assert(offsetof(ModuleRecord, reserved_slot_8) == 7 * 4);
static_assert(offsetof(ModuleRecord, open) == 8 * 4);
static_assert(offsetof(ModuleRecord, reserved_slot_10) == 9 * 4);
static_assert(offsetof(ModuleRecord, close) == 10 * 4);
static_assert(offsetof(ModuleRecord, render) == 11 * 4);
static_assert(offsetof(ModuleRecord, set_position) == 12 * 4);
#endif
static_assert(sizeof(StreamInfo) == 8 * 4);
static_assert(offsetof(StreamInfo, sample_rate) == 0 * 4);
static_assert(offsetof(StreamInfo, channels) == 1 * 4);
static_assert(offsetof(StreamInfo, bits_per_sample) == 2 * 4);
static_assert(offsetof(StreamInfo, length_ms) == 3 * 4);
static_assert(offsetof(StreamInfo, seekable) == 4 * 4);
static_assert(offsetof(StreamInfo, render_unit) == 5 * 4);
static_assert(offsetof(StreamInfo, reserved_1) == 6 * 4);
static_assert(offsetof(StreamInfo, reserved_2) == 7 * 4);

constexpr std::uint32_t kPluginVersion = OPX_MODULE_VERSION_MAJOR * 100 + OPX_MODULE_VERSION_MINOR;
static_assert(kPluginVersion == 260);

constexpr const char* kExtensions[] = {".opd", ".opg", ".opx", nullptr};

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
