// Sample positions and running times in nanoseconds, each the exact inverse
// of the other: a buffer's timestamp turns back into its own first sample.
#pragma once

#include <gst/gst.h>

namespace opx::gst {

inline GstClockTime SampleToTime(guint64 sample, guint32 rate) {
  return gst_util_uint64_scale_int(sample, GST_SECOND, static_cast<gint>(rate));
}

// The first sample that starts at or after `time`.
inline guint64 TimeToSample(GstClockTime time, guint32 rate) {
  return gst_util_uint64_scale_int_ceil(time, static_cast<gint>(rate), GST_SECOND);
}

}  // namespace opx::gst
