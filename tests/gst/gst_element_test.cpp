// The type finder and opxdecdec inside GStreamer, with its check framework:
// what the element pushes, from a pull or from a push in any chunks, and
// where its seeks land, against what libopxdec reads from the same file.
// The standard headers come first: the check framework's `fail` macro
// would break their std::ios::fail.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// clang-format off
#include <glib/gstdio.h>
#include <gst/app/gstappsink.h>
#include <gst/base/gsttypefindhelper.h>
#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <opxdec/opxdec.h>
// clang-format on

#include "gst/sample_time.h"
#include "tests/gst/pipeline_support.h"

namespace {

using namespace opx::gst::test;

// The decoder's source pad appears once the stream is open.
void LinkToHarness(GstElement* /*element*/, GstPad* pad, gpointer harness) {
  gst_harness_add_element_src_pad(static_cast<GstHarness*>(harness), pad);
}

constexpr const char* kSamples[] = {"chord-44k.opx", "chord-8k.opd", "speech-16k.opx", "sweep-11k.opg",
                                    "sweep-22k.opx"};

}  // namespace

GST_START_TEST(type_finder_knows_a_stream_by_its_content) {
  for (const char* name : kSamples) {
    const Bytes bytes = FileBytes(SamplePath(name));
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps = gst_type_find_helper_for_data(nullptr, bytes.data(), bytes.size(), &probability);
    fail_unless(caps != nullptr, "%s", name);
    fail_unless_equals_string(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/x-ombrin-pcm");
    fail_unless_equals_int(probability, GST_TYPE_FIND_MAXIMUM);
    gst_caps_unref(caps);
  }
  // The magic alone, or with a rate the decoder refuses, still goes to the
  // decoder, which then says what is wrong.
  const guint8 magic_only[] = {'M', 'C', 'P', 'O', 0, 0};
  GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
  GstCaps* caps = gst_type_find_helper_for_data(nullptr, magic_only, sizeof magic_only, &probability);
  fail_unless(caps != nullptr);
  fail_unless_equals_string(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/x-ombrin-pcm");
  fail_unless_equals_int(probability, GST_TYPE_FIND_LIKELY);
  gst_caps_unref(caps);
  // "OPCM" is the magic's bytes in the other order.
  const guint8 swapped[28] = {'O', 'P', 'C', 'M'};
  caps = gst_type_find_helper_for_data(nullptr, swapped, sizeof swapped, &probability);
  fail_unless(caps == nullptr ||
              !gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-ombrin-pcm"));
  if (caps != nullptr) gst_caps_unref(caps);
}
GST_END_TEST

// A push in chunks of any size, the whole file down to single bytes, decodes
// to what the library reads, with caps and timestamps of the stream.
GST_START_TEST(push_in_any_chunks_gives_the_library_s_bytes) {
  for (const char* name : kSamples) {
    const std::string path = SamplePath(name);
    const Bytes file = FileBytes(path);
    const opx_info info = LibraryInfo(path);
    const Bytes expected = LibraryBytes(path, 0, file.size() * 4);
    for (const gsize chunk : {file.size(), gsize{4096}, gsize{27}, gsize{1}}) {
      GstHarness* harness = gst_harness_new_with_padnames("opxdecdec", "sink", nullptr);
      g_signal_connect(harness->element, "pad-added", G_CALLBACK(LinkToHarness), harness);
      gst_harness_set_src_caps_str(harness, "audio/x-ombrin-pcm");
      for (gsize offset = 0; offset < file.size(); offset += chunk) {
        const gsize size = MIN(chunk, file.size() - offset);
        fail_unless_equals_int(gst_harness_push(harness, gst_buffer_new_memdup(file.data() + offset, size)),
                               GST_FLOW_OK);
      }
      fail_unless(gst_harness_push_event(harness, gst_event_new_eos()));
      Bytes decoded;
      guint64 next_sample = 0;
      while (gst_harness_buffers_in_queue(harness) > 0) {
        GstBuffer* buffer = gst_harness_pull(harness);
        fail_unless_equals_uint64(GST_BUFFER_OFFSET(buffer), next_sample);
        fail_unless_equals_uint64(GST_BUFFER_PTS(buffer),
                                  opx::gst::SampleToTime(next_sample, info.sample_rate));
        next_sample = GST_BUFFER_OFFSET_END(buffer);
        Append(decoded, buffer);
        gst_buffer_unref(buffer);
      }
      fail_unless(decoded == expected, "%s in chunks of %zu: %zu bytes, the library %zu", name, chunk,
                  decoded.size(), expected.size());
      GstCaps* caps = gst_pad_get_current_caps(harness->sinkpad);
      const GstStructure* structure = gst_caps_get_structure(caps, 0);
      fail_unless_equals_string(gst_structure_get_string(structure, "format"),
                                info.bits_per_sample == 8 ? "U8" : "S16LE");
      gint rate = 0;
      fail_unless(gst_structure_get_int(structure, "rate", &rate));
      fail_unless_equals_int(rate, static_cast<gint>(info.sample_rate));
      gst_caps_unref(caps);
      gst_harness_teardown(harness);
    }
  }
}
GST_END_TEST

namespace {}  // namespace

namespace {

// Every bundled sample, and a 4-bit stream long enough that a seek in push
// mode restarts from a state recorded on the way.
std::vector<std::string> SeekCases(const TempStream& long_stream) {
  std::vector<std::string> paths;
  for (const char* name : kSamples) paths.push_back(SamplePath(name));
  paths.emplace_back(long_stream.path);
  return paths;
}

}  // namespace

// Pulled and pushed: duration and seekability; each flushing seek, accurate
// or not, lands on the first sample at or after its time, as the library
// does, and plays on from there with the library's bytes, its first buffer
// marked as after a gap.
GST_START_TEST(seeks_land_where_the_library_lands) {
  const TempStream long_stream(0x02, 44100, 300000);
  for (const bool pushed : {false, true}) {
    for (const std::string& path : SeekCases(long_stream)) {
      const char* name = path.c_str();
      const opx_info info = LibraryInfo(path);
      const guint32 rate = info.sample_rate;
      const GstClockTime duration = opx::gst::SampleToTime(info.present_samples, rate);
      PulledPipeline pulled = StartPulled(path, pushed);
      gint64 reported = 0;
      fail_unless(gst_element_query_duration(pulled.pipeline, GST_FORMAT_TIME, &reported));
      fail_unless_equals_int64(reported, static_cast<gint64>(duration));
      GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
      fail_unless(gst_element_query(pulled.pipeline, seeking));
      gboolean seekable = FALSE;
      gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
      fail_unless(seekable);
      gst_query_unref(seeking);

      const GstClockTime one_sample = opx::gst::SampleToTime(1, rate);
      // Forwards and backwards, on a sample, inside one, and the last sample.
      const GstClockTime targets[] = {duration / 2,
                                      duration / 5 + one_sample / 2,
                                      0,
                                      duration * 3 / 4 + 1,
                                      opx::gst::SampleToTime(info.present_samples - 1, rate),
                                      duration / 3};
      for (const GstClockTime target : targets) {
        for (const GstSeekFlags accuracy : {GST_SEEK_FLAG_ACCURATE, GST_SEEK_FLAG_NONE}) {
          fail_unless(gst_element_seek_simple(pulled.pipeline, GST_FORMAT_TIME,
                                              static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | accuracy),
                                              static_cast<gint64>(target)));
          guint64 reached = 0;
          const Bytes expected = LibraryBytes(path, opx::gst::TimeToSample(target, rate), 10000, &reached);
          GstClockTime first_time = 0;
          GstClockTime segment_start = 0;
          gboolean discont = FALSE;
          const Bytes got = Collect(pulled, expected.size(), &first_time, &segment_start, &discont);
          fail_unless(got == expected, "%s%s after a seek to %" GST_TIME_FORMAT, name,
                      pushed ? ", pushed" : "", GST_TIME_ARGS(target));
          fail_unless_equals_uint64(first_time, opx::gst::SampleToTime(reached, rate));
          fail_unless_equals_uint64(segment_start, first_time);
          fail_unless(first_time >= target && first_time <= target + one_sample,
                      "%s%s: %" GST_TIME_FORMAT " for %" GST_TIME_FORMAT, name, pushed ? ", pushed" : "",
                      GST_TIME_ARGS(first_time), GST_TIME_ARGS(target));
          fail_unless(discont, "%s: no gap marked after a seek", name);
        }
      }
      Stop(pulled);
    }
  }
}
GST_END_TEST

// Positions in frames (DEFAULT) and in the output's bytes: seeks land on
// that frame, and duration, position and conversions answer in all three.
GST_START_TEST(frames_and_bytes_measure_as_time_does) {
  const std::string path = SamplePath("sweep-11k.opg");
  const opx_info info = LibraryInfo(path);
  for (const bool pushed : {false, true}) {
    PulledPipeline pulled = StartPulled(path, pushed);
    gint64 value = 0;
    fail_unless(gst_element_query_duration(pulled.pipeline, GST_FORMAT_DEFAULT, &value));
    fail_unless_equals_int64(value, static_cast<gint64>(info.present_samples));
    fail_unless(gst_element_query_duration(pulled.pipeline, GST_FORMAT_BYTES, &value));
    fail_unless_equals_int64(value, static_cast<gint64>(info.present_samples * 2));
    fail_unless(
        gst_element_query_convert(pulled.pipeline, GST_FORMAT_DEFAULT, 11025, GST_FORMAT_TIME, &value));
    fail_unless_equals_int64(value, static_cast<gint64>(GST_SECOND));
    fail_unless(
        gst_element_query_convert(pulled.pipeline, GST_FORMAT_TIME, GST_SECOND, GST_FORMAT_BYTES, &value));
    fail_unless_equals_int64(value, 22050);
    for (const GstFormat format : {GST_FORMAT_DEFAULT, GST_FORMAT_BYTES}) {
      const guint64 frame = 5001;
      const gint64 target = static_cast<gint64>(format == GST_FORMAT_BYTES ? frame * 2 : frame);
      fail_unless(gst_element_seek_simple(pulled.pipeline, format, GST_SEEK_FLAG_FLUSH, target));
      GstSample* sample = gst_app_sink_try_pull_sample(pulled.sink, 10 * GST_SECOND);
      fail_unless(sample != nullptr);
      fail_unless_equals_uint64(GST_BUFFER_OFFSET(gst_sample_get_buffer(sample)), frame);
      gst_sample_unref(sample);
      fail_unless(gst_element_query_position(pulled.pipeline, format, &value));
      fail_unless(value > target, "%s: position %" G_GINT64_FORMAT, gst_format_get_name(format), value);
    }
    Stop(pulled);
  }
}
GST_END_TEST

// A seek from the end lands before the end, pulled and pushed; one further
// back than the stream is long lands on its first frame, one after the end
// ends the stream. The furthest distances an event holds must not overflow.
GST_START_TEST(a_seek_from_the_end_lands_before_the_end) {
  const std::string path = SamplePath("chord-44k.opx");
  const opx_info info = LibraryInfo(path);
  const guint32 rate = info.sample_rate;
  const GstClockTime duration = opx::gst::SampleToTime(info.present_samples, rate);
  struct SeekFromTheEnd {
    GstFormat format;
    gint64 offset;
    GstClockTime first_time;  // none: the stream ends at once
  };
  const SeekFromTheEnd cases[] = {
      {GST_FORMAT_TIME, -static_cast<gint64>(GST_SECOND / 2),
       opx::gst::SampleToTime(opx::gst::TimeToSample(duration - GST_SECOND / 2, rate), rate)},
      {GST_FORMAT_TIME, -static_cast<gint64>(duration) - 1, 0},
      {GST_FORMAT_TIME, G_MININT64, 0},
      {GST_FORMAT_DEFAULT, G_MININT64, 0},
      {GST_FORMAT_TIME, G_MAXINT64, GST_CLOCK_TIME_NONE},
  };
  for (const bool pushed : {false, true}) {
    for (const SeekFromTheEnd& seek : cases) {
      PulledPipeline pulled = StartPulled(path, pushed);
      fail_unless(gst_element_seek(pulled.pipeline, 1.0, seek.format, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_END,
                                   seek.offset, GST_SEEK_TYPE_NONE, -1),
                  "pushed %d: a seek by %" G_GINT64_FORMAT " from the end was refused", pushed, seek.offset);
      GstClockTime first_time = 0;
      GstClockTime segment_start = 0;
      Collect(pulled, 1, &first_time, &segment_start);
      fail_unless(first_time == seek.first_time,
                  "pushed %d: a seek by %" G_GINT64_FORMAT " from the end gave %" GST_TIME_FORMAT, pushed,
                  seek.offset, GST_TIME_ARGS(first_time));
      Stop(pulled);
    }
  }
}
GST_END_TEST

// A seek the segment cannot take (a stop before its start) is refused with
// no critical, and playback goes on where it was, pulled and pushed.
GST_START_TEST(a_refused_seek_leaves_playback_be) {
  const std::string path = SamplePath("chord-44k.opx");
  for (const bool pushed : {false, true}) {
    PulledPipeline pulled = StartPulled(path, pushed);
    GstClockTime first_time = 0;
    GstClockTime segment_start = 0;
    fail_unless(
        gst_element_seek_simple(pulled.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SECOND / 4));
    Collect(pulled, 10000, &first_time, &segment_start);
    fail_if(gst_element_seek(pulled.pipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                             static_cast<gint64>(GST_SECOND / 2), GST_SEEK_TYPE_SET,
                             static_cast<gint64>(GST_SECOND / 8)));
    Collect(pulled, 1, &first_time, &segment_start);
    fail_unless(first_time > GST_SECOND / 4, "pushed %d: playback went back to %" GST_TIME_FORMAT, pushed,
                GST_TIME_ARGS(first_time));
    Stop(pulled);
  }
}
GST_END_TEST

// A file that grows while it plays grows its duration.
GST_START_TEST(the_duration_follows_a_growing_file) {
  const TempStream stream(0x01, 8000, 16000);
  PulledPipeline pulled = StartPulled(stream.path);
  gint64 before = 0;
  fail_unless(gst_element_query_duration(pulled.pipeline, GST_FORMAT_DEFAULT, &before));
  fail_unless_equals_int64(before, 8000);
  FILE* file = g_fopen(stream.path, "ab");
  const Bytes more(8000, 0x11);
  fail_unless_equals_uint64(fwrite(more.data(), 1, more.size(), file), more.size());
  fclose(file);
  gint64 after = 0;
  fail_unless(gst_element_query_duration(pulled.pipeline, GST_FORMAT_DEFAULT, &after));
  fail_unless_equals_int64(after, 12000);
  Stop(pulled);
}
GST_END_TEST

// Push mode from an upstream that cannot seek: the first buffer comes as
// soon as its bytes have, before the input ends; a seek is refused with
// nothing on the bus and the stream plays on; a gap upstream is marked.
GST_START_TEST(pushed_bytes_play_as_they_come) {
  const std::string path = SamplePath("sweep-11k.opg");
  const Bytes file = FileBytes(path);
  const Bytes expected = LibraryBytes(path, 0, file.size());
  // The element's buffers hold a tenth of a second.
  const gsize frames_per_buffer = LibraryInfo(path).sample_rate / 10;
  GstHarness* harness = gst_harness_new_with_padnames("opxdecdec", "sink", nullptr);
  g_signal_connect(harness->element, "pad-added", G_CALLBACK(LinkToHarness), harness);
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(harness->element, bus);
  gst_harness_set_src_caps_str(harness, "audio/x-ombrin-pcm");
  const gsize header_and_block = 28 + frames_per_buffer * 2;
  fail_unless_equals_int(gst_harness_push(harness, gst_buffer_new_memdup(file.data(), header_and_block)),
                         GST_FLOW_OK);
  fail_unless_equals_uint64(gst_harness_buffers_in_queue(harness), 1);
  Bytes decoded;
  GstBuffer* buffer = gst_harness_pull(harness);
  Append(decoded, buffer);
  gst_buffer_unref(buffer);

  fail_if(gst_harness_push_upstream_event(
      harness, gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, GST_SECOND,
                                  GST_SEEK_TYPE_NONE, -1)));
  // The rest in two pieces, the second after a gap.
  const gsize middle = header_and_block + 4096 * 2;
  fail_unless_equals_int(gst_harness_push(harness, gst_buffer_new_memdup(file.data() + header_and_block,
                                                                         middle - header_and_block)),
                         GST_FLOW_OK);
  GstBuffer* after_gap = gst_buffer_new_memdup(file.data() + middle, file.size() - middle);
  GST_BUFFER_FLAG_SET(after_gap, GST_BUFFER_FLAG_DISCONT);
  fail_unless_equals_int(gst_harness_push(harness, after_gap), GST_FLOW_OK);
  fail_unless(gst_harness_push_event(harness, gst_event_new_eos()));
  gboolean gap_marked = FALSE;
  while (gst_harness_buffers_in_queue(harness) > 0) {
    buffer = gst_harness_pull(harness);
    if (GST_BUFFER_IS_DISCONT(buffer)) {
      fail_unless_equals_uint64(GST_BUFFER_OFFSET(buffer),
                                (middle - 28) / 2 / frames_per_buffer * frames_per_buffer);
      gap_marked = TRUE;
    }
    Append(decoded, buffer);
    gst_buffer_unref(buffer);
  }
  fail_unless(gap_marked);
  fail_unless(decoded == expected);
  fail_unless(Messages(bus, GST_MESSAGE_ERROR).empty());
  gst_element_set_bus(harness->element, nullptr);
  gst_object_unref(bus);
  gst_harness_teardown(harness);
}
GST_END_TEST

// A seek with a stop plays up to it and ends; one past the end ends at once.
GST_START_TEST(a_seek_s_stop_ends_the_stream) {
  const std::string path = SamplePath("sweep-22k.opx");
  const guint32 rate = LibraryInfo(path).sample_rate;
  PulledPipeline pulled = StartPulled(path);
  const GstClockTime start = GST_SECOND / 4;
  const GstClockTime stop = GST_SECOND / 2;
  fail_unless(gst_element_seek(pulled.pipeline, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                               static_cast<gint64>(start), GST_SEEK_TYPE_SET, static_cast<gint64>(stop)));
  const guint64 frames = opx::gst::TimeToSample(stop, rate) - opx::gst::TimeToSample(start, rate);
  GstClockTime first_time = 0;
  GstClockTime segment_start = 0;
  const Bytes got = Collect(pulled, G_MAXSIZE, &first_time, &segment_start);
  fail_unless(got == LibraryBytes(path, opx::gst::TimeToSample(start, rate), frames * 2));
  fail_unless(gst_app_sink_is_eos(pulled.sink));

  fail_unless(
      gst_element_seek_simple(pulled.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 60 * GST_SECOND));
  fail_unless(Collect(pulled, G_MAXSIZE, &first_time, &segment_start).empty());
  Stop(pulled);
}
GST_END_TEST

namespace {

struct BadInput {
  const char* name;
  Bytes content;
  const char* reason;
};

const BadInput kRefused[] = {
    {"not a stream",
     {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
     "not an Ombrin PCM stream (no MCPO magic)"},
    {"rate below 1000",
     {'M', 'C', 'P', 'O', 4, 0, 0, 0, 0, 0x40, 0xe7, 0x03, 0, 0, 0, 0,
      0,   0,   0,   0,   0, 0, 0, 0, 0, 0,    0,    0,    1, 2, 3, 4},
     "sample rate below 1000"},
    {"three bytes", {'M', 'C', 'P'}, "not an Ombrin PCM stream (no MCPO magic)"},
    {"empty", {}, "not an Ombrin PCM stream (no MCPO magic)"},
};

}  // namespace

// Pulled from a file or pushed, a stream the library refuses gives one error
// naming the reason, and the pipeline no buffer.
GST_START_TEST(a_refused_stream_posts_one_error_naming_the_reason) {
  for (const BadInput& input : kRefused) {
    gchar* path = nullptr;
    const gint descriptor = g_file_open_tmp("opx-gst-XXXXXX", &path, nullptr);
    fail_unless(descriptor >= 0);
    fail_unless(g_file_set_contents(path, reinterpret_cast<const gchar*>(input.content.data()),
                                    static_cast<gssize>(input.content.size()), nullptr));
    gchar* description = g_strdup_printf("filesrc location=\"%s\" ! opxdecdec ! fakesink", path);
    GstElement* pipeline = gst_parse_launch(description, nullptr);
    g_free(description);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const std::vector<std::string> pulled = Messages(bus, GST_MESSAGE_ERROR);
    fail_unless(pulled == std::vector<std::string>{input.reason}, "%s", input.name);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    g_close(descriptor, nullptr);
    g_unlink(path);
    g_free(path);

    GstHarness* harness = gst_harness_new_with_padnames("opxdecdec", "sink", nullptr);
    bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);
    gst_harness_set_src_caps_str(harness, "audio/x-ombrin-pcm");
    if (!input.content.empty()) {
      gst_harness_push(harness, gst_buffer_new_memdup(input.content.data(), input.content.size()));
    }
    gst_harness_push_event(harness, gst_event_new_eos());
    const std::vector<std::string> pushed = Messages(bus, GST_MESSAGE_ERROR);
    fail_unless(pushed == std::vector<std::string>{input.reason}, "%s, pushed", input.name);
    gst_element_set_bus(harness->element, nullptr);
    gst_object_unref(bus);
    gst_harness_teardown(harness);
  }
}
GST_END_TEST

namespace {

Suite* ElementSuite() {
  Suite* suite = suite_create("opxdec");
  TCase* cases = tcase_create("element");
  tcase_set_timeout(cases, 120);
  suite_add_tcase(suite, cases);
  tcase_add_test(cases, type_finder_knows_a_stream_by_its_content);
  tcase_add_test(cases, push_in_any_chunks_gives_the_library_s_bytes);
  tcase_add_test(cases, seeks_land_where_the_library_lands);
  tcase_add_test(cases, a_seek_s_stop_ends_the_stream);
  tcase_add_test(cases, frames_and_bytes_measure_as_time_does);
  tcase_add_test(cases, a_seek_from_the_end_lands_before_the_end);
  tcase_add_test(cases, a_refused_seek_leaves_playback_be);
  tcase_add_test(cases, the_duration_follows_a_growing_file);
  tcase_add_test(cases, pushed_bytes_play_as_they_come);
  tcase_add_test(cases, a_refused_stream_posts_one_error_naming_the_reason);
  return suite;
}

}  // namespace

int main(int argc, char** argv) {
  gst_check_init(&argc, &argv);
  return gst_check_run_suite(ElementSuite(), "opxdec", __FILE__);
}
