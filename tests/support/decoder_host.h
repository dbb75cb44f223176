// A host of the newer decoder interface for tests: its file object, built
// as the host builds it, and calls into the module's objects by slot number.
// Neither side uses host_interfaces/'s class declarations, so a slot that the
// module's declarations put in the wrong place calls the wrong function.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "host_interfaces/decoder_module.h"
#include "tests/support/stream_file.h"

namespace opx::test {

// The host's file over bytes in memory or over a file read with the C++
// library, with faults to arm. It counts its references: the test holds the
// first, and the object must not be used once the count is 0.
class TestHostFile {
 public:
  explicit TestHostFile(Bytes bytes);
  explicit TestHostFile(const std::string& path);
  ~TestHostFile() = default;
  TestHostFile(const TestHostFile&) = delete;
  TestHostFile& operator=(const TestHostFile&) = delete;

  // What the module is handed.
  hostapi::HostFile* file() { return reinterpret_cast<hostapi::HostFile*>(&object_); }

  // The `number`-th read from now (1: the next) brings nothing, or half
  // the bytes asked; the `number`-th move fails, after which reads bring
  // nothing until a move from the beginning succeeds, as the host's do.
  void FailRead(int number) { fail_read_ = reads_ + number; }
  void ShortenRead(int number) { shorten_read_ = reads_ + number; }
  void FailSeek(int number) { fail_seek_ = seeks_ + number; }
  // Moves past the end fail, as some hosts' do.
  void RefusePastTheEnd() { refuse_past_end_ = true; }
  // After `reads` more reads the file holds only its first `size` bytes.
  void ShrinkAfter(int reads, std::uint64_t size) {
    shrink_after_ = reads_ + reads;
    shrunk_size_ = size;
  }

  std::uint32_t references() const { return references_; }
  int reads() const { return reads_; }
  std::uint64_t bytes_read() const { return bytes_read_; }
  // Calls made while the count stood at 0, calls of the host-only Abort,
  // and calls of what this module has no use for (a clone, names, paths, the
  // whole buffer), where a slot out of place in the module's declaration of
  // the file would land.
  int misuses() const { return misuses_; }

 private:
  struct Object {
    const void* slots;
    TestHostFile* owner;
  };
  static const void* const kSlots[12];

  static TestHostFile& Of(void* self);
  static hostapi::Result OPX_HOSTCALL QueryInterface(void* self, const hostapi::Guid* id, void** out);
  static std::uint32_t OPX_HOSTCALL AddRef(void* self);
  static std::uint32_t OPX_HOSTCALL Release(void* self);
  static std::uint32_t OPX_HOSTCALL Read(void* self, void* buffer, std::uint32_t size);
  static std::uint64_t OPX_HOSTCALL Seek(void* self, std::int64_t offset, std::uint32_t origin);
  static std::uint64_t OPX_HOSTCALL GetSize(void* self);
  static std::int32_t OPX_HOSTCALL CreateClone(void* self, void** clone_out);
  static std::uint32_t OPX_HOSTCALL GetFileName(void* self, char16_t* buffer, std::uint32_t size);
  static std::int32_t OPX_HOSTCALL GetRealFileW(void* self, const char16_t** path_out);
  static std::int32_t OPX_HOSTCALL GetRealFileA(void* self, const char** path_out);
  static std::int32_t OPX_HOSTCALL GetBuffer(void* self, const std::uint8_t** bytes_out,
                                             std::size_t* size_out);
  static std::int32_t OPX_HOSTCALL Abort(void* self);

  void Use();
  std::uint64_t Size() const;
  std::uint32_t ReadAt(std::uint8_t* buffer, std::uint32_t size);

  Object object_{kSlots, this};
  std::uint32_t references_ = 1;
  Bytes bytes_;
  bool from_file_ = false;
  std::ifstream in_;
  std::uint64_t file_size_ = 0;
  std::uint64_t position_ = 0;
  bool failed_ = false;
  int reads_ = 0;
  int seeks_ = 0;
  std::uint64_t bytes_read_ = 0;
  int fail_read_ = 0;
  int shorten_read_ = 0;
  int fail_seek_ = 0;
  bool refuse_past_end_ = false;
  int shrink_after_ = 0;
  std::uint64_t shrunk_size_ = 0;
  int misuses_ = 0;
};

// The module's and the decoder's methods, called through their slots.
struct ObjectCalls {
  static hostapi::Result QueryInterface(void* object, const hostapi::Guid& id, void** out);
  static std::uint32_t AddRef(void* object);
  static std::uint32_t Release(void* object);
};

struct ModuleCalls : ObjectCalls {
  static const hostapi::DecoderModuleInfo* GetModuleInfo(void* module);
  static std::uint32_t Open(void* module, const hostapi::MediaInfo* request, hostapi::HostFile* file,
                            void* folder, void** decoder_out);
  static std::int32_t EnumConfig(void* module, void* enumerator);
  static std::uint32_t ApplyConfig(void* module);
};

struct DecoderCalls : ObjectCalls {
  static std::uint32_t Select(void* decoder, std::uint32_t track, const hostapi::MediaInfo** info_out,
                              void* tags, std::uint32_t fields);
  static std::uint32_t Render(void* decoder, std::uint8_t* buffer, std::uint32_t frames);
  static std::uint64_t Seek(void* decoder, std::uint64_t frame, std::uint32_t precision);
  static std::uint32_t UpdateConfig(void* decoder);
};

// The address in slot `slot` of an object's table.
const void* SlotAddress(void* object, std::size_t slot);

// What a playback open asks for, as hosts fill it: 64-bit float samples.
hostapi::MediaInfo PlaybackRequest();

}  // namespace opx::test
