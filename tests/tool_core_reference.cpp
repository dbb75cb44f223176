// The tool's tests compare what opxdec gets through the module record with
// what the stream itself gives, called directly:
//   tool_core_reference FILE DUMP CALL...
// CALL is render:N, seek:MS, or drain:N (render N bytes at a time until a
// render returns 0; drain:unit renders in the stream's render unit). Prints one JSON object per call, the
// open first, and writes every rendered byte to DUMP.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"

namespace {

int Fail(const char* message) {
  std::fprintf(stderr, "tool_core_reference: %s\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: tool_core_reference FILE DUMP CALL...");
  std::FILE* dump = std::fopen(argv[2], "wb");
  if (dump == nullptr) return Fail("cannot create the dump");

  opx::PcmStream stream;
  opx::StreamInfo info{};
  if (!stream.Open(argv[1], &info)) {
    std::printf("{\"call\":\"open\",\"result\":0}\n");
    std::fclose(dump);
    return 1;
  }
  std::printf(
      "{\"call\":\"open\",\"sample_rate\":%u,\"channels\":%u,\"bits_per_sample\":%u,\"length_ms\":%u,"
      "\"seekable\":%u,\"render_unit\":%u,\"reserved_1\":%u,\"reserved_2\":%u}\n",
      info.sample_rate, info.channels, info.bits_per_sample, info.length_ms, info.seekable, info.render_unit,
      info.reserved_1, info.reserved_2);

  std::vector<std::uint8_t> buffer;
  for (int i = 3; i < argc; ++i) {
    const char* colon = std::strchr(argv[i], ':');
    if (colon == nullptr) return Fail("a call is NAME:NUMBER");
    const std::string name(argv[i], static_cast<std::size_t>(colon - argv[i]));
    const auto argument = std::strcmp(colon + 1, "unit") == 0
                              ? info.render_unit
                              : static_cast<std::uint32_t>(std::strtoul(colon + 1, nullptr, 10));
    if (name == "seek") {
      std::printf("{\"call\":\"seek\",\"arg\":%u,\"result\":%u}\n", argument,
                  SeekToMillisecond(stream, argument));
      continue;
    }
    if (name != "render" && name != "drain") return Fail("unknown call");
    buffer.resize(argument > 0 ? argument : 1);
    std::uint64_t total = 0;
    for (;;) {
      const std::uint32_t got = stream.Render(buffer.data(), argument);
      std::fwrite(buffer.data(), 1, got, dump);
      total += got;
      if (name == "render" || got == 0) break;
    }
    std::printf("{\"call\":\"%s\",\"arg\":%u,\"result\":%llu}\n", name.c_str(), argument,
                static_cast<unsigned long long>(total));
  }
  return std::fclose(dump) == 0 ? 0 : Fail("cannot write the dump");
}
