// The four entry functions that the module record points to. Each tests its
// handle or record pointer and forwards to the stream object; none throws,
// allocates beyond the stream itself, or keeps state of its own.
#pragma once

#include <cstdint>

#include "host_interfaces/module_record.h"

namespace opx {

// A new open stream on `name`, described in `*info_out`; null when `info_out`
// is null (then `name` is not looked at), when memory runs out, or when the
// stream's Open fails (a null name, a missing or unreadable file, a bad
// header). After a failure nothing stays open or allocated and `*info_out` is
// as it was.
StreamHandle OPX_HOSTCALL StreamOpen(const char* name, StreamInfo* info_out) noexcept;

// Closes the stream's file and frees the stream; nothing for a null handle.
void OPX_HOSTCALL StreamClose(StreamHandle stream) noexcept;

// The stream's Render with `buffer` and `size` unchanged; 0 for a null handle.
std::uint32_t OPX_HOSTCALL StreamRender(StreamHandle stream, std::uint8_t* buffer,
                                        std::uint32_t size) noexcept;

// The stream moved to `position_ms` on the host's time scale (SeekToMillisecond);
// 0 for a null handle.
std::uint32_t OPX_HOSTCALL StreamSetPosition(StreamHandle stream, std::uint32_t position_ms) noexcept;

}  // namespace opx
