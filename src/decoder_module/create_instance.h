// The module's one export. Programs built with the module's objects inside
// them call it directly; others find it by name (kCreateInstanceExportName)
// in a loaded module.
#pragma once

#include "host_interfaces/decoder_module.h"

extern "C" opx::hostapi::Result OPX_HOSTCALL kpi_CreateInstance(const opx::hostapi::Guid* interface_id,
                                                                void** object_out,
                                                                opx::hostapi::ObjectInterface* host);
