// The Windows system headers, trimmed: the one way in for the code that calls
// Windows itself (the file calls, the text and error helpers, the module
// loader, the library entry routine, the tool's files and its module host,
// the benchmark clock, tests of Windows behaviour). Windows builds only.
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
