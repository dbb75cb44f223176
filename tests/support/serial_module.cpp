// A module that serves one stream at a time, as its record says (reentrant
// 0): any file plays as its bytes, 8-bit mono at 8000 Hz. An open while a
// stream is open fails, so a host that drives it from several threads at
// once loses files. Each open takes a while, so that such opens overlap.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host_interfaces/module_record.h"

namespace {

// The one stream a module of this kind serves: its state is the module's.
std::atomic<bool> stream_open{false};

opx::StreamHandle Open(const char* name, opx::StreamInfo* info) {
  if (stream_open.exchange(true)) return nullptr;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    stream_open = false;
    return nullptr;
  }
  *info = opx::StreamInfo{8000, 1, 8, 0, 0, 0, 0, 0};
  return file;
}

void Close(opx::StreamHandle stream) {
  std::fclose(static_cast<std::FILE*>(stream));
  stream_open = false;
}

std::uint32_t Render(opx::StreamHandle stream, std::uint8_t* buffer, std::uint32_t size) {
  return static_cast<std::uint32_t>(std::fread(buffer, 1, size, static_cast<std::FILE*>(stream)));
}

std::uint32_t SetPosition(opx::StreamHandle, std::uint32_t) { return 0; }

constexpr const char* kExtensions[] = {".bin", nullptr};

constexpr opx::ModuleRecord kRecord = {
    opx::kInterfaceVersion,
    100,
    "test",
    "one stream at a time",
    kExtensions,
    0,
    nullptr,
    nullptr,
    Open,
    nullptr,
    Close,
    Render,
    SetPosition,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const opx::ModuleRecord* kmp_GetTestModule() {
  return &kRecord;
}
