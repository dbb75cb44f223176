// The host's input plugin interface, as this module speaks it: the module
// record that kmp_GetTestModule hands out and the entry functions it points
// to. Shared by the plugin and by every program that drives a module the way
// the host does (the tool, the test hosts).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_interfaces/host_call.h"
#include "stream/stream_info.h"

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

// Thirteen slots in this order, each at the platform's natural alignment: the
// two versions and `reentrant` are 32-bit words, the rest pointers. Slots 7,
// 8 and 10 are defined by the host's interface and left empty by this module.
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

// Where the host reads each slot, in slot order, and the record's size: on
// 32-bit x86 thirteen 32-bit slots; on 64-bit platforms every pointer is 8
// bytes wide and 8-aligned, so `copyright` follows the two versions directly
// and 4 bytes of padding follow `reentrant`.
#if UINTPTR_MAX == 0xFFFFFFFFu
inline constexpr std::size_t kRecordSlotOffsets[13] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48};
inline constexpr std::size_t kRecordSize = 52;
#else
inline constexpr std::size_t kRecordSlotOffsets[13] = {0, 4, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88};
inline constexpr std::size_t kRecordSize = 96;
#endif
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "the host exists for 32-bit and 64-bit x86 only");
static_assert(sizeof(ModuleRecord) == kRecordSize);
static_assert(offsetof(ModuleRecord, interface_version) == kRecordSlotOffsets[0]);
static_assert(offsetof(ModuleRecord, plugin_version) == kRecordSlotOffsets[1]);
static_assert(offsetof(ModuleRecord, copyright) == kRecordSlotOffsets[2]);
static_assert(offsetof(ModuleRecord, description) == kRecordSlotOffsets[3]);
static_assert(offsetof(ModuleRecord, extensions) == kRecordSlotOffsets[4]);
static_assert(offsetof(ModuleRecord, reentrant) == kRecordSlotOffsets[5]);
static_assert(offsetof(ModuleRecord, reserved_slot_7) == kRecordSlotOffsets[6]);
static_assert(offsetof(ModuleRecord, reserved_slot_8) == kRecordSlotOffsets[7]);
static_assert(offsetof(ModuleRecord, open) == kRecordSlotOffsets[8]);
static_assert(offsetof(ModuleRecord, reserved_slot_10) == kRecordSlotOffsets[9]);
static_assert(offsetof(ModuleRecord, close) == kRecordSlotOffsets[10]);
static_assert(offsetof(ModuleRecord, render) == kRecordSlotOffsets[11]);
static_assert(offsetof(ModuleRecord, set_position) == kRecordSlotOffsets[12]);

// The one export's name and type, for programs that look it up at run time.
inline constexpr const char* kGetModuleExportName = "kmp_GetTestModule";
using GetModuleFunction = const ModuleRecord*(OPX_HOSTCALL*)();

}  // namespace opx
