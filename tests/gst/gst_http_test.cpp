// Streams that arrive: the plugin behind GStreamer's HTTP source, served by
// a real web server on 127.0.0.1 that answers range requests, and behind a
// pipe, against what libopxdec reads from the same file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gst/sample_time.h"
#include "tests/gst/pipeline_support.h"

namespace {

using namespace opx::gst::test;

// A port nobody listens on now.
guint16 FreePort() {
  // The port field stays zero, which asks the kernel to pick an unused port; getsockname then
  // reads back which one it gave.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  fail_unless(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  socklen_t size = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  // Closed before returning so that lighttpd can bind the same port. Nothing reserves it in
  // between.
  close(probe);
  return ntohs(address.sin_port);
}

// A completed TCP connection is the proof: the port has a listener as soon as connect succeeds. No
// request is sent.
bool Listening(guint16 port) {
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(client);
  return connected;
}

// lighttpd serving a temporary folder on 127.0.0.1, for the test's lifetime.
class HttpServer {
 public:
  // Returns only once lighttpd accepts connections, so a URL from Serve can be fetched at once.
  HttpServer() {
    folder_ = g_dir_make_tmp("opx-http-XXXXXX", nullptr);
    fail_unless(folder_ != nullptr);
    port_ = FreePort();
    // The error log goes into the served folder too, so the destructor has to remove it before the
    // folder can go.
    gchar* config = g_strdup_printf(
        "server.document-root = \"%s\"\nserver.bind = \"127.0.0.1\"\nserver.port = %u\n"
        "server.errorlog = \"%s/.errors\"\n",
        folder_, port_, folder_);
    config_ = g_build_filename(folder_, ".lighttpd.conf", nullptr);
    fail_unless(g_file_set_contents(config_, config, -1, nullptr));
    g_free(config);
    // -D keeps lighttpd in the foreground. Without it the server would detach and pid_ would name
    // a process that has already exited, out of reach of the destructor's SIGTERM.
    const gchar* argv[] = {OPX_LIGHTTPD, "-D", "-f", config_, nullptr};
    // DO_NOT_REAP_CHILD leaves the child to the waitpid in the destructor.
    fail_unless(g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                              nullptr, &pid_, nullptr));
    // Polls for up to 200 sleeps of 20 ms, about 4 seconds, and goes on as soon as a connection
    // succeeds.
    for (int tries = 0; tries < 200 && !Listening(port_); ++tries) g_usleep(20000);
    fail_unless(Listening(port_), "lighttpd does not listen on %u", port_);
  }
  // The server is stopped and reaped first so that it no longer uses the folder. g_rmdir removes
  // only an empty folder, so the copies, the log and the configuration go before it.
  ~HttpServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
    for (const std::string& name : served_) g_unlink(name.c_str());
    gchar* errors = g_build_filename(folder_, ".errors", nullptr);
    g_unlink(errors);
    g_free(errors);
    g_unlink(config_);
    g_free(config_);
    g_rmdir(folder_);
    g_free(folder_);
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves a copy of the file at `path` as `name`; returns its URL.
  std::string Serve(const std::string& path, const std::string& name) {
    // The name is put into the URL unescaped, so it must hold only characters that are valid
    // there.
    const Bytes bytes = FileBytes(path);
    gchar* copy = g_build_filename(folder_, name.c_str(), nullptr);
    fail_unless(g_file_set_contents(copy, reinterpret_cast<const gchar*>(bytes.data()),
                                    static_cast<gssize>(bytes.size()), nullptr));
    served_.emplace_back(copy);
    g_free(copy);
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }

 private:
  gchar* folder_ = nullptr;
  gchar* config_ = nullptr;
  guint16 port_ = 0;
  GPid pid_ = 0;
  // Full paths of the copies made by Serve, kept for the destructor to unlink.
  std::vector<std::string> served_;
};

// playbin into an appsink, with no converter or volume between: the
// decoder's own samples.
PulledPipeline StartPlaybin(const std::string& uri) {
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  fail_unless(playbin != nullptr);
  GstElement* sink = gst_element_factory_make("appsink", "sink");
  // Without sync the samples come as fast as they are decoded. When four buffers are waiting the
  // sink blocks the decoder, so memory stays bounded however long the stream is.
  g_object_set(sink, "sync", FALSE, "max-buffers", 4, nullptr);
  // The flags are set by name because playbin's flags type is not in a public header.
  gst_util_set_object_arg(G_OBJECT(playbin), "flags", "audio+native-audio");
  g_object_set(playbin, "uri", uri.c_str(), "audio-sink", sink, "video-sink",
               gst_element_factory_make("fakesink", nullptr), nullptr);
  fail_unless(gst_element_set_state(playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
  // Waits up to 20 seconds for preroll, which the callers' duration query relies on.
  fail_unless_equals_int(gst_element_get_state(playbin, nullptr, nullptr, 20 * GST_SECOND),
                         GST_STATE_CHANGE_SUCCESS);
  // Stop drops one reference on the sink and one on the pipeline. playbin holds its own, so the
  // caller's has to be taken here.
  return {playbin, GST_APP_SINK(gst_object_ref(sink))};
}

// One stream for TempStream to write; the name is the one it is served under.
struct Generated {
  const char* name;
  guint8 flags;
  guint16 rate;
  // Bytes after the 28-byte header. An odd size leaves a 16-bit stream with half a sample: 22051
  // bytes are 11025 samples and one byte over.
  gsize data_size;
};

// Every encoding, odd ends included, and one that declares more than it holds.
constexpr Generated kGenerated[] = {
    {"raw8.opd", 0x00, 8000, 8001},
    {"raw16.opg", 0x01, 11025, 22051},
    {"adpcm.opx", 0x02, 22050, 40001},
    {"long.opx", 0x02, 44100, 300000},
};

// The bundled samples and the generated table, as paths.
struct Streams {
  Streams() {
    for (const char* name :
         {"chord-44k.opx", "chord-8k.opd", "speech-16k.opx", "sweep-11k.opg", "sweep-22k.opx"}) {
      names.emplace_back(name);
      paths.push_back(SamplePath(name));
    }
    // Each stream gets its own seed, so no two hold the same run of data.
    guint32 seed = 1;
    for (const Generated& stream : kGenerated) {
      generated.push_back(std::make_unique<TempStream>(stream.flags, stream.rate, stream.data_size, seed++));
      names.emplace_back(stream.name);
      paths.emplace_back(generated.back()->path);
    }
    truncated = std::make_unique<TempStream>(0x02, 16000, 5000, 9);
    // The header says 9000 bytes; 5000 came.
    FILE* file = g_fopen(truncated->path, "r+b");
    // 9000 is 0x2328, stored low byte first at offset 4, right after the four-byte magic. Only the
    // header changes; the 5000 data bytes stay.
    const guint8 declared[4] = {0x28, 0x23, 0, 0};
    fseek(file, 4, SEEK_SET);
    fwrite(declared, 1, 4, file);
    fclose(file);
    names.emplace_back("truncated.opx");
    paths.emplace_back(truncated->path);
  }
  // names[i] and paths[i] describe the same stream, so the two lists must grow together.
  std::vector<std::string> names;
  std::vector<std::string> paths;
  // Owns the temporary files. Their entries in paths are good only while this object lives.
  std::vector<std::unique_ptr<TempStream>> generated;
  std::unique_ptr<TempStream> truncated;
};

}  // namespace

// souphttpsrc ! decodebin, uridecodebin and playbin play every stream to
// exactly the library's samples and report its duration.
GST_START_TEST(http_plays_every_stream_as_the_library_reads_it) {
  HttpServer server;
  const Streams streams;
  for (gsize i = 0; i < streams.paths.size(); ++i) {
    const std::string& path = streams.paths[i];
    const std::string url = server.Serve(path, streams.names[i]);
    const opx_info info = LibraryInfo(path);
    // The limit must not cut the expected samples short. A 4-bit byte becomes two 16-bit samples,
    // four bytes, so four times the file size is enough for any encoding: 40001 data bytes give
    // 160004.
    const Bytes expected = LibraryBytes(path, 0, FileBytes(path).size() * 4);
    for (int kind = 0; kind < 3; ++kind) {
      PulledPipeline pipeline =
          kind == 0
              ? StartPipeline("souphttpsrc location=" + url + " ! decodebin ! appsink name=sink sync=false")
          : kind == 1 ? StartPipeline("uridecodebin uri=" + url + " ! appsink name=sink sync=false")
                      : StartPlaybin(url);
      gint64 duration = 0;
      fail_unless(gst_element_query_duration(pipeline.pipeline, GST_FORMAT_TIME, &duration));
      // The duration is checked against the samples present, not those declared. The two part ways
      // for truncated.opx, whose header promises more than it holds.
      fail_unless_equals_int64(
          duration, static_cast<gint64>(opx::gst::SampleToTime(info.present_samples, info.sample_rate)));
      // Collect writes through both pointers, so they are needed although this test compares
      // neither.
      GstClockTime first_time = 0;
      GstClockTime segment_start = 0;
      const Bytes got = Collect(pipeline, G_MAXSIZE, &first_time, &segment_start);
      fail_unless(got == expected, "%s through pipeline %d: %zu bytes, the library %zu",
                  streams.names[i].c_str(), kind, got.size(), expected.size());
      Stop(pipeline);
    }
  }
}
GST_END_TEST

// Over HTTP a flushing, accurate seek, forwards and back, lands on the first
// sample at or after its time and plays the library's samples from there.
GST_START_TEST(http_seeks_land_on_the_exact_sample) {
  HttpServer server;
  const Streams streams;
  for (const char* name : {"sweep-11k.opg", "chord-8k.opd", "long.opx", "speech-16k.opx"}) {
    // The search below has no end check: each name in the list above must also be one that Streams
    // adds.
    gsize index = 0;
    while (streams.names[index] != name) ++index;
    const std::string& path = streams.paths[index];
    const opx_info info = LibraryInfo(path);
    const guint32 rate = info.sample_rate;
    const GstClockTime duration = opx::gst::SampleToTime(info.present_samples, rate);
    PulledPipeline pipeline = StartPipeline("souphttpsrc location=" + server.Serve(path, name) +
                                            " ! decodebin ! appsink name=sink sync=false max-buffers=4");
    // Half, back to a fifth, on to four fifths, back to the start. All four run on one pipeline,
    // so each seek starts from the state the last one left.
    for (const GstClockTime target : {duration / 2, duration / 5 + 1, duration * 4 / 5, GstClockTime{0}}) {
      // The flush drops buffers the sink still holds from before the seek; otherwise Collect would
      // return those first.
      fail_unless(
          gst_element_seek_simple(pipeline.pipeline, GST_FORMAT_TIME,
                                  static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                  static_cast<gint64>(target)));
      guint64 reached = 0;
      const Bytes expected = LibraryBytes(path, opx::gst::TimeToSample(target, rate), 20000, &reached);
      GstClockTime first_time = 0;
      GstClockTime segment_start = 0;
      // Collect cuts its last buffer at the limit, so the sizes match although buffers need not
      // end there.
      const Bytes got = Collect(pipeline, expected.size(), &first_time, &segment_start);
      fail_unless(got == expected, "%s after a seek to %" GST_TIME_FORMAT, name, GST_TIME_ARGS(target));
      // The timestamp must be that of the sample the library landed on, not the time asked for.
      fail_unless_equals_uint64(first_time, opx::gst::SampleToTime(reached, rate));
    }
    Stop(pipeline);
  }
}
GST_END_TEST

// A pipe into fdsrc: the first buffer comes before the input has ended; a
// seek is refused with no error on the bus, and the stream plays on to the
// library's last sample.
GST_START_TEST(a_pipe_plays_as_it_arrives_and_refuses_seeks) {
  const std::string path = SamplePath("sweep-11k.opg");
  const Bytes file = FileBytes(path);
  int ends[2];
  fail_unless(pipe(ends) == 0);
  // Set by the main thread and polled by the writer, hence atomic.
  std::atomic<bool> first_buffer_seen{false};
  // Writing needs its own thread, as StartPipeline blocks this one until the sink has prerolled.
  std::thread writer([&] {
    // The 28-byte header and 8192 bytes of data.
    const gsize first = 28 + 8192;
    fail_unless(write(ends[1], file.data(), first) == static_cast<ssize_t>(first));
    // The rest only once the first buffer came out: a decoder that waits for
    // the end of its input never prerolls.
    for (int waited = 0; waited < 2000 && !first_buffer_seen; ++waited) g_usleep(10000);
    const ssize_t rest = static_cast<ssize_t>(file.size() - first);
    fail_unless(write(ends[1], file.data() + first, static_cast<gsize>(rest)) == rest);
    // Closing the write end is what ends the stream: without it fdsrc keeps waiting and Collect
    // never sees the end.
    close(ends[1]);
  });
  PulledPipeline pipeline = StartPipeline("fdsrc fd=" + std::to_string(ends[0]) +
                                          " ! decodebin ! appsink name=sink sync=false max-buffers=4");
  // StartPipeline has returned, so a buffer has reached the sink and the writer may send the rest.
  first_buffer_seen = true;
  GstBus* bus = gst_element_get_bus(pipeline.pipeline);
  fail_if(gst_element_seek_simple(pipeline.pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SECOND / 2));
  GstClockTime first_time = 0;
  GstClockTime segment_start = 0;
  const Bytes got = Collect(pipeline, G_MAXSIZE, &first_time, &segment_start);
  // Joined only after Collect, because the writer may block on a full pipe until the pipeline
  // drains it.
  writer.join();
  // Here the file size is limit enough only because this stream does not grow when decoded.
  fail_unless(got == LibraryBytes(path, 0, file.size()));
  fail_unless_equals_uint64(first_time, 0);
  // Does not wait: the stream has ended by now, so an error from the seek or the playback would
  // already be queued.
  GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  fail_unless(error == nullptr);
  gst_object_unref(bus);
  Stop(pipeline);
  // Closed after Stop, since fdsrc may read from it until the pipeline is down.
  close(ends[0]);
}
GST_END_TEST

namespace {

Suite* HttpSuite() {
  Suite* suite = suite_create("opxdec-http");
  TCase* cases = tcase_create("arriving");
  // Seconds for each test, in place of the framework's short default: the first one alone runs
  // thirty pipelines, ten streams in three ways.
  tcase_set_timeout(cases, 120);
  suite_add_tcase(suite, cases);
  tcase_add_test(cases, http_plays_every_stream_as_the_library_reads_it);
  tcase_add_test(cases, http_seeks_land_on_the_exact_sample);
  tcase_add_test(cases, a_pipe_plays_as_it_arrives_and_refuses_seeks);
  return suite;
}

}  // namespace

int main(int argc, char** argv) {
  gst_check_init(&argc, &argv);
  return gst_check_run_suite(HttpSuite(), "opxdec-http", __FILE__);
}
