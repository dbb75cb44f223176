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
    case GST_SEEK_TYPE_END:
      if (duration == GST_CLOCK_TIME_NONE) return false;
      *resolved = MAX(static_cast<gint64>(duration) + value, 0);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ReadSeek(GstEvent* seek, const StreamUnits& units, SeekRequest* request) {
  GstFormat format = GST_FORMAT_UNDEFINED;
  SeekRequest read;
  gst_event_parse_seek(seek, &read.rate, &format, &read.flags, &read.start_type, &read.start, &read.stop_type,
                       &read.stop);
  read.seqnum = gst_event_get_seqnum(seek);
  if (read.rate <= 0.0) return false;
  // A position from the end is a distance: frames or bytes convert as times do.
  const bool negative_start = read.start < -1;
  const bool negative_stop = read.stop < -1;
  gint64 start = 0;
  gint64 stop = 0;
  if (!Convert(units, format, negative_start ? -read.start : read.start, GST_FORMAT_TIME, &start) ||
      !Convert(units, format, negative_stop ? -read.stop : read.stop, GST_FORMAT_TIME, &stop)) {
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
  if (!gst_segment_do_seek(&moved, request.rate, GST_FORMAT_TIME, request.flags, request.start_type,
                           static_cast<guint64>(request.start), request.stop_type,
                           static_cast<guint64>(request.stop), &update)) {
    return false;
  }
  *segment = moved;
  return true;
}

}  // namespace opx::gst
