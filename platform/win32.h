// The Windows system headers, trimmed: for the code that calls Windows itself
// (the module loader, the library entry routine, the tool's output file, the
// benchmark clock, tests of Windows behaviour). Windows builds only.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
