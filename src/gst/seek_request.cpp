#include "gst/seek_request.h"

namespace opx::gst {
namespace {

// Where a position of the seek lands, or false for one from an unknown end.
bool Resolve(GstSeekType type, gint64 value, guint64 current, guint64 duration, gint64* resolved) {
  switch (type) {
    case GST_SEEK_TYPE_NONE:
      *resolved = current == GST_CLOCK_TIME_NONE ? -1 : static_cast<gint64>(current);
      return true;
    case GST_SEEK_TYPE_SET:
      *resolved = value;
      return true;
    case GST_SEEK_TYPE_END: {
      if (duration == GST_CLOCK_TIME_NONE) return false;
      // Past the end stands at the end, further back than the start at the
      // start; the sum itself could overflow for the furthest distances.
      const guint64 back = value < 0 ? 0 - static_cast<guint64>(value) : 0;
      *resolved = static_cast<gint64>(back < duration ? duration - back : 0);
      return true;
    }
    default:
      return false;
  }
}

gint64 Magnitude(gint64 negative) { return negative == G_MININT64 ? G_MAXINT64 : -negative; }

// A resolved position as GstSegment takes it: its own sum for a position
// from the end wraps for a distance back beyond the start.
GstSeekType Settled(GstSeekType type) { return type == GST_SEEK_TYPE_NONE ? type : GST_SEEK_TYPE_SET; }

}  // namespace

bool ReadSeek(GstEvent* seek, const StreamUnits& units, SeekRequest* request) {
  GstFormat format = GST_FORMAT_UNDEFINED;
  SeekRequest read;
  gst_event_parse_seek(seek, &read.rate, &format, &read.flags, &read.start_type, &read.start, &read.stop_type,
                       &read.stop);
  read.seqnum = gst_event_get_seqnum(seek);
  if (read.rate <= 0.0) return false;
  // A position from the end is a distance: frames or bytes convert as times
  // do. The furthest distance back has no positive counterpart and is taken
  // one less, still further back than any stream is long.
  const bool negative_start = read.start < -1;
  const bool negative_stop = read.stop < -1;
  gint64 start = 0;
  gint64 stop = 0;
  if (!Convert(units, format, negative_start ? Magnitude(read.start) : read.start, GST_FORMAT_TIME, &start) ||
      !Convert(units, format, negative_stop ? Magnitude(read.stop) : read.stop, GST_FORMAT_TIME, &stop)) {
    return false;
  }
  read.start = negative_start ? -start : start;
  read.stop = negative_stop ? -stop : stop;
  *request = read;
  return true;
}

bool ApplySeek(const SeekRequest& request, GstSegment* segment) {
  gint64 start = 0;
  gint64 stop = 0;
  if (!Resolve(request.start_type, request.start, segment->start, segment->duration, &start) ||
      !Resolve(request.stop_type, request.stop, segment->stop, segment->duration, &stop)) {
    return false;
  }
  if (start < 0 || (stop != -1 && start > stop)) return false;
  GstSegment moved = *segment;
  gboolean update = FALSE;
  if (!gst_segment_do_seek(&moved, request.rate, GST_FORMAT_TIME, request.flags, Settled(request.start_type),
                           static_cast<guint64>(start), Settled(request.stop_type),
                           static_cast<guint64>(stop), &update)) {
    return false;
  }
  *segment = moved;
  return true;
}

}  // namespace opx::gst
