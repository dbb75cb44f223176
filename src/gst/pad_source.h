// The bytes of the upstream element, read with gst_pad_pull_range at any
// offset, as a libopxdec callback source: the decoder seeks by moving this
// offset, and GStreamer's own reading serves each block.
#pragma once

#include <gst/gst.h>
#include <opxdec/opxdec.h>

namespace opx::gst {

struct PadSource {
  GstPad* sink_pad = nullptr;  // not owned
  guint64 offset = 0;
  guint64 size = OPX_UNKNOWN;  // asked of upstream once, at the open
  // What the last pull brought: a read cut short by a flush is not the end
  // of the data.
  GstFlowReturn last_flow = GST_FLOW_OK;
};

// The callbacks reading through `source` (their user pointer).
const opx_callbacks& PadSourceCallbacks();

// Asks upstream for its size in bytes and starts at offset 0.
void ResetPadSource(PadSource& source, GstPad* sink_pad);

}  // namespace opx::gst
