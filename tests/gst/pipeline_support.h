// What the plugin's tests share: the library's view of a file to compare
// with, pipelines ending in an appsink, stream files made on the spot.
// The standard headers come first: the check framework's `fail` macro would
// break their std::ios::fail.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// clang-format off
#include <glib/gstdio.h>
#include <gst/app/gstappsink.h>
#include <gst/check/gstcheck.h>
#include <opxdec/opxdec.h>
// clang-format on

namespace opx::gst::test {

using Bytes = std::vector<guint8>;

inline std::string SamplePath(const char* name) { return std::string(OPX_SAMPLES_DIR) + "/" + name; }

inline Bytes FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the library reads from `path` from frame `start` on, at most `limit`
// bytes, in whole frames: what the element is to push.
inline Bytes LibraryBytes(const std::string& path, guint64 start, gsize limit, guint64* reached = nullptr) {
  opx_stream* stream = nullptr;
  fail_unless_equals_int(opx_open_file(path.c_str(), &stream), OPX_OK);
  uint64_t landed = 0;
  fail_unless_equals_int(opx_seek(stream, start, &landed), OPX_OK);
  if (reached != nullptr) *reached = landed;
  Bytes bytes(limit);
  size_t count = 0;
  fail_unless_equals_int(opx_read_bytes(stream, bytes.data(), bytes.size(), &count), OPX_OK);
  opx_info info{};
  opx_get_info(stream, &info);
  bytes.resize(count - count % (info.bits_per_sample / 8));
  opx_close(stream);
  return bytes;
}

inline opx_info LibraryInfo(const std::string& path) {
  opx_stream* stream = nullptr;
  fail_unless_equals_int(opx_open_file(path.c_str(), &stream), OPX_OK);
  opx_info info{};
  opx_get_info(stream, &info);
  opx_close(stream);
  return info;
}

inline void Append(Bytes& bytes, GstBuffer* buffer) {
  GstMapInfo map;
  fail_unless(gst_buffer_map(buffer, &map, GST_MAP_READ));
  bytes.insert(bytes.end(), map.data, map.data + map.size);
  gst_buffer_unmap(buffer, &map);
}

struct PulledPipeline {
  GstElement* pipeline;
  GstAppSink* sink;
};

// Plays the pipeline `description`, which holds an appsink named "sink"
// (or a playbin, whose audio sink is one), until it has prerolled.
inline PulledPipeline StartPipeline(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  fail_unless(pipeline != nullptr && error == nullptr, "%s", description.c_str());
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  if (sink == nullptr) g_object_get(pipeline, "audio-sink", &sink, nullptr);
  fail_unless(sink != nullptr, "%s: no sink", description.c_str());
  // The sink hands out samples only while playing.
  fail_unless(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
  fail_unless_equals_int(gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_SECOND),
                         GST_STATE_CHANGE_SUCCESS);
  return {pipeline, GST_APP_SINK(sink)};
}

// Pulled from the file, or pushed through a queue that forwards seeks to it.
inline PulledPipeline StartPulled(const std::string& path, bool pushed = false) {
  return StartPipeline("filesrc location=\"" + path + "\" " + (pushed ? "! queue " : "") +
                       "! opxdecdec ! appsink name=sink sync=false max-buffers=4");
}

inline void Stop(PulledPipeline& pulled) {
  gst_element_set_state(pulled.pipeline, GST_STATE_NULL);
  gst_object_unref(pulled.sink);
  gst_object_unref(pulled.pipeline);
}

// What the sink gets until the end or `limit` bytes; the first buffer's
// timestamp and its segment's start in `first_time` and `segment_start`,
// and whether it was marked as following a gap in `first_discont`.
inline Bytes Collect(PulledPipeline& pulled, gsize limit, GstClockTime* first_time,
                     GstClockTime* segment_start, gboolean* first_discont = nullptr) {
  Bytes bytes;
  *first_time = GST_CLOCK_TIME_NONE;
  while (bytes.size() < limit) {
    GstSample* sample = gst_app_sink_try_pull_sample(pulled.sink, 10 * GST_SECOND);
    if (sample == nullptr) {
      fail_unless(gst_app_sink_is_eos(pulled.sink));
      break;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!GST_CLOCK_TIME_IS_VALID(*first_time)) {
      *first_time = GST_BUFFER_PTS(buffer);
      *segment_start = gst_sample_get_segment(sample)->start;
      if (first_discont != nullptr) *first_discont = GST_BUFFER_IS_DISCONT(buffer);
    }
    Append(bytes, buffer);
    gst_sample_unref(sample);
  }
  bytes.resize(MIN(bytes.size(), limit));
  return bytes;
}

// The messages of `kind` the element posts on `bus` until it has been quiet
// for a while.
inline std::vector<std::string> Messages(GstBus* bus, GstMessageType kind) {
  std::vector<std::string> texts;
  while (GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_SECOND / 2, kind)) {
    GError* error = nullptr;
    if (kind == GST_MESSAGE_ERROR)
      gst_message_parse_error(message, &error, nullptr);
    else
      gst_message_parse_warning(message, &error, nullptr);
    texts.emplace_back(error->message);
    g_error_free(error);
    gst_message_unref(message);
  }
  return texts;
}

// A stream file of `data` written to a temporary file, removed with it.
struct TempStream {
  explicit TempStream(guint8 flags, guint16 rate, gsize data_size, guint32 seed = 1) {
    Bytes file = {'M', 'C', 'P', 'O'};
    for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<guint8>(data_size >> shift));
    file.insert(file.end(), {0, static_cast<guint8>(flags | 0x40), static_cast<guint8>(rate),
                             static_cast<guint8>(rate >> 8)});
    file.resize(28);
    for (gsize i = 0; i < data_size; ++i) {
      seed = seed * 1664525u + 1013904223u;
      file.push_back(static_cast<guint8>(seed >> 24));
    }
    const gint descriptor = g_file_open_tmp("opx-gst-XXXXXX", &path, nullptr);
    fail_unless(descriptor >= 0);
    g_close(descriptor, nullptr);
    fail_unless(g_file_set_contents(path, reinterpret_cast<const gchar*>(file.data()),
                                    static_cast<gssize>(file.size()), nullptr));
  }
  ~TempStream() {
    g_unlink(path);
    g_free(path);
  }
  TempStream(const TempStream&) = delete;
  TempStream& operator=(const TempStream&) = delete;
  gchar* path = nullptr;
};

}  // namespace opx::gst::test
