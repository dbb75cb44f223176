// opxdecdec: turns a stream file into audio/x-raw (S16LE, or U8 for raw
// 8-bit streams; mono, the stream's rate). It reads through the upstream pad
// at any offset when upstream allows it, so it answers TIME queries and
// seeks; from upstream that only pushes (a pipe) it gathers the bytes and
// decodes them at the end of the input.
#pragma once

#include <gst/gst.h>

namespace opx::gst {

gboolean RegisterDecoderElement(GstPlugin* plugin);

}  // namespace opx::gst
