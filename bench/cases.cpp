#include "bench/cases.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <stdexcept>

#include "bench/chain_floor.h"
#include "bench/heap_count.h"
#include "bench/seek_cases.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/plain_decoder.h"
#include "platform/file_api.h"
#include "stream/pcm_stream.h"
#include "stream/stream_header.h"
#include "stream/stream_info.h"

namespace opx::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Long enough that opening the file (tens of microseconds under Wine) is a
// small part of playing it: a raw stream makes a render call per sample, a
// compressed one per 512 samples.
constexpr std::uint32_t kRawPlaySeconds = 4;
constexpr std::uint32_t kCompressedPlaySeconds = 60;
// Decoding cycles through this much input, so that it comes from the cache
// the way a render's bytes do, but never the same bytes twice in a row.
constexpr std::uint32_t kRegionBytes = 4 * PcmStream::kReadAheadSize;

// The compiler must assume the value changed here, so it can neither drop
// the work that produced it nor see through it (a function pointer, say).
template <typename T>
void Opaque(T& value) {
#if defined(__GNUC__)
  asm volatile("" : "+r"(value));
#else
  static_cast<void>(value);
#endif
}

Bytes SeededBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() >> 24);
  return bytes;
}

// A signal the way a user's file holds one: three tones, one of them swelling
// and fading, and a little noise, encoded with the project's own encoder at
// its fastest setting. Integer arithmetic only, so every build decodes the
// same bytes.
Bytes EncodedSignal(std::size_t stored_bytes) {
  const auto increment = [](std::uint64_t hertz) {
    return static_cast<std::uint32_t>((hertz << 32) / kRate);
  };
  // A triangle wave from -32768 to 32767 over one turn of the phase.
  const auto triangle = [](std::uint32_t phase) {
    const std::uint32_t folded = phase < 0x80000000u ? phase : ~phase;
    return static_cast<std::int32_t>(folded >> 15) - 32768;
  };
  std::vector<std::int16_t> samples(2 * stored_bytes);
  std::uint32_t low = 0;
  std::uint32_t middle = 0;
  std::uint32_t high = 0;
  std::uint32_t swell = 0;
  std::mt19937 noise(6);
  for (auto& sample : samples) {
    low += increment(220);
    middle += increment(1375);
    high += increment(4400);
    swell += increment(1);
    const std::int32_t envelope = triangle(swell) + 32768;  // 0 to 65535
    const std::int32_t value = triangle(low) / 4 + (triangle(middle) / 8) * envelope / 65536 +
                               triangle(high) / 16 + static_cast<std::int32_t>(noise() % 601) - 300;
    sample = static_cast<std::int16_t>(value);
  }
  Encoder encoder(OptionsForQuality(kMinQuality));
  EncodedRun run;
  encoder.Encode(samples, run);
  encoder.Finish(run);
  Bytes stored(stored_bytes);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    stored[i] = static_cast<std::uint8_t>(run.codes[2 * i] << 4 | run.codes[2 * i + 1]);
  }
  return stored;
}

void WriteHeader(std::ofstream& out, std::uint8_t flags, std::uint32_t data_size) {
  std::uint8_t header[kHeaderSize] = {};
  for (unsigned i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(kStreamMagic >> (8 * i));
    header[4 + i] = static_cast<std::uint8_t>(data_size >> (8 * i));
  }
  header[9] = static_cast<std::uint8_t>(flags | kFlagHasRate);
  header[10] = static_cast<std::uint8_t>(kRate & 0xFF);
  header[11] = static_cast<std::uint8_t>(kRate >> 8);
  out.write(reinterpret_cast<const char*>(header), kHeaderSize);
}

std::string WriteStream(const std::filesystem::path& path, std::uint8_t flags, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  WriteHeader(out, flags, static_cast<std::uint32_t>(data.size()));
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

// An hour of 44.1 kHz compressed audio, written a block at a time.
std::string WriteHourStream(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  WriteHeader(out, kFlagCompressed, kHourStoredBytes);
  const Bytes block = SeededBytes(PcmStream::kReadAheadSize, 5);
  for (std::uint32_t left = kHourStoredBytes; left > 0;) {
    const std::uint32_t count = left < block.size() ? left : static_cast<std::uint32_t>(block.size());
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
    left -= count;
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path.string();
}

// Plays a stream the way the host does: open, then exactly the render unit
// per call until a render brings nothing. The stream lives on the heap, as
// the plugin's do.
std::uint64_t PlayStream(const std::string& path) {
  auto stream = std::make_unique<PcmStream>();
  StreamInfo info{};
  if (!stream->Open(path.c_str(), &info)) throw std::runtime_error("cannot open " + path);
  std::uint8_t buffer[kCompressedRenderUnit];
  std::uint64_t total = 0;
  while (const std::uint32_t got = stream->Render(buffer, info.render_unit)) total += got;
  return total;
}

// The way of rendering the stream's read-ahead replaced, kept here as the
// baseline: one read call per render, straight into the host's buffer for a
// raw stream, into a scratch buffer allocated for the call for a compressed
// one, which is then decoded.
std::uint64_t PlayOneReadPerRender(const std::string& path, bool compressed, std::uint32_t unit) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  std::uint8_t header[kHeaderSize];
  DWORD read = 0;
  ReadFile(file, header, kHeaderSize, &read, nullptr);
  DecoderState decoder;
  decoder.Reset();
  std::uint8_t buffer[kCompressedRenderUnit];
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (compressed) {
      auto* scratch = new (std::nothrow) std::uint8_t[unit / 4];
      if (scratch == nullptr) break;
      ReadFile(file, scratch, unit / 4, &got, nullptr);
      got = decoder.Decode(buffer, scratch, got);
      delete[] scratch;
    } else {
      ReadFile(file, buffer, unit, &got, nullptr);
    }
    if (got == 0) break;
    total += got;
  }
  CloseHandle(file);
  return total;
}

// The best any source of samples could do: a call through a pointer that
// copies from memory.
struct MemorySource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position;
};

std::uint32_t ReadFromMemory(MemorySource& source, void* buffer, std::uint32_t size) {
  const std::size_t left = source.size - source.position;
  const std::uint32_t count = size < left ? size : static_cast<std::uint32_t>(left);
  std::memcpy(buffer, source.data + source.position, count);
  source.position += count;
  return count;
}

std::uint64_t PlayIdealSource(const Bytes& data, std::uint32_t unit) {
  std::uint32_t (*read)(MemorySource&, void*, std::uint32_t) = ReadFromMemory;
  Opaque(read);
  MemorySource source{data.data(), data.size(), 0};
  std::uint8_t buffer[kCompressedRenderUnit];
  std::uint64_t total = 0;
  while (const std::uint32_t got = read(source, buffer, unit)) total += got;
  return total;
}

// Decoding alone: the same Decode calls a compressed stream's renders make,
// from memory.
std::uint64_t DecodeInRenderUnits(const Bytes& stored) {
  DecoderState decoder;
  decoder.Reset();
  std::uint8_t buffer[kCompressedRenderUnit];
  std::uint64_t total = 0;
  constexpr std::uint32_t kRenderBytes = kCompressedRenderUnit / 4;
  for (std::size_t at = 0; at < stored.size(); at += kRenderBytes) {
    const std::size_t left = stored.size() - at;
    const auto count = static_cast<std::uint32_t>(left < kRenderBytes ? left : kRenderBytes);
    total += decoder.Decode(buffer, stored.data() + at, count);
    Opaque(total);
  }
  return total;
}

// Successive blocks of `block` bytes from the start of `data`, round again
// when the next would run past its end.
class Blocks {
 public:
  Blocks(const Bytes& data, std::uint32_t block) : data_(&data), block_(block) {}
  const std::uint8_t* Next() {
    const std::uint8_t* at = data_->data() + offset_;
    offset_ += block_;
    if (offset_ + block_ > data_->size()) offset_ = 0;
    return at;
  }
  std::uint32_t size() const { return block_; }

 private:
  const Bytes* data_;
  std::uint32_t block_;
  std::size_t offset_ = 0;
};

struct DecodeRun {
  DecodeRun(const Bytes& data, std::uint32_t block) : input(data, block), out(4 * std::size_t{block}) {
    state.Reset();
  }
  Blocks input;
  DecoderState state;
  Bytes out;
  std::int32_t floor_step = kInitialStep;
};

void AddDecodeCases(std::vector<Case>& cases, const std::string& data_name, const Bytes& data,
                    std::uint32_t block) {
  const std::string suffix = "/" + data_name + "/" + std::to_string(block);
  const double bytes = block;
  auto run = [&data, block] { return std::make_shared<DecodeRun>(data, block); };
  cases.push_back({"Decode" + suffix, "stored byte", bytes,
                   [r = run()] { r->state.Decode(r->out.data(), r->input.Next(), r->input.size()); }});
  cases.push_back({"Skip" + suffix, "stored byte", bytes,
                   [r = run()] { r->state.Skip(r->input.Next(), r->input.size()); }});
  cases.push_back({"Floor" + suffix, "stored byte", bytes, [r = run()] {
                     r->floor_step = ChainFloor(r->floor_step, r->input.Next(), r->input.size());
                   }});
  cases.push_back({"PlainDecode" + suffix, "stored byte", bytes, [r = run()] {
                     plain::Decode(r->state, r->out.data(), r->input.Next(), r->input.size());
                   }});
}

// A stream left at the end of the hour, and each seek that the case makes.
struct SeekRun {
  std::unique_ptr<PcmStream> stream = std::make_unique<PcmStream>();
  std::uint32_t length_ms = 0;
};

std::shared_ptr<SeekRun> OpenSeekRun(const std::string& path) {
  auto run = std::make_shared<SeekRun>();
  StreamInfo info{};
  if (!run->stream->Open(path.c_str(), &info)) throw std::runtime_error("cannot open " + path);
  run->length_ms = info.length_ms;
  return run;
}

// From the end, a second back: the stream decodes again from the first stored
// byte. The second forward that returns it to the end costs 1/3600 of that.
void SeekBackwardFromEnd(SeekRun& run) {
  run.stream->SetPosition(run.length_ms - 1000);
  run.stream->SetPosition(run.length_ms);
}

// From the start to the end; the return to 0 reads nothing.
void SeekForwardAcross(SeekRun& run) {
  run.stream->SetPosition(run.length_ms);
  run.stream->SetPosition(0);
}

}  // namespace

struct Fixture::Files {
  std::filesystem::path folder;
  Bytes random;
  Bytes signal;
  Bytes raw8_data;
  Bytes raw16_data;
  Bytes compressed_data;
  std::string raw8;
  std::string raw16;
  std::string compressed;
  std::string hour;
};

Fixture::Fixture() : files_(std::make_unique<Files>()) {
  std::random_device entropy;
  files_->folder = std::filesystem::temp_directory_path() / ("opxdec-bench-" + std::to_string(entropy()));
  std::filesystem::create_directories(files_->folder);
  Files& f = *files_;
  f.random = SeededBytes(kRegionBytes, 1);
  f.signal = EncodedSignal(kRegionBytes);
  f.raw8_data = SeededBytes(kRawPlaySeconds * kRate, 2);
  f.raw16_data = SeededBytes(2 * kRawPlaySeconds * kRate, 3);
  f.compressed_data = SeededBytes(kCompressedPlaySeconds * kRate / 2, 4);
  f.raw8 = WriteStream(f.folder / "raw8.opd", 0, f.raw8_data);
  f.raw16 = WriteStream(f.folder / "raw16.opd", kFlag16Bit, f.raw16_data);
  f.compressed = WriteStream(f.folder / "compressed.opx", kFlagCompressed, f.compressed_data);
  f.hour = WriteHourStream(f.folder / "hour.opx");
}

Fixture::~Fixture() {
  std::error_code ignored;
  std::filesystem::remove_all(files_->folder, ignored);
}

std::vector<Case> Fixture::MakeCases() {
  const Files& f = *files_;
  std::vector<Case> cases;
  for (const std::uint32_t block : {kCompressedRenderUnit / 4, PcmStream::kReadAheadSize}) {
    AddDecodeCases(cases, "random", f.random, block);
    AddDecodeCases(cases, "signal", f.signal, block);
  }

  struct Played {
    const char* name;
    const std::string& path;
    const Bytes& data;
    bool compressed;
    std::uint32_t unit;
  };
  const Played played[] = {{"raw8", f.raw8, f.raw8_data, false, 1},
                           {"raw16", f.raw16, f.raw16_data, false, 2},
                           {"compressed", f.compressed, f.compressed_data, true, kCompressedRenderUnit}};
  for (const Played& p : played) {
    // Every way of playing must deliver the whole stream, or its time means nothing.
    const std::uint64_t expected = p.compressed ? 4 * p.data.size() : p.data.size();
    if (PlayStream(p.path) != expected || PlayOneReadPerRender(p.path, p.compressed, p.unit) != expected) {
      throw std::runtime_error(std::string("a benchmark stream does not play whole: ") + p.name);
    }
    const std::string name = p.name;
    const double seconds = p.compressed ? kCompressedPlaySeconds : kRawPlaySeconds;
    cases.push_back({"Play/" + name, "second of audio", seconds, [path = p.path] { PlayStream(path); }});
    cases.push_back({"PlayOneReadPerRender/" + name, "second of audio", seconds,
                     [path = p.path, compressed = p.compressed, unit = p.unit] {
                       PlayOneReadPerRender(path, compressed, unit);
                     },
                     true});
    if (p.compressed) {
      cases.push_back({"DecodeAlone/" + name, "second of audio", seconds,
                       [&data = p.data] { DecodeInRenderUnits(data); }});
    } else {
      cases.push_back({"IdealSource/" + name, "second of audio", seconds,
                       [&data = p.data, unit = p.unit] { PlayIdealSource(data, unit); }});
    }
  }

  auto at_end = OpenSeekRun(f.hour);
  at_end->stream->SetPosition(at_end->length_ms);
  cases.push_back({"Seek/backward_from_end", "seek", 1, [run = at_end] { SeekBackwardFromEnd(*run); }, true});
  cases.push_back(
      {"Seek/forward_across", "seek", 1, [run = OpenSeekRun(f.hour)] { SeekForwardAcross(*run); }, true});
  AddSeekCases(cases, f.hour);
  return cases;
}

std::vector<SeekMemory> Fixture::MeasureSeekMemory() {
  std::vector<SeekMemory> measured;
  const auto measure = [&](const char* name, void (*seek)(SeekRun&), bool from_end) {
    auto run = OpenSeekRun(files_->hour);
    if (from_end) run->stream->SetPosition(run->length_ms);
    ResetHeapPeak();
    const std::uint64_t before = LiveHeapBytes();
    seek(*run);
    const std::uint64_t peak = PeakHeapBytes() - before;
    measured.push_back({name, peak, sizeof(PcmStream)});
  };
  measure("Seek/backward_from_end", SeekBackwardFromEnd, true);
  measure("Seek/forward_across", SeekForwardAcross, false);
  return measured;
}

}  // namespace opx::bench
