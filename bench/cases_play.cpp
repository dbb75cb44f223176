#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "bench/case_groups.h"
#include "codec/decoder.h"
#include "platform/file_api.h"
#include "stream/pcm_stream.h"
#include "stream/stream_header.h"
#include "stream/stream_info.h"

namespace opx::bench {
namespace {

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

}  // namespace

void AddPlayCases(std::vector<Case>& cases, const FixtureFiles& f) {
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
}

}  // namespace opx::bench
