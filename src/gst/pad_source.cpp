/*
 * Serves the decoder's reads by pulling from upstream; the callbacks share one PadSource as their
 * user pointer, which ResetPadSource must fill first.
 */
#include "gst/pad_source.h"

namespace opx::gst {
namespace {

size_t ReadFromPad(void* user, void* buffer, size_t count) {
  auto& source = *static_cast<PadSource*>(user);
  if (count > G_MAXUINT) count = G_MAXUINT;
  GstBuffer* pulled = nullptr;
  source.last_flow = gst_pad_pull_range(source.sink_pad, source.offset, static_cast<guint>(count), &pulled);
  if (source.last_flow != GST_FLOW_OK) return 0;
  const gsize copied = gst_buffer_extract(pulled, 0, buffer, count);
  gst_buffer_unref(pulled);
  // Advances by what arrived, not what was asked: 40 bytes out of 100 move it by 40.
  source.offset += copied;
  return copied;
}

int SeekPad(void* user, uint64_t offset) {
  // Only moves the offset, so an unreachable position shows up at the next read.
  static_cast<PadSource*>(user)->offset = offset;
  return 0;
}

uint64_t PadSize(void* user) { return static_cast<PadSource*>(user)->size; }

constexpr opx_callbacks kPadCallbacks = {ReadFromPad, SeekPad, PadSize};

}  // namespace

const opx_callbacks& PadSourceCallbacks() { return kPadCallbacks; }

void ResetPadSource(PadSource& source, GstPad* sink_pad) {
  source.sink_pad = sink_pad;
  source.offset = 0;
  source.last_flow = GST_FLOW_OK;
  gint64 bytes = -1;
  // A negative length counts as unknown, since the cast would make -1 a huge size.
  source.size = gst_pad_peer_query_duration(sink_pad, GST_FORMAT_BYTES, &bytes) && bytes >= 0
                    ? static_cast<guint64>(bytes)
                    : OPX_UNKNOWN;
}

}  // namespace opx::gst
