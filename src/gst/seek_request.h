// A seek event read into the element's terms: its positions in time,
// whichever of time, frames or output bytes it was given in, and checked
// against a segment before anything is flushed, so a seek that cannot be
// done leaves playback where it is.
#pragma once

#include <gst/gst.h>

#include "gst/stream_units.h"

namespace opx::gst {

struct SeekRequest {
  gdouble rate = 1.0;
  GstSeekFlags flags = GST_SEEK_FLAG_NONE;
  GstSeekType start_type = GST_SEEK_TYPE_NONE;
  gint64 start = 0;  // in time
  GstSeekType stop_type = GST_SEEK_TYPE_NONE;
  gint64 stop = -1;  // in time
  guint32 seqnum = 0;
};

// False for a rate other than forwards, or a format the units cannot turn
// into time.
bool ReadSeek(GstEvent* seek, const StreamUnits& units, SeekRequest* request);

// Moves `segment` as the request says; false, leaving it unchanged, where
// gst_segment_do_seek would refuse (or complain): a start after the stop, a
// position from the end of a stream whose duration is unknown.
bool ApplySeek(const SeekRequest& request, GstSegment* segment);

}  // namespace opx::gst
