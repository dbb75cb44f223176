// The input plugin: stream files by extension and by content, their length
// and format for the playlist, and playback with seeks to the sample.
#include <libaudcore/plugin.h>
#include <libaudcore/runtime.h>

#include <algorithm>
#include <cstdint>

#include "vfs_stream.h"

namespace {

constexpr const char* kExtensions[] = {"opd", "opg", "opx", nullptr};
constexpr const char* kMimeTypes[] = {"audio/x-ombrin-pcm", nullptr};
constexpr const char kAbout[] =
    "Plays Ombrin PCM sample files (.opd, .opg, .opx): raw 8-bit or 16-bit mono PCM and 4-bit "
    "adaptive-delta codes, through libopxdec.";
// Frames handed to the output at a time: at most a tenth of a second, so
// that a stop or a seek is taken promptly at any rate, and for fast rates
// large enough that the output's own work for each block costs little.
constexpr size_t kMaxBlockFrames = 4096;
constexpr size_t kMinBlockFrames = 100;

const char* CodecName(uint32_t encoding) {
  switch (encoding) {
    case OPX_ENCODING_PCM_U8:
      return "Ombrin PCM, 8-bit";
    case OPX_ENCODING_PCM_S16:
      return "Ombrin PCM, 16-bit";
    default:
      return "Ombrin PCM, 4-bit ADPCM";
  }
}

// What a read from the start delivers; for a source without a size, what
// the header declares.
uint64_t PlayedSamples(const opx_info& info) {
  return info.present_samples != OPX_UNKNOWN ? info.present_samples : info.declared_samples;
}

// The stream's facts, or false with the reason in the player's log.
bool ReadFacts(const char* filename, const VfsStream& stream, opx_info& facts) {
  const opx_error result = stream.ok() ? opx_get_info(stream.get(), &facts) : stream.error();
  if (result != OPX_OK) AUDERR("%s: %s\n", filename, opx_strerror(result));
  return result == OPX_OK;
}

}  // namespace

class OpxdecPlugin : public InputPlugin {
 public:
  static constexpr PluginInfo kInfo = {"Ombrin PCM Decoder", nullptr, kAbout, nullptr, 0};

  constexpr OpxdecPlugin()
      : InputPlugin(kInfo, InputInfo().with_exts(kExtensions).with_mimes(kMimeTypes).with_priority(1)) {}

  bool is_our_file(const char*, VFSFile& file) override {
    const VfsStream stream(file);
    return stream.ok();
  }

  bool read_tag(const char* filename, VFSFile& file, Tuple& tuple, Index<char>*) override {
    const VfsStream stream(file);
    opx_info facts{};
    if (!ReadFacts(filename, stream, facts)) return false;
    const uint64_t length_ms = PlayedSamples(facts) * 1000 / facts.sample_rate;
    tuple.set_int(Tuple::Length, length_ms > INT32_MAX ? INT32_MAX : static_cast<int>(length_ms));
    tuple.set_format(CodecName(facts.encoding), 1, static_cast<int>(facts.sample_rate),
                     static_cast<int>((facts.sample_rate * facts.stored_bits + 500) / 1000));
    return true;
  }

  bool play(const char* filename, VFSFile& file) override {
    const VfsStream stream(file);
    opx_info facts{};
    if (!ReadFacts(filename, stream, facts)) return false;
    set_stream_bitrate(static_cast<int>(facts.sample_rate * facts.stored_bits));
    open_audio(FMT_S16_NE, static_cast<int>(facts.sample_rate), 1);

    const size_t block_frames = std::clamp<size_t>(facts.sample_rate / 10, kMinBlockFrames, kMaxBlockFrames);
    int16_t frames[kMaxBlockFrames];
    while (!check_stop()) {
      const int seek_ms = check_seek();
      if (seek_ms >= 0) {
        const uint64_t target = static_cast<uint64_t>(seek_ms) * facts.sample_rate / 1000;
        const opx_error sought = opx_seek(stream.get(), target, nullptr);
        if (sought != OPX_OK) {
          AUDERR("%s: %s\n", filename, opx_strerror(sought));
          return false;
        }
      }
      size_t count = 0;
      const opx_error read = opx_read_s16(stream.get(), frames, block_frames, &count);
      if (read != OPX_OK) {
        AUDERR("%s: %s\n", filename, opx_strerror(read));
        return false;
      }
      if (count == 0) break;
      write_audio(frames, static_cast<int>(count * sizeof frames[0]));
    }
    return true;
  }
};

// The loader looks this object up by name.
__attribute__((visibility("default"))) OpxdecPlugin aud_plugin_instance;
