// What tells this module apart from opxdec.kpi: its file name, its
// description and its plugin identifier. Plain macros where the version
// resource compiler reads them too; the version and copyright are the
// project's (host_interfaces/module_identity.h).
#pragma once

#define OPX_MODULE2_FILE_NAME "opxdec2.kpi"
#define OPX_MODULE2_DESCRIPTION "Ombrin PCM decoder plugin (sample-exact seeking, file names in any script)"

#if !defined(RC_INVOKED)
#include "host_interfaces/decoder_module.h"

namespace opx {

// Chosen for this module once, at random; hosts keep settings and choices
// under it, so it never changes.
inline constexpr hostapi::Guid kModule2PluginId = {
    0x180F886A, 0x7F65, 0x4AB4, {0xB5, 0x48, 0xE0, 0x3A, 0xDE, 0x8E, 0x6D, 0x92}};

}  // namespace opx
#endif
