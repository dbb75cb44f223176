// The module's one export. Programs built with the module inside them call it
// directly; others find it by name (kGetModuleExportName) in a loaded module.
#pragma once

#include "host_interfaces/module_record.h"

extern "C" const opx::ModuleRecord* OPX_HOSTCALL kmp_GetTestModule();
