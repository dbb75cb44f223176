// The host's input plugin interface, as this module speaks it: the module
// record that kmp_GetTestModule hands out and the entry functions it points
// to. Shared by the plugin and by every program that drives a module the way
// the host does (the tool, the test hosts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/stream_info.h"

// The host calls plugin functions with the Windows API convention on 32-bit
// x86; elsewhere there is only the platform's one convention.
#if defined(_WIN32) && defined(__i386__)
#define OPX_HOSTCALL __stdcall
#else
#define OPX_HOSTCALL
#endif

namespace opx {

// A stream's handle is the address of its stream object; null means none.
using StreamHandle = void*;

using StreamOpenFunction = StreamHandle(OPX_HOSTCALL*)(const char* name, StreamInfo* info_out);
using StreamCloseFunction = void(OPX_HOSTCALL*)(StreamHandle stream);
using StreamRenderFunction = std::uint32_t(OPX_HOSTCALL*)(StreamHandle stream, std::uint8_t* buffer,
                                                          std::uint32_t size);
using StreamSetPositionFunction = std::uint32_t(OPX_HOSTCALL*)(StreamHandle stream,
                                                               std::uint32_t position_ms);

inline constexpr std::uint32_t kInterfaceVersion = 100;

// Thirteen 32-bit slots on the host's platform, in this order. Slots 7, 8 and
// 10 are defined by the host's interface and left empty by this module.
struct ModuleRecord {
  std::uint32_t interface_version;
  std::uint32_t plugin_version;
  const char* copyright;
  const char* description;
  const char* const* extensions;  // null-terminated
  std::uint32_t reentrant;        // 1: several streams may be open at once
  const void* reserved_slot_7;
  const void* reserved_slot_8;
  StreamOpenFunction open;
  const void* reserved_slot_10;
  StreamCloseFunction close;
  StreamRenderFunction render;
  StreamSetPositionFunction set_position;
};

#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(ModuleRecord) == 13 * 4, "the host reads thirteen 32-bit slots");
static_assert(offsetof(ModuleRecord, extensions) == 4 * 4);
static_assert(offsetof(ModuleRecord, open) == 8 * 4);
static_assert(offsetof(ModuleRecord, close) == 10 * 4);
static_assert(offsetof(ModuleRecord, set_position) == 12 * 4);
#endif

// The one export's name and type, for programs that look it up at run time.
inline constexpr const char* kGetModuleExportName = "kmp_GetTestModule";
using GetModuleFunction = const ModuleRecord*(OPX_HOSTCALL*)();

}  // namespace opx
