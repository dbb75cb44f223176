// opx_interfaces_bench: an hour of 44.1 kHz compressed audio played and
// sought through both module files, side by side in one run: opxdec.kpi
// through its record (renders of 8192 bytes, 4096 samples) and opxdec2.kpi
// through a decoder of the newer interface over a host file object (renders
// of 4096 frames), with the stream itself beside them for the seeks.
//
//   opx_interfaces_bench [--rounds N]
//
// Each round times every case once, in turn, so that all of them see the
// same drift of a shared machine; the figures are medians over the rounds
// and each ratio is the median of the rounds' ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host_interfaces/decoder_module.h"
#include "module_loader/module_loader.h"
#include "platform/file_api.h"
#include "stream/pcm_stream.h"
#include "stream/stream_header.h"

namespace opx::bench {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kHourStoredBytes = 3600u * kRate / 2;
constexpr std::uint32_t kFramesPerRender = 4096;
constexpr std::uint32_t kSeeks = 20;
constexpr std::uint32_t kFramesAfterSeek = 4096;

// The host's file object over the platform's file calls, the ones the
// stream's own file source makes, so that both modules read alike.
class BenchHostFile final : public hostapi::HostFile {
 public:
  explicit BenchHostFile(const std::string& path)
      : file_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (file_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    size_ = SetFilePointer(file_, 0, nullptr, FILE_END);
    SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
  }
  ~BenchHostFile() { CloseHandle(file_); }
  BenchHostFile(const BenchHostFile&) = delete;
  BenchHostFile& operator=(const BenchHostFile&) = delete;

  hostapi::Result OPX_HOSTCALL QueryInterface(const hostapi::Guid*, void** out) override {
    if (out != nullptr) *out = nullptr;
    return hostapi::kNoInterface;
  }
  // The benchmark owns the object; the counts only have to balance.
  std::uint32_t OPX_HOSTCALL AddRef() override { return ++references_; }
  std::uint32_t OPX_HOSTCALL Release() override { return --references_; }
  std::uint32_t OPX_HOSTCALL Read(void* buffer, std::uint32_t size) override {
    DWORD read = 0;
    ReadFile(file_, buffer, size, &read, nullptr);
    return read;
  }
  // The hour lies below 2 GiB, within the pointer's 32-bit distance.
  std::uint64_t OPX_HOSTCALL Seek(std::int64_t offset, std::uint32_t origin) override {
    if (origin != hostapi::kFromBeginning || offset < 0 || offset > 0x7FFFFFFF) return hostapi::kFileFailed;
    if (SetFilePointer(file_, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
      return hostapi::kFileFailed;
    return static_cast<std::uint64_t>(offset);
  }
  std::uint64_t OPX_HOSTCALL GetSize() override { return size_; }
  std::int32_t OPX_HOSTCALL CreateClone(hostapi::HostFile** clone_out) override {
    *clone_out = nullptr;
    return 0;
  }
  std::uint32_t OPX_HOSTCALL GetFileName(char16_t*, std::uint32_t) override { return 0; }
  std::int32_t OPX_HOSTCALL GetRealFileW(const char16_t** path_out) override {
    *path_out = nullptr;
    return 0;
  }
  std::int32_t OPX_HOSTCALL GetRealFileA(const char** path_out) override {
    *path_out = nullptr;
    return 0;
  }
  std::int32_t OPX_HOSTCALL GetBuffer(const std::uint8_t** bytes_out, std::size_t* size_out) override {
    *bytes_out = nullptr;
    *size_out = 0;
    return 0;
  }
  std::int32_t OPX_HOSTCALL Abort() override { return 0; }

 private:
  HANDLE file_;
  std::uint64_t size_ = 0;
  std::uint32_t references_ = 1;
};

// The hour: pseudo-random codes (the decoder's cost does not depend on them).
std::string WriteHour(const std::filesystem::path& folder) {
  const std::string path = (folder / "hour.opx").string();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + path);
  std::uint8_t header[kHeaderSize] = {'M', 'C', 'P', 'O'};
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<std::uint8_t>(kHourStoredBytes >> (8 * i));
  header[9] = kFlagCompressed | kFlagHasRate;
  header[10] = kRate & 0xFF;
  header[11] = kRate >> 8;
  std::fwrite(header, 1, sizeof header, out);
  std::mt19937 random(1);
  std::vector<std::uint8_t> block(1 << 20);
  for (std::uint32_t done = 0; done < kHourStoredBytes;) {
    for (auto& byte : block) byte = static_cast<std::uint8_t>(random() >> 24);
    const auto count =
        static_cast<std::uint32_t>(std::min<std::size_t>(block.size(), kHourStoredBytes - done));
    std::fwrite(block.data(), 1, count, out);
    done += count;
  }
  std::fclose(out);
  return path;
}

class Loaded {
 public:
  explicit Loaded(const char* path) {
    if (!loader_.Load(path))
      throw std::runtime_error(std::string("cannot load ") + path + ": " + loader_.error());
  }
  ModuleLoader loader_;
};

// What every case does with the hour: plays it whole, or seeks after one play.
struct Player {
  std::function<std::uint64_t(std::uint8_t* buffer)> render;  // samples rendered
  std::function<std::uint64_t(std::uint64_t sample)> seek;    // sample reached
};

double Seconds(const std::function<void()>& work) {
  const auto begin = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PlayWhole(const Player& player, std::uint8_t* buffer) {
  player.seek(0);
  std::uint64_t samples = 0;
  for (std::uint64_t got = 1; got != 0;) samples += got = player.render(buffer);
  if (samples != 2ull * kHourStoredBytes) throw std::runtime_error("a play came short");
}

// Seeks to targets anywhere in the hour, each followed by one render.
void SeekAround(const Player& player, std::uint8_t* buffer) {
  std::mt19937 random(7);
  for (std::uint32_t i = 0; i < kSeeks; ++i) {
    const std::uint64_t target = random() % (2ull * kHourStoredBytes - kFramesAfterSeek);
    if (player.seek(target) > target) throw std::runtime_error("a seek landed late");
    player.render(buffer);
  }
}

void Measure(const std::string& hour, int rounds);

int Run(int rounds) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "opx_interfaces_bench";
  std::filesystem::create_directories(folder);
  Measure(WriteHour(folder), rounds);
  std::filesystem::remove_all(folder);
  return 0;
}

void Measure(const std::string& hour, int rounds) {
  Loaded record_module(OPX_BENCH_MODULE_PATH);
  Loaded decoder_module(OPX_BENCH_MODULE2_PATH);
  const ModuleRecord& record = *record_module.loader_.record();
  StreamInfo info{};
  StreamHandle handle = record.open(hour.c_str(), &info);
  if (handle == nullptr) throw std::runtime_error("opxdec.kpi cannot open the hour");

  hostapi::DecoderModuleInterface* module = nullptr;
  if (decoder_module.loader_.create_instance()(&hostapi::kDecoderModuleId, reinterpret_cast<void**>(&module),
                                               nullptr) != hostapi::kOk)
    throw std::runtime_error("opxdec2.kpi made no module object");
  BenchHostFile host_file(hour);
  hostapi::MediaInfo request{};
  request.struct_size = sizeof request;
  hostapi::DecoderInterface* decoder = nullptr;
  if (module->Open(&request, &host_file, nullptr, &decoder) != 1) throw std::runtime_error("no decoder");
  decoder->Select(1, nullptr, nullptr, 0);

  PcmStream stream;
  if (!stream.Open(hour.c_str(), &info)) throw std::runtime_error("the stream cannot open the hour");

  std::vector<std::uint8_t> buffer(2 * kFramesPerRender);
  std::uint8_t* out = buffer.data();
  const Player through_record{
      [&](std::uint8_t* b) { return std::uint64_t{record.render(handle, b, 2 * kFramesPerRender) / 2}; },
      [&](std::uint64_t sample) {
        return std::uint64_t{
                   record.set_position(handle, static_cast<std::uint32_t>(sample / (kRate / 1000)))} *
               (kRate / 1000);
      }};
  const Player through_decoder{
      [&](std::uint8_t* b) { return std::uint64_t{decoder->Render(b, kFramesPerRender)}; },
      [&](std::uint64_t sample) { return decoder->Seek(sample, hostapi::kSeekToTheSample); }};
  const Player stream_itself{
      [&](std::uint8_t* b) { return std::uint64_t{stream.Render(b, 2 * kFramesPerRender) / 2}; },
      [&](std::uint64_t sample) { return stream.SeekToSample(sample); }};

  // One play of each first, so that every seek afterwards has its table.
  for (const Player* player : {&through_record, &through_decoder, &stream_itself}) PlayWhole(*player, out);

  std::vector<double> play_record, play_decoder, play_ratio, seek_record, seek_decoder, seek_stream,
      seek_ratio;
  for (int round = 0; round < rounds; ++round) {
    play_record.push_back(Seconds([&] { PlayWhole(through_record, out); }));
    play_decoder.push_back(Seconds([&] { PlayWhole(through_decoder, out); }));
    play_ratio.push_back(play_decoder.back() / play_record.back());
    // The seeks in a turning order, so that none always follows a play,
    // which leaves the others' tables and buffers out of the cache.
    const std::pair<const Player*, std::vector<double>*> seekers[] = {
        {&stream_itself, &seek_stream}, {&through_decoder, &seek_decoder}, {&through_record, &seek_record}};
    for (std::size_t i = 0; i < std::size(seekers); ++i) {
      const auto& [player, times] = seekers[(i + static_cast<std::size_t>(round)) % std::size(seekers)];
      times->push_back(Seconds([&, player = player] { SeekAround(*player, out); }));
    }
    seek_ratio.push_back(seek_decoder.back() / seek_stream.back());
  }
  std::printf("an hour of 44.1 kHz compressed audio, %d rounds side by side (medians)\n", rounds);
  std::printf("  play, opxdec.kpi through its record, renders of %u bytes:     %8.1f ms\n",
              2 * kFramesPerRender, 1e3 * Median(play_record));
  std::printf("  play, opxdec2.kpi through its decoder, renders of %u frames: %8.1f ms\n", kFramesPerRender,
              1e3 * Median(play_decoder));
  std::printf("  play, opxdec2.kpi / opxdec.kpi:                                %8.3fx\n",
              Median(play_ratio));
  std::printf("  %u seeks anywhere after one play, each with a render of %u frames:\n", kSeeks,
              kFramesAfterSeek);
  std::printf("    the stream itself (SeekToSample):  %8.3f ms\n", 1e3 * Median(seek_stream));
  std::printf("    opxdec2.kpi's decoder (Seek):      %8.3f ms\n", 1e3 * Median(seek_decoder));
  std::printf("    opxdec.kpi's record (set_position): %7.3f ms\n", 1e3 * Median(seek_record));
  std::printf("    opxdec2.kpi / the stream:          %8.3fx\n", Median(seek_ratio));

  decoder->Release();
  module->Release();
  record.close(handle);
}

}  // namespace
}  // namespace opx::bench

int main(int argc, char** argv) {
  int rounds = 7;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  try {
    return opx::bench::Run(rounds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "opx_interfaces_bench: %s\n", error.what());
    return 1;
  }
}
