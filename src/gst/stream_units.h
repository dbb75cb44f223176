// A decoded stream's three measures: time, frames (GStreamer's DEFAULT
// format) and the bytes of the decoded output (BYTES). Each conversion goes
// through the frame count, so a position converted and back is the same.
#pragma once

#include <gst/gst.h>

#include "gst/sample_time.h"

namespace opx::gst {

struct StreamUnits {
  guint32 rate = 0;             // 0 before the stream's header is known
  guint32 bytes_per_frame = 0;  // of the output: 1 for U8, 2 for S16LE
};

// The frame `value` in `format` stands at (time rounded up to the next frame,
// bytes down to a whole frame); false for a format it does not know.
inline bool ToFrames(const StreamUnits& units, GstFormat format, guint64 value, guint64* frames) {
  if (units.rate == 0) return false;
  switch (format) {
    case GST_FORMAT_TIME:
      *frames = TimeToSample(value, units.rate);
      return true;
    case GST_FORMAT_DEFAULT:
      *frames = value;
      return true;
    case GST_FORMAT_BYTES:
      *frames = value / units.bytes_per_frame;
      return true;
    default:
      return false;
  }
}

inline bool FromFrames(const StreamUnits& units, guint64 frames, GstFormat format, guint64* value) {
  if (units.rate == 0) return false;
  switch (format) {
    case GST_FORMAT_TIME:
      *value = SampleToTime(frames, units.rate);
      return true;
    case GST_FORMAT_DEFAULT:
      *value = frames;
      return true;
    case GST_FORMAT_BYTES:
      *value = frames * units.bytes_per_frame;
      return true;
    default:
      return false;
  }
}

// A value of -1 (none) stays -1.
inline bool Convert(const StreamUnits& units, GstFormat from, gint64 value, GstFormat to, gint64* converted) {
  if (from == to) {
    *converted = value;
    return true;
  }
  guint64 frames = 0;
  guint64 result = 0;
  if (value < -1 || !ToFrames(units, from, 0, &frames) || !FromFrames(units, 0, to, &result)) return false;
  if (value == -1) {
    *converted = -1;
    return true;
  }
  ToFrames(units, from, static_cast<guint64>(value), &frames);
  FromFrames(units, frames, to, &result);
  // Beyond what a signed value holds (the scaling saturates to all ones,
  // which would read as -1, none) stands at the furthest position.
  *converted = result > static_cast<guint64>(G_MAXINT64) ? G_MAXINT64 : static_cast<gint64>(result);
  return true;
}

}  // namespace opx::gst
