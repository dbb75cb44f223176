#include "gst/decoder_element.h"

#include <opxdec/opxdec.h>

#include "gst/pad_source.h"
#include "gst/sample_time.h"
#include "gst/seek_request.h"
#include "gst/stream_units.h"
#include "gst/type_finder.h"
#include "stream/stream_header.h"

GST_DEBUG_CATEGORY_STATIC(opx_decoder_debug);
#define GST_CAT_DEFAULT opx_decoder_debug

namespace {

// A buffer holds a tenth of a second (4410 frames at 44.1 kHz): few enough
// buffers that a pipeline's cost per buffer stays small beside the decoding,
// and no longer than an audio decoder's usual block (a FLAC one is 4608
// frames), well inside the 200 ms a sink buffers by default, so a player's
// latency and a seek's first buffer do not wait on it.
guint64 FramesPerBuffer(guint32 rate) { return MAX(rate / 10, 256u); }

// Push mode keeps the 4-bit decoder's state every so many stored bytes (a
// second and a half at 44.1 kHz), so a seek upstream lands near its target
// and decodes forward from there.
constexpr guint64 kStateDistance = 32 * 1024;

// Where the data starts in a stream file.
constexpr guint64 kDataOffset = opx::kHeaderSize;

}  // namespace

struct GstOpxDecoder {
  GstElement parent;
  GstPad* sink_pad;
  GstPad* src_pad;

  // Streaming state, touched by the streaming thread with the sink pad's
  // stream lock held (a seek takes that lock too).
  opx_stream* stream;  // pull mode
  opx_info info;
  gboolean info_known;
  gboolean pull_mode;
  opx::gst::PadSource pad_source;
  // Push mode: the bytes as they come go into the feed handle, and frames
  // into `filling` (mapped) until it holds a buffer's worth.
  opx_feed_stream* feed;
  GstBuffer* filling;
  GstMapInfo filling_map;
  gsize filled;
  guint64 filling_start;   // its first frame
  guint64 frames_to_skip;  // after a restart short of a seek's target
  gboolean upstream_seekable;
  GArray* states;  // of opx_feed_state, by offset: where a 4-bit stream can restart
  gboolean failed;
  gboolean end_sent;
  gboolean discont;
  gboolean input_seen;
  gboolean stream_started;
  gboolean segment_pending;
  guint32 segment_seqnum;
  gboolean short_data_reported;

  // Read by queries from any thread: under the object lock.
  GstSegment segment;

  // Push mode: a seek sent upstream as a move in bytes, waiting for the
  // segment that says upstream made it. Under the object lock.
  gboolean restart_pending;
  guint64 restart_offset;
  gboolean restart_has_state;
  opx_feed_state restart_state;
  guint64 restart_skip;
  GstSegment restart_segment;
  guint32 restart_seqnum;
};

struct GstOpxDecoderClass {
  GstElementClass parent_class;
};

G_DEFINE_TYPE(GstOpxDecoder, gst_opx_decoder, GST_TYPE_ELEMENT)

namespace {

template <typename Object>
GstOpxDecoder* DecoderOf(Object* object) {
  return reinterpret_cast<GstOpxDecoder*>(object);
}

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-ombrin-pcm"));
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_SOMETIMES,
                            GST_STATIC_CAPS("audio/x-raw, format = (string) { S16LE, U8 }, "
                                            "layout = (string) interleaved, channels = (int) 1, "
                                            "rate = (int) [ 1000, 65535 ]"));

guint BytesPerFrame(const opx_info& info) { return info.bits_per_sample / 8; }

opx::gst::StreamUnits UnitsOf(const opx_info& info) { return {info.sample_rate, info.bits_per_sample / 8}; }

void DropFilling(GstOpxDecoder* self) {
  if (self->filling == nullptr) return;
  gst_buffer_unmap(self->filling, &self->filling_map);
  gst_buffer_unref(self->filling);
  self->filling = nullptr;
  self->filled = 0;
}

void CloseStream(GstOpxDecoder* self) {
  opx_close(self->stream);
  self->stream = nullptr;
  DropFilling(self);
  if (self->feed != nullptr) opx_feed_restart(self->feed, 0, nullptr);
  if (self->states != nullptr) g_array_set_size(self->states, 0);
  self->frames_to_skip = 0;
}

void ResetStreaming(GstOpxDecoder* self) {
  CloseStream(self);
  GST_OBJECT_LOCK(self);
  GstPad* pad = self->src_pad;
  self->src_pad = nullptr;
  GST_OBJECT_UNLOCK(self);
  if (pad != nullptr) {
    gst_pad_set_active(pad, FALSE);
    gst_element_remove_pad(GST_ELEMENT_CAST(self), pad);
  }
  GST_OBJECT_LOCK(self);
  self->info = opx_info{};
  self->info_known = FALSE;
  self->restart_pending = FALSE;
  GST_OBJECT_UNLOCK(self);
  self->failed = FALSE;
  self->end_sent = FALSE;
  self->discont = FALSE;
  self->input_seen = FALSE;
  self->upstream_seekable = FALSE;
  self->stream_started = FALSE;
  self->segment_pending = TRUE;
  self->segment_seqnum = gst_util_seqnum_next();
  self->short_data_reported = FALSE;
  GST_OBJECT_LOCK(self);
  gst_segment_init(&self->segment, GST_FORMAT_TIME);
  GST_OBJECT_UNLOCK(self);
}

// The one message a stream the decoder cannot play puts on the bus.
void PostOpenError(GstOpxDecoder* self, opx_error error) {
  self->failed = TRUE;
  const char* reason = opx_strerror(error);
  switch (error) {
    case OPX_ERROR_NOT_A_STREAM:
      GST_ELEMENT_ERROR(self, STREAM, WRONG_TYPE, ("%s", reason), (nullptr));
      break;
    case OPX_ERROR_RATE_TOO_LOW:
      GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("%s", reason), (nullptr));
      break;
    case OPX_ERROR_OUT_OF_MEMORY:
      GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("%s", reason), (nullptr));
      break;
    default:
      GST_ELEMENT_ERROR(self, RESOURCE, READ, ("%s", reason), (nullptr));
      break;
  }
}

void SetInfo(GstOpxDecoder* self, const opx_info& info) {
  GST_OBJECT_LOCK(self);
  self->info = info;
  self->info_known = TRUE;
  GST_OBJECT_UNLOCK(self);
}

gboolean OpenStream(GstOpxDecoder* self) {
  opx::gst::ResetPadSource(self->pad_source, self->sink_pad);
  const opx_error opened =
      opx_open_callbacks(&opx::gst::PadSourceCallbacks(), &self->pad_source, &self->stream);
  if (opened != OPX_OK) {
    PostOpenError(self, opened);
    return FALSE;
  }
  opx_info info{};
  opx_get_info(self->stream, &info);
  SetInfo(self, info);
  return TRUE;
}

// A seek that came before the stream was open waits in the segment's start.
gboolean SeekToSegmentStart(GstOpxDecoder* self, GstSegment& segment) {
  const guint32 rate = self->info.sample_rate;
  uint64_t reached = 0;
  if (opx_seek(self->stream, opx::gst::TimeToSample(segment.start, rate), &reached) != OPX_OK) return FALSE;
  // The segment starts where the library stands, so the first buffer's
  // timestamp is the start and a seek to the middle of a sample lands on the
  // sample after it.
  segment.start = segment.time = segment.position = opx::gst::SampleToTime(reached, rate);
  return TRUE;
}

gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean SourceQuery(GstPad* pad, GstObject* parent, GstQuery* query);

// The source pad appears once the stream is open, with its caps already on
// it, so that a decodebin links it before the first buffer comes (an
// always-present pad would push into nothing while decodebin is still
// choosing what follows it).
void SendStreamStart(GstOpxDecoder* self) {
  GstPad* pad = gst_pad_new_from_static_template(&src_template, "src");
  gst_pad_set_event_function(pad, SourceEvent);
  gst_pad_set_query_function(pad, SourceQuery);
  gst_pad_use_fixed_caps(pad);
  gst_pad_set_active(pad, TRUE);
  GST_OBJECT_LOCK(self);
  self->src_pad = pad;
  GST_OBJECT_UNLOCK(self);
  // A pushed input keeps the stream its upstream started.
  GstEvent* start = gst_pad_get_sticky_event(self->sink_pad, GST_EVENT_STREAM_START, 0);
  if (start == nullptr) {
    gchar* stream_id = gst_pad_create_stream_id(pad, GST_ELEMENT_CAST(self), nullptr);
    start = gst_event_new_stream_start(stream_id);
    g_free(stream_id);
    gst_event_set_group_id(start, gst_util_group_id_next());
  }
  gst_pad_push_event(pad, start);
  const opx_info& info = self->info;
  GstCaps* caps =
      gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, info.bits_per_sample == 8 ? "U8" : "S16LE",
                          "layout", G_TYPE_STRING, "interleaved", "channels", G_TYPE_INT, 1, "rate",
                          G_TYPE_INT, static_cast<gint>(info.sample_rate), nullptr);
  gst_pad_push_event(self->src_pad, gst_event_new_caps(caps));
  gst_caps_unref(caps);
  const char* codec = info.encoding == OPX_ENCODING_ADPCM4    ? "Ombrin PCM, 4-bit adaptive delta"
                      : info.encoding == OPX_ENCODING_PCM_S16 ? "Ombrin PCM, 16-bit"
                                                              : "Ombrin PCM, 8-bit";
  GstTagList* tags = gst_tag_list_new(GST_TAG_AUDIO_CODEC, codec, nullptr);
  gst_tag_list_set_scope(tags, GST_TAG_SCOPE_GLOBAL);
  gst_pad_push_event(self->src_pad, gst_event_new_tag(tags));
  gst_element_add_pad(GST_ELEMENT_CAST(self), pad);
  gst_element_no_more_pads(GST_ELEMENT_CAST(self));
  self->stream_started = TRUE;
}

void SendSegment(GstOpxDecoder* self) {
  GST_OBJECT_LOCK(self);
  GstEvent* event = gst_event_new_segment(&self->segment);
  GST_OBJECT_UNLOCK(self);
  gst_event_set_seqnum(event, self->segment_seqnum);
  gst_pad_push_event(self->src_pad, event);
  self->segment_pending = FALSE;
}

// A file that holds fewer data bytes than its header declares plays what it
// holds, as the player module does; the bus hears why it ended early.
void ReportShortData(GstOpxDecoder* self) {
  const opx_info& info = self->info;
  if (self->short_data_reported || info.present_bytes == OPX_UNKNOWN ||
      info.present_bytes >= info.declared_bytes)
    return;
  self->short_data_reported = TRUE;
  GST_ELEMENT_WARNING(self, STREAM, DECODE,
                      ("truncated: the file holds %" G_GUINT64_FORMAT " of the %" G_GUINT64_FORMAT
                       " data bytes its header declares",
                       static_cast<guint64>(info.present_bytes), static_cast<guint64>(info.declared_bytes)),
                      (nullptr));
}

// Stamps `buffer`, holding `frames` frames from `position` on, with its
// times and frame offsets, and pushes it.
GstFlowReturn PushFrames(GstOpxDecoder* self, GstBuffer* buffer, guint64 position, guint64 frames) {
  const guint32 rate = self->info.sample_rate;
  const guint64 end = position + frames;
  const GstClockTime start_time = opx::gst::SampleToTime(position, rate);
  const GstClockTime end_time = opx::gst::SampleToTime(end, rate);
  GST_BUFFER_PTS(buffer) = start_time;
  GST_BUFFER_DTS(buffer) = start_time;
  GST_BUFFER_DURATION(buffer) = end_time - start_time;
  GST_BUFFER_OFFSET(buffer) = position;
  GST_BUFFER_OFFSET_END(buffer) = end;
  if (self->discont) {
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    self->discont = FALSE;
  }
  GST_OBJECT_LOCK(self);
  self->segment.position = end_time;
  GST_OBJECT_UNLOCK(self);
  return gst_pad_push(self->src_pad, buffer);
}

// The frames from `position` on that the segment still wants, at most `frames`.
guint64 FramesBeforeStop(GstOpxDecoder* self, guint64 position, guint64 frames) {
  GST_OBJECT_LOCK(self);
  const guint64 stop = self->segment.stop;
  GST_OBJECT_UNLOCK(self);
  if (!GST_CLOCK_TIME_IS_VALID(stop)) return frames;
  const guint64 stop_sample = opx::gst::TimeToSample(stop, self->info.sample_rate);
  return position >= stop_sample ? 0 : MIN(frames, stop_sample - position);
}

// Pull mode: decodes and pushes one buffer; GST_FLOW_EOS at the end of the
// data or of the segment.
GstFlowReturn PushBuffer(GstOpxDecoder* self) {
  const guint64 position = opx_tell(self->stream);
  const guint64 frames = FramesBeforeStop(self, position, FramesPerBuffer(self->info.sample_rate));
  if (frames == 0) return GST_FLOW_EOS;
  const gsize bytes_per_frame = BytesPerFrame(self->info);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frames * bytes_per_frame, nullptr);
  if (buffer == nullptr) {
    GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("%s", opx_strerror(OPX_ERROR_OUT_OF_MEMORY)), (nullptr));
    return GST_FLOW_ERROR;
  }
  GstMapInfo map;
  size_t bytes_read = 0;
  opx_error read = OPX_ERROR_OUT_OF_MEMORY;
  if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    read = opx_read_bytes(self->stream, map.data, map.size, &bytes_read);
    gst_buffer_unmap(buffer, &map);
  }
  if (read != OPX_OK) {
    gst_buffer_unref(buffer);
    PostOpenError(self, read);
    return GST_FLOW_ERROR;
  }
  // A 16-bit stream's lone last byte is no frame: downstream takes whole
  // frames only.
  const guint64 frames_read = bytes_read / bytes_per_frame;
  if (frames_read == 0) {
    gst_buffer_unref(buffer);
    if (self->pull_mode && self->pad_source.last_flow == GST_FLOW_FLUSHING) return GST_FLOW_FLUSHING;
    ReportShortData(self);
    return GST_FLOW_EOS;
  }
  gst_buffer_set_size(buffer, static_cast<gssize>(frames_read * bytes_per_frame));
  return PushFrames(self, buffer, position, frames_read);
}

void SendEnd(GstOpxDecoder* self) {
  if (self->src_pad == nullptr || self->end_sent) return;
  self->end_sent = TRUE;
  GST_OBJECT_LOCK(self);
  const gboolean looping = (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0;
  const GstClockTime position = self->segment.position;
  GST_OBJECT_UNLOCK(self);
  if (looping) {
    GstMessage* done =
        gst_message_new_segment_done(GST_OBJECT_CAST(self), GST_FORMAT_TIME, static_cast<gint64>(position));
    gst_message_set_seqnum(done, self->segment_seqnum);
    gst_element_post_message(GST_ELEMENT_CAST(self), done);
    GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, static_cast<gint64>(position));
    gst_event_set_seqnum(event, self->segment_seqnum);
    gst_pad_push_event(self->src_pad, event);
    return;
  }
  GstEvent* eos = gst_event_new_eos();
  gst_event_set_seqnum(eos, self->segment_seqnum);
  gst_pad_push_event(self->src_pad, eos);
}

// What ends the streaming: the end of the data, a flush, or a failure (ours
// already posted, or one downstream that nobody else reports). After a
// failure nothing more goes downstream: the error ends the pipeline, and an
// end of stream behind it would let a sink preroll as if all were well.
void FinishStreaming(GstOpxDecoder* self, GstFlowReturn flow) {
  GST_DEBUG_OBJECT(self, "streaming ends: %s", gst_flow_get_name(flow));
  if (flow == GST_FLOW_EOS) {
    SendEnd(self);
  } else if (flow == GST_FLOW_NOT_LINKED || (flow < GST_FLOW_EOS && flow != GST_FLOW_ERROR)) {
    GST_ELEMENT_FLOW_ERROR(self, flow);
  }
}

// Pull mode opens the stream here; push mode has read the header already.
GstFlowReturn StartOutput(GstOpxDecoder* self) {
  if (self->pull_mode && self->stream == nullptr) {
    if (!OpenStream(self)) return GST_FLOW_ERROR;
    GST_OBJECT_LOCK(self);
    GstSegment segment = self->segment;
    GST_OBJECT_UNLOCK(self);
    if (segment.start != 0) {
      if (!SeekToSegmentStart(self, segment)) {
        PostOpenError(self, OPX_ERROR_SEEK_FAILED);
        return GST_FLOW_ERROR;
      }
      GST_OBJECT_LOCK(self);
      self->segment = segment;
      GST_OBJECT_UNLOCK(self);
    }
  }
  if (!self->stream_started) SendStreamStart(self);
  if (self->segment_pending) SendSegment(self);
  return GST_FLOW_OK;
}

void PullLoop(gpointer data) {
  auto* self = DecoderOf(GST_PAD_PARENT(static_cast<GstPad*>(data)));
  GstFlowReturn flow = StartOutput(self);
  if (flow == GST_FLOW_OK) flow = PushBuffer(self);
  if (flow == GST_FLOW_OK) return;
  gst_pad_pause_task(self->sink_pad);
  FinishStreaming(self, flow);
}

// ---- Push mode: the bytes decoded as they come -------------------------

gboolean UpstreamSeekableInBytes(GstOpxDecoder* self) {
  GstQuery* query = gst_query_new_seeking(GST_FORMAT_BYTES);
  gboolean seekable = FALSE;
  if (gst_pad_peer_query(self->sink_pad, query))
    gst_query_parse_seeking(query, nullptr, &seekable, nullptr, nullptr);
  gst_query_unref(query);
  return seekable;
}

// Keeps the 4-bit decoder's state now and then, where a seek may restart.
void RecordState(GstOpxDecoder* self) {
  if (!self->upstream_seekable || self->info.encoding != OPX_ENCODING_ADPCM4) return;
  opx_feed_state state{};
  if (opx_feed_get_state(self->feed, &state) != OPX_OK) return;
  // Only this thread adds states; a seek reads them under the lock.
  if (self->states->len > 0) {
    const auto& last = g_array_index(self->states, opx_feed_state, self->states->len - 1);
    if (state.offset < last.offset + kStateDistance) return;
  }
  GST_OBJECT_LOCK(self);
  g_array_append_val(self->states, state);
  GST_OBJECT_UNLOCK(self);
}

// Pushes what `filling` holds, cut at the segment's stop: GST_FLOW_EOS past it.
GstFlowReturn PushFilling(GstOpxDecoder* self) {
  const gsize bytes_per_frame = BytesPerFrame(self->info);
  const guint64 frames = FramesBeforeStop(self, self->filling_start, self->filled / bytes_per_frame);
  GstBuffer* buffer = self->filling;
  gst_buffer_unmap(buffer, &self->filling_map);
  self->filling = nullptr;
  self->filled = 0;
  if (frames == 0) {
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  gst_buffer_set_size(buffer, static_cast<gssize>(frames * bytes_per_frame));
  const GstFlowReturn flow = PushFrames(self, buffer, self->filling_start, frames);
  return flow == GST_FLOW_OK && FramesBeforeStop(self, self->filling_start + frames, 1) == 0 ? GST_FLOW_EOS
                                                                                             : flow;
}

// Reads the feed's header facts once they are in, and starts the output.
GstFlowReturn StartPushedStream(GstOpxDecoder* self) {
  opx_info info{};
  const opx_error known = opx_feed_get_info(self->feed, &info);
  if (known == OPX_NEED_MORE_DATA) return GST_FLOW_OK;
  if (known != OPX_OK) {
    PostOpenError(self, known);
    return GST_FLOW_ERROR;
  }
  SetInfo(self, info);
  self->upstream_seekable = UpstreamSeekableInBytes(self);
  RecordState(self);
  return StartOutput(self);
}

// Decodes what the feed holds into buffers of FramesPerBuffer() frames,
// pushing each as it fills; at the end of the input, the last one too.
GstFlowReturn DecodeFed(GstOpxDecoder* self) {
  if (!self->info_known) {
    const GstFlowReturn started = StartPushedStream(self);
    if (started != GST_FLOW_OK || !self->info_known) return started;
  } else if (self->segment_pending) {
    StartOutput(self);
  }
  const gsize bytes_per_frame = BytesPerFrame(self->info);
  const gsize capacity = FramesPerBuffer(self->info.sample_rate) * bytes_per_frame;
  for (;;) {
    if (self->filling == nullptr) {
      self->filling = gst_buffer_new_allocate(nullptr, capacity, nullptr);
      if (self->filling == nullptr || !gst_buffer_map(self->filling, &self->filling_map, GST_MAP_WRITE)) {
        if (self->filling != nullptr) gst_buffer_unref(self->filling);
        self->filling = nullptr;
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("%s", opx_strerror(OPX_ERROR_OUT_OF_MEMORY)), (nullptr));
        return GST_FLOW_ERROR;
      }
      self->filled = 0;
      self->filling_start = opx_feed_tell(self->feed);
    }
    const gboolean skipping = self->frames_to_skip > 0;
    const gsize wanted =
        skipping ? MIN(capacity, self->frames_to_skip * bytes_per_frame) : capacity - self->filled;
    size_t got = 0;
    const opx_error read =
        opx_feed_read_rendered(self->feed, self->filling_map.data + self->filled, wanted, &got);
    RecordState(self);
    if (read == OPX_NEED_MORE_DATA) return GST_FLOW_OK;
    if (read != OPX_OK) {
      PostOpenError(self, read);
      return GST_FLOW_ERROR;
    }
    if (got == 0) return GST_FLOW_OK;  // the end of the data: FinishPushed pushes the rest
    if (skipping) {
      // Frames before a seek's target, decoded only to reach it.
      self->frames_to_skip -= got / bytes_per_frame;
      self->filling_start = opx_feed_tell(self->feed);
      continue;
    }
    self->filled += got;
    if (self->filled == capacity) {
      const GstFlowReturn flow = PushFilling(self);
      if (flow != GST_FLOW_OK) return flow;
    }
  }
}

GstFlowReturn SinkChain(GstPad* /*pad*/, GstObject* parent, GstBuffer* buffer) {
  GstOpxDecoder* self = DecoderOf(parent);
  if (self->failed || self->end_sent) {
    gst_buffer_unref(buffer);
    return self->failed ? GST_FLOW_ERROR : GST_FLOW_EOS;
  }
  // A gap upstream is one downstream too.
  if (self->input_seen && GST_BUFFER_IS_DISCONT(buffer)) self->discont = TRUE;
  self->input_seen = TRUE;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(self, RESOURCE, READ, ("cannot read an input buffer"), (nullptr));
    return GST_FLOW_ERROR;
  }
  GstFlowReturn flow = GST_FLOW_OK;
  gsize offset = 0;
  while (offset < map.size && flow == GST_FLOW_OK) {
    size_t accepted = 0;
    const opx_error fed = opx_feed(self->feed, map.data + offset, map.size - offset, &accepted);
    if (fed != OPX_OK) {
      PostOpenError(self, fed);
      flow = GST_FLOW_ERROR;
      break;
    }
    offset += accepted;
    flow = DecodeFed(self);
  }
  gst_buffer_unmap(buffer, &map);
  gst_buffer_unref(buffer);
  if (flow == GST_FLOW_EOS) SendEnd(self);
  return flow;
}

// The end of the input: the last frames, then the end downstream.
void FinishPushed(GstOpxDecoder* self) {
  if (self->failed || self->end_sent) return;
  const opx_error ended = opx_feed_end(self->feed);
  if (ended != OPX_OK) {
    PostOpenError(self, ended);
    return;
  }
  GstFlowReturn flow = DecodeFed(self);
  if (flow == GST_FLOW_OK && self->filling != nullptr && self->filled > 0) flow = PushFilling(self);
  opx_info info{};
  if (opx_feed_get_info(self->feed, &info) == OPX_OK) SetInfo(self, info);
  if (flow == GST_FLOW_OK) ReportShortData(self);
  if (flow == GST_FLOW_OK || flow == GST_FLOW_EOS)
    SendEnd(self);
  else
    FinishStreaming(self, flow);
}

// Where upstream must move for a restart at frame `target`: a raw stream's
// own byte, a 4-bit stream's last recorded state at or before it.
// Called with the object lock held.
void PlanRestart(GstOpxDecoder* self, const opx_info& info, guint64 target) {
  self->restart_has_state = FALSE;
  self->restart_skip = 0;
  if (info.encoding != OPX_ENCODING_ADPCM4) {
    self->restart_offset = kDataOffset + target * (info.stored_bits / 8);
    return;
  }
  self->restart_offset = kDataOffset;
  self->restart_skip = target;
  for (guint i = self->states->len; i-- > 0;) {
    const auto& state = g_array_index(self->states, opx_feed_state, i);
    if (state.sample <= target) {
      self->restart_state = state;
      self->restart_has_state = TRUE;
      self->restart_offset = state.offset;
      self->restart_skip = target - state.sample;
      return;
    }
  }
}

// Push mode: a seek goes upstream as a move in bytes; the segment that comes
// back restarts the feed there.
gboolean SeekUpstream(GstOpxDecoder* self, const opx_info& info, const opx::gst::SeekRequest& request,
                      GstSegment& segment) {
  if (info.sample_rate == 0 || !UpstreamSeekableInBytes(self)) return FALSE;
  guint64 target = opx::gst::TimeToSample(segment.start, info.sample_rate);
  // Upstream's own size bounds where the stream can stand.
  gint64 bytes = -1;
  if (gst_pad_peer_query_duration(self->sink_pad, GST_FORMAT_BYTES, &bytes) && bytes >= 0) {
    const guint64 present =
        static_cast<guint64>(bytes) > kDataOffset ? static_cast<guint64>(bytes) - kDataOffset : 0;
    target = MIN(target, present * 8 / info.stored_bits);
  }
  segment.start = segment.time = segment.position = opx::gst::SampleToTime(target, info.sample_rate);
  GST_OBJECT_LOCK(self);
  PlanRestart(self, info, target);
  self->restart_segment = segment;
  self->restart_seqnum = request.seqnum;
  self->restart_pending = TRUE;
  const guint64 offset = self->restart_offset;
  GST_OBJECT_UNLOCK(self);
  GstEvent* seek = gst_event_new_seek(
      1.0, GST_FORMAT_BYTES,
      static_cast<GstSeekFlags>(request.flags & (GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE)),
      GST_SEEK_TYPE_SET, static_cast<gint64>(offset), GST_SEEK_TYPE_NONE, -1);
  gst_event_set_seqnum(seek, request.seqnum);
  const gboolean sent = gst_pad_push_event(self->sink_pad, seek);
  if (!sent) {
    GST_OBJECT_LOCK(self);
    self->restart_pending = FALSE;
    GST_OBJECT_UNLOCK(self);
  }
  return sent;
}

// Upstream's segment after our seek: the feed restarts where it stands now.
void TakeUpstreamSegment(GstOpxDecoder* self, const GstSegment& upstream) {
  if (upstream.format != GST_FORMAT_BYTES) return;
  GST_OBJECT_LOCK(self);
  const gboolean ours = self->restart_pending && upstream.start == self->restart_offset;
  self->restart_pending = FALSE;
  const opx_feed_state state = self->restart_state;
  const gboolean has_state = self->restart_has_state;
  const guint64 skip = self->restart_skip;
  if (ours) {
    self->segment = self->restart_segment;
    self->segment_seqnum = self->restart_seqnum;
  }
  GST_OBJECT_UNLOCK(self);
  if (!ours) {
    // Someone else moved upstream: from its start, the stream starts again.
    if (upstream.start == 0 && self->input_seen) {
      DropFilling(self);
      opx_feed_restart(self->feed, 0, nullptr);
      self->frames_to_skip = 0;
    }
    return;
  }
  DropFilling(self);
  if (opx_feed_restart(self->feed, upstream.start, has_state ? &state : nullptr) != OPX_OK) {
    GST_ELEMENT_ERROR(self, RESOURCE, SEEK, ("%s", opx_strerror(OPX_ERROR_SEEK_FAILED)), (nullptr));
    self->failed = TRUE;
    return;
  }
  self->frames_to_skip = skip;
  self->segment_pending = TRUE;
  self->end_sent = FALSE;
  self->discont = TRUE;
}

// The frames the stream holds now: from upstream's size where it knows it
// (a file that grows as it plays grows its duration), else what the open or
// the end of the input counted.
guint64 PresentFrames(GstOpxDecoder* self, const opx_info& info) {
  gint64 bytes = -1;
  if (info.stored_bits != 0 && gst_pad_peer_query_duration(self->sink_pad, GST_FORMAT_BYTES, &bytes) &&
      bytes >= static_cast<gint64>(kDataOffset)) {
    return (static_cast<guint64>(bytes) - kDataOffset) * 8 / info.stored_bits;
  }
  return info.present_samples;
}

// ---- Seeks and queries ---------------------------------------------------

gboolean Seek(GstOpxDecoder* self, GstEvent* seek) {
  GST_OBJECT_LOCK(self);
  const opx_info info = self->info;
  const gboolean known = self->info_known;
  GstSegment segment = self->segment;
  GST_OBJECT_UNLOCK(self);
  // Before the header came, times are all a seek can be given in.
  opx::gst::SeekRequest request;
  if (!opx::gst::ReadSeek(seek, UnitsOf(info), &request)) return FALSE;
  if (known) {
    const guint64 present = PresentFrames(self, info);
    segment.duration =
        present == OPX_UNKNOWN ? GST_CLOCK_TIME_NONE : opx::gst::SampleToTime(present, info.sample_rate);
  }
  // Checked before anything is flushed: a seek refused leaves playback be.
  if (!opx::gst::ApplySeek(request, &segment)) return FALSE;
  if (!self->pull_mode) return known && SeekUpstream(self, info, request, segment);

  const guint32 seqnum = request.seqnum;
  const gboolean flush = (request.flags & GST_SEEK_FLAG_FLUSH) != 0;
  if (flush) {
    GstEvent* flush_start = gst_event_new_flush_start();
    gst_event_set_seqnum(flush_start, seqnum);
    if (self->src_pad != nullptr) gst_pad_push_event(self->src_pad, gst_event_ref(flush_start));
    gst_pad_push_event(self->sink_pad, flush_start);
  } else {
    gst_pad_pause_task(self->sink_pad);
  }
  GST_PAD_STREAM_LOCK(self->sink_pad);
  if (flush) {
    GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flush_stop, seqnum);
    if (self->src_pad != nullptr) gst_pad_push_event(self->src_pad, gst_event_ref(flush_stop));
    gst_pad_push_event(self->sink_pad, flush_stop);
  }
  gboolean done = TRUE;
  if (self->stream != nullptr) done = SeekToSegmentStart(self, segment);
  if (done) {
    GST_OBJECT_LOCK(self);
    self->segment = segment;
    GST_OBJECT_UNLOCK(self);
    self->segment_pending = TRUE;
    self->segment_seqnum = seqnum;
    self->end_sent = FALSE;
    self->discont = TRUE;
    if ((request.flags & GST_SEEK_FLAG_SEGMENT) != 0) {
      GstMessage* started = gst_message_new_segment_start(GST_OBJECT_CAST(self), GST_FORMAT_TIME,
                                                          static_cast<gint64>(segment.start));
      gst_message_set_seqnum(started, seqnum);
      gst_element_post_message(GST_ELEMENT_CAST(self), started);
    }
  }
  // A seek the source could not follow leaves the stream somewhere unknown:
  // it starts again from the first sample of the old segment.
  if (!done && self->stream != nullptr) {
    GST_OBJECT_LOCK(self);
    GstSegment old = self->segment;
    GST_OBJECT_UNLOCK(self);
    SeekToSegmentStart(self, old);
    self->segment_pending = TRUE;
    self->end_sent = FALSE;
  }
  gst_pad_start_task(self->sink_pad, PullLoop, self->sink_pad, nullptr);
  GST_PAD_STREAM_UNLOCK(self->sink_pad);
  return done;
}

gboolean SourceEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  if (GST_EVENT_TYPE(event) != GST_EVENT_SEEK) return gst_pad_event_default(pad, parent, event);
  const gboolean done = Seek(DecoderOf(parent), event);
  gst_event_unref(event);
  return done;
}

gboolean SourceQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstOpxDecoder* self = DecoderOf(parent);
  GstFormat format = GST_FORMAT_UNDEFINED;
  GST_OBJECT_LOCK(self);
  const opx_info info = self->info;
  const gboolean known = self->info_known;
  const GstClockTime position = self->segment.position;
  const gboolean pull_mode = self->pull_mode;
  GST_OBJECT_UNLOCK(self);
  const opx::gst::StreamUnits units = UnitsOf(info);
  const guint64 present = known ? PresentFrames(self, info) : OPX_UNKNOWN;
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      gst_query_parse_duration(query, &format, nullptr);
      guint64 value = 0;
      if (present == OPX_UNKNOWN || !opx::gst::FromFrames(units, present, format, &value)) return FALSE;
      gst_query_set_duration(query, format, static_cast<gint64>(value));
      return TRUE;
    }
    case GST_QUERY_POSITION: {
      gst_query_parse_position(query, &format, nullptr);
      gint64 value = 0;
      if (!known ||
          !opx::gst::Convert(units, GST_FORMAT_TIME, static_cast<gint64>(position), format, &value)) {
        return FALSE;
      }
      gst_query_set_position(query, format, value);
      return TRUE;
    }
    case GST_QUERY_SEEKING: {
      gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      guint64 end = 0;
      if (format != GST_FORMAT_TIME && !opx::gst::FromFrames(units, 0, format, &end)) return FALSE;
      const gboolean has_end = present != OPX_UNKNOWN && opx::gst::FromFrames(units, present, format, &end);
      const gboolean seekable = pull_mode || (known && UpstreamSeekableInBytes(self));
      gst_query_set_seeking(query, format, seekable, 0, has_end ? static_cast<gint64>(end) : -1);
      return TRUE;
    }
    case GST_QUERY_CONVERT: {
      GstFormat from = GST_FORMAT_UNDEFINED;
      GstFormat to = GST_FORMAT_UNDEFINED;
      gint64 value = 0;
      gint64 converted = 0;
      gst_query_parse_convert(query, &from, &value, &to, nullptr);
      if (!known || !opx::gst::Convert(units, from, value, to, &converted)) return FALSE;
      gst_query_set_convert(query, from, value, to, converted);
      return TRUE;
    }
    default:
      return gst_pad_query_default(pad, parent, query);
  }
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstOpxDecoder* self = DecoderOf(parent);
  switch (GST_EVENT_TYPE(event)) {
    // The decoder sends caps and a segment in time of its own, and the
    // stream's start once its pad is there.
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
      gst_event_unref(event);
      return TRUE;
    case GST_EVENT_SEGMENT: {
      const GstSegment* upstream = nullptr;
      gst_event_parse_segment(event, &upstream);
      if (!self->pull_mode) TakeUpstreamSegment(self, *upstream);
      gst_event_unref(event);
      return TRUE;
    }
    case GST_EVENT_EOS:
      gst_event_unref(event);
      if (!self->pull_mode) FinishPushed(self);
      return TRUE;
    case GST_EVENT_FLUSH_STOP:
      if (!self->pull_mode) {
        DropFilling(self);
        self->end_sent = FALSE;
      }
      return gst_pad_event_default(pad, parent, event);
    default:
      return gst_pad_event_default(pad, parent, event);
  }
}

gboolean SinkActivate(GstPad* pad, GstObject* /*parent*/) {
  GstQuery* query = gst_query_new_scheduling();
  const gboolean pull =
      gst_pad_peer_query(pad, query) &&
      gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref(query);
  return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean SinkActivateMode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
  GstOpxDecoder* self = DecoderOf(parent);
  switch (mode) {
    case GST_PAD_MODE_PUSH:
      return TRUE;
    case GST_PAD_MODE_PULL:
      if (!active) return gst_pad_stop_task(pad);
      GST_OBJECT_LOCK(self);
      self->pull_mode = TRUE;
      GST_OBJECT_UNLOCK(self);
      return gst_pad_start_task(pad, PullLoop, pad, nullptr);
    default:
      return FALSE;
  }
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  GstOpxDecoder* self = DecoderOf(GST_OBJECT_CAST(element));
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) {
    ResetStreaming(self);
    GST_OBJECT_LOCK(self);
    self->pull_mode = FALSE;
    GST_OBJECT_UNLOCK(self);
  }
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(gst_opx_decoder_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) ResetStreaming(self);
  return result;
}

void Finalize(GObject* object) {
  GstOpxDecoder* self = DecoderOf(GST_OBJECT_CAST(object));
  CloseStream(self);
  opx_feed_free(self->feed);
  g_array_unref(self->states);
  G_OBJECT_CLASS(gst_opx_decoder_parent_class)->finalize(object);
}

}  // namespace

static void gst_opx_decoder_class_init(GstOpxDecoderClass* decoder_class) {
  G_OBJECT_CLASS(decoder_class)->finalize = Finalize;
  GstElementClass* element_class = GST_ELEMENT_CLASS(decoder_class);
  element_class->change_state = ChangeState;
  gst_element_class_add_static_pad_template(element_class, &sink_template);
  gst_element_class_add_static_pad_template(element_class, &src_template);
  gst_element_class_set_static_metadata(element_class, "Ombrin PCM decoder", "Codec/Decoder/Audio",
                                        "Decodes Ombrin PCM sample files into raw audio",
                                        "opxdec developers");
}

static void gst_opx_decoder_init(GstOpxDecoder* self) {
  self->sink_pad = gst_pad_new_from_static_template(&sink_template, "sink");
  gst_pad_set_activate_function(self->sink_pad, SinkActivate);
  gst_pad_set_activatemode_function(self->sink_pad, SinkActivateMode);
  gst_pad_set_chain_function(self->sink_pad, SinkChain);
  gst_pad_set_event_function(self->sink_pad, SinkEvent);
  gst_element_add_pad(GST_ELEMENT_CAST(self), self->sink_pad);
  self->src_pad = nullptr;
  self->stream = nullptr;
  self->filling = nullptr;
  self->filled = 0;
  // Without its fixed block the element can decode nothing pushed; GLib's
  // own allocations abort the same way.
  if (opx_feed_new(&self->feed) != OPX_OK) g_error("opxdecdec: %s", opx_strerror(OPX_ERROR_OUT_OF_MEMORY));
  self->states = g_array_new(FALSE, FALSE, sizeof(opx_feed_state));
  ResetStreaming(self);
}

namespace opx::gst {

gboolean RegisterDecoderElement(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(opx_decoder_debug, "opxdecdec", 0, "Ombrin PCM decoder");
  return gst_element_register(plugin, "opxdecdec", GST_RANK_PRIMARY, gst_opx_decoder_get_type());
}

}  // namespace opx::gst
