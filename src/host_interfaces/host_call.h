// How the host calls into a module: with the Windows API convention on
// 32-bit x86 (the callee pops its arguments; a method's `this` is the first
// of them, on the stack); elsewhere there is only the platform's one
// convention. Both of the host's interfaces use it.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define OPX_HOSTCALL __stdcall
#else
#define OPX_HOSTCALL
#endif
