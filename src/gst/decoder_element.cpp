#include "gst/decoder_element.h"

#include <gst/base/gstadapter.h>
#include <opxdec/opxdec.h>

#include "gst/pad_source.h"
#include "gst/sample_time.h"
#include "gst/type_finder.h"

GST_DEBUG_CATEGORY_STATIC(opx_decoder_debug);
#define GST_CAT_DEFAULT opx_decoder_debug

namespace {

// A twentieth of a second at 44.1 kHz: few enough buffers that a pipeline's
// cost per buffer stays small beside the decoding, short enough for a seek's
// first buffer to come at once.
constexpr gsize kFramesPerBuffer = 2048;

}  // namespace

struct GstOpxDecoder {
  GstElement parent;
  GstPad* sink_pad;
  GstPad* src_pad;

  // Streaming state, touched by the streaming thread with the sink pad's
  // stream lock held (a seek takes that lock too).
  opx_stream* stream;
  opx_info info;
  gboolean pull_mode;
  opx::gst::PadSource pad_source;
  GstAdapter* pushed_bytes;  // push mode: the input gathered until its end
  GstBuffer* gathered;       // push mode: what the stream reads from, mapped
  GstMapInfo gathered_map;
  gboolean stream_started;
  gboolean segment_pending;
  guint32 segment_seqnum;
  gboolean short_data_reported;

  // Read by queries from any thread: under the object lock.
  GstSegment segment;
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

void CloseStream(GstOpxDecoder* self) {
  opx_close(self->stream);
  self->stream = nullptr;
  if (self->gathered != nullptr) {
    gst_buffer_unmap(self->gathered, &self->gathered_map);
    gst_buffer_unref(self->gathered);
    self->gathered = nullptr;
  }
  gst_adapter_clear(self->pushed_bytes);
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
  self->info = opx_info{};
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

gboolean OpenStream(GstOpxDecoder* self) {
  opx_error opened = OPX_ERROR_INVALID_ARGUMENT;
  if (self->pull_mode) {
    opx::gst::ResetPadSource(self->pad_source, self->sink_pad);
    opened = opx_open_callbacks(&opx::gst::PadSourceCallbacks(), &self->pad_source, &self->stream);
  } else {
    const gsize available = gst_adapter_available(self->pushed_bytes);
    if (available > 0) self->gathered = gst_adapter_take_buffer(self->pushed_bytes, available);
    if (self->gathered != nullptr && !gst_buffer_map(self->gathered, &self->gathered_map, GST_MAP_READ)) {
      gst_buffer_unref(self->gathered);
      self->gathered = nullptr;
    }
    opened = self->gathered != nullptr
                 ? opx_open_memory(self->gathered_map.data, self->gathered_map.size, &self->stream)
                 : opx_open_memory(nullptr, 0, &self->stream);
  }
  if (opened != OPX_OK) {
    PostOpenError(self, opened);
    return FALSE;
  }
  opx_info info{};
  opx_get_info(self->stream, &info);
  GST_OBJECT_LOCK(self);
  self->info = info;
  GST_OBJECT_UNLOCK(self);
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

// Decodes and pushes one buffer; GST_FLOW_EOS at the end of the data or of
// the segment.
GstFlowReturn PushBuffer(GstOpxDecoder* self) {
  const guint32 rate = self->info.sample_rate;
  const guint64 position = opx_tell(self->stream);
  guint64 frames = kFramesPerBuffer;
  GST_OBJECT_LOCK(self);
  const guint64 stop = self->segment.stop;
  GST_OBJECT_UNLOCK(self);
  if (GST_CLOCK_TIME_IS_VALID(stop)) {
    const guint64 stop_sample = opx::gst::TimeToSample(stop, rate);
    if (position >= stop_sample) return GST_FLOW_EOS;
    frames = MIN(frames, stop_sample - position);
  }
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
  if (bytes_read == 0) {
    gst_buffer_unref(buffer);
    if (self->pull_mode && self->pad_source.last_flow == GST_FLOW_FLUSHING) return GST_FLOW_FLUSHING;
    ReportShortData(self);
    return GST_FLOW_EOS;
  }
  gst_buffer_set_size(buffer, static_cast<gssize>(bytes_read));
  const guint64 end = position + bytes_read / bytes_per_frame;
  const GstClockTime start_time = opx::gst::SampleToTime(position, rate);
  const GstClockTime end_time = opx::gst::SampleToTime(end, rate);
  GST_BUFFER_PTS(buffer) = start_time;
  GST_BUFFER_DTS(buffer) = start_time;
  GST_BUFFER_DURATION(buffer) = end_time - start_time;
  GST_BUFFER_OFFSET(buffer) = position;
  GST_BUFFER_OFFSET_END(buffer) = end;
  GST_OBJECT_LOCK(self);
  self->segment.position = end_time;
  GST_OBJECT_UNLOCK(self);
  return gst_pad_push(self->src_pad, buffer);
}

void SendEnd(GstOpxDecoder* self) {
  if (self->src_pad == nullptr) return;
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

GstFlowReturn StartOutput(GstOpxDecoder* self) {
  if (self->stream == nullptr) {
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

// Push mode: the whole input, once it has ended.
void DecodeGathered(GstOpxDecoder* self) {
  GstFlowReturn flow = StartOutput(self);
  while (flow == GST_FLOW_OK) flow = PushBuffer(self);
  FinishStreaming(self, flow);
}

gboolean Seek(GstOpxDecoder* self, GstEvent* seek) {
  gdouble rate = 1.0;
  GstFormat format = GST_FORMAT_UNDEFINED;
  GstSeekFlags flags = GST_SEEK_FLAG_NONE;
  GstSeekType start_type = GST_SEEK_TYPE_NONE;
  GstSeekType stop_type = GST_SEEK_TYPE_NONE;
  gint64 start = 0;
  gint64 stop = 0;
  gst_event_parse_seek(seek, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
  // Only forwards, in time; a stream gathered from a push has no going back.
  if (!self->pull_mode || format != GST_FORMAT_TIME || rate <= 0.0) return FALSE;
  const guint32 seqnum = gst_event_get_seqnum(seek);
  const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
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
  GST_OBJECT_LOCK(self);
  GstSegment segment = self->segment;
  GST_OBJECT_UNLOCK(self);
  gboolean update = FALSE;
  gboolean done = gst_segment_do_seek(&segment, rate, format, flags, start_type, static_cast<guint64>(start),
                                      stop_type, static_cast<guint64>(stop), &update);
  if (done && self->stream != nullptr) done = SeekToSegmentStart(self, segment);
  if (done) {
    GST_OBJECT_LOCK(self);
    self->segment = segment;
    GST_OBJECT_UNLOCK(self);
    self->segment_pending = TRUE;
    self->segment_seqnum = seqnum;
    if ((flags & GST_SEEK_FLAG_SEGMENT) != 0) {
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
  const GstClockTime position = self->segment.position;
  const gboolean seekable = self->pull_mode;
  GST_OBJECT_UNLOCK(self);
  const gboolean known = info.sample_rate != 0 && info.present_samples != OPX_UNKNOWN;
  const GstClockTime duration =
      known ? opx::gst::SampleToTime(info.present_samples, info.sample_rate) : GST_CLOCK_TIME_NONE;
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION:
      gst_query_parse_duration(query, &format, nullptr);
      if (format == GST_FORMAT_TIME && known) {
        gst_query_set_duration(query, GST_FORMAT_TIME, static_cast<gint64>(duration));
        return TRUE;
      }
      if (format == GST_FORMAT_DEFAULT && known) {
        gst_query_set_duration(query, GST_FORMAT_DEFAULT, static_cast<gint64>(info.present_samples));
        return TRUE;
      }
      return FALSE;
    case GST_QUERY_POSITION:
      gst_query_parse_position(query, &format, nullptr);
      if (format != GST_FORMAT_TIME || info.sample_rate == 0) return FALSE;
      gst_query_set_position(query, GST_FORMAT_TIME, static_cast<gint64>(position));
      return TRUE;
    case GST_QUERY_SEEKING:
      gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != GST_FORMAT_TIME) return FALSE;
      gst_query_set_seeking(query, GST_FORMAT_TIME, seekable, 0, known ? static_cast<gint64>(duration) : -1);
      return TRUE;
    default:
      return gst_pad_query_default(pad, parent, query);
  }
}

GstFlowReturn SinkChain(GstPad* /*pad*/, GstObject* parent, GstBuffer* buffer) {
  gst_adapter_push(DecoderOf(parent)->pushed_bytes, buffer);
  return GST_FLOW_OK;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstOpxDecoder* self = DecoderOf(parent);
  switch (GST_EVENT_TYPE(event)) {
    // The decoder sends caps and a segment in time of its own, and the
    // stream's start once its pad is there.
    case GST_EVENT_STREAM_START:
    case GST_EVENT_CAPS:
    case GST_EVENT_SEGMENT:
      gst_event_unref(event);
      return TRUE;
    case GST_EVENT_EOS:
      gst_event_unref(event);
      if (!self->pull_mode && self->stream == nullptr) DecodeGathered(self);
      return TRUE;
    case GST_EVENT_FLUSH_STOP:
      if (!self->pull_mode) ResetStreaming(self);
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
  g_object_unref(self->pushed_bytes);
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
  self->gathered = nullptr;
  self->pushed_bytes = gst_adapter_new();
  ResetStreaming(self);
}

namespace opx::gst {

gboolean RegisterDecoderElement(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(opx_decoder_debug, "opxdecdec", 0, "Ombrin PCM decoder");
  return gst_element_register(plugin, "opxdecdec", GST_RANK_PRIMARY, gst_opx_decoder_get_type());
}

}  // namespace opx::gst
