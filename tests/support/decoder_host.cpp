/*
 * Plays the host for the module under test, in both directions. The module receives a pointer to a
 * small object whose first word leads to a hand-built slot table; the static functions there find
 * their owner through the object's second word and keep the reference count, position and fault
 * counters. Calls into the module go the other way, by slot number through the table its objects
 * carry. Read and Seek share the position and the failed state, so an armed fault in one shapes
 * what the other does next.
 */
#include "tests/support/decoder_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace opx::test {
namespace {

// Brings functions of different signatures to the one element type of the slot table. C++ leaves
// this cast to the platform, so the code needs one where code and data pointers convert.
template <typename Function>
const void* Address(Function function) {
  return reinterpret_cast<const void*>(function);
}

// The called signature is deduced from the arguments, and nothing checks it against the real slot.
// Callers must therefore pass exactly the slot's parameter types; the object itself goes first, as
// `self`.
template <typename Result, typename... Arguments>
Result CallSlot(void* object, std::size_t slot, Arguments... arguments) {
  using Function = Result(OPX_HOSTCALL*)(void*, Arguments...);
  return reinterpret_cast<Function>(const_cast<void*>(SlotAddress(object, slot)))(object, arguments...);
}

}  // namespace

// The host's slot order of its file object.
const void* const TestHostFile::kSlots[12] = {
    Address(&TestHostFile::QueryInterface), Address(&TestHostFile::AddRef),
    Address(&TestHostFile::Release),        Address(&TestHostFile::Read),
    Address(&TestHostFile::Seek),           Address(&TestHostFile::GetSize),
    Address(&TestHostFile::CreateClone),    Address(&TestHostFile::GetFileName),
    Address(&TestHostFile::GetRealFileW),   Address(&TestHostFile::GetRealFileA),
    Address(&TestHostFile::GetBuffer),      Address(&TestHostFile::Abort),
};

// The size is taken from the member, not from the moved-from parameter; this works because
// `bytes_` is declared before `file_size_` and so is initialized first.
TestHostFile::TestHostFile(Bytes bytes) : bytes_(std::move(bytes)), file_size_(bytes_.size()) {}

TestHostFile::TestHostFile(const std::string& path) : from_file_(true), in_(path, std::ios::binary) {
  EXPECT_TRUE(in_.is_open()) << path;
  in_.seekg(0, std::ios::end);
  file_size_ = static_cast<std::uint64_t>(in_.tellg());
  in_.seekg(0);
}

// Every function in the slot table comes through here, so a call made at count 0 is noted whatever
// its slot.
TestHostFile& TestHostFile::Of(void* self) {
  TestHostFile& file = *static_cast<Object*>(self)->owner;
  file.Use();
  return file;
}

void TestHostFile::Use() {
  if (references_ == 0) ++misuses_;
}

std::uint64_t TestHostFile::Size() const { return file_size_; }

hostapi::Result OPX_HOSTCALL TestHostFile::QueryInterface(void* self, const hostapi::Guid* id, void** out) {
  TestHostFile& file = Of(self);
  if (out == nullptr) return hostapi::kInvalidArgument;
  if (hostapi::SameId(id, hostapi::kObjectId) || hostapi::SameId(id, hostapi::kHostFileId)) {
    ++file.references_;
    *out = self;
    return hostapi::kOk;
  }
  *out = nullptr;
  return hostapi::kNoInterface;
}

std::uint32_t OPX_HOSTCALL TestHostFile::AddRef(void* self) { return ++Of(self).references_; }

// Reaching 0 deletes nothing, since the test owns the object. A release too many is noted by Of
// and returns 0, so the unsigned count doesn't wrap round.
std::uint32_t OPX_HOSTCALL TestHostFile::Release(void* self) {
  TestHostFile& file = Of(self);
  if (file.references_ == 0) return 0;
  return --file.references_;
}

// Leaves the position to the caller. The first check keeps the subtraction from wrapping when a
// move went past the end, and the minimum is taken in 64 bits so that more than 4 GiB left isn't
// cut down wrongly.
std::uint32_t TestHostFile::ReadAt(std::uint8_t* buffer, std::uint32_t size) {
  if (position_ >= Size()) return 0;
  const std::uint64_t left = Size() - position_;
  const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, size));
  if (from_file_) {
    // A read that came up short leaves the stream's fail bit set, and seekg would then do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(position_));
    in_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    return static_cast<std::uint32_t>(in_.gcount());
  }
  std::memcpy(buffer, bytes_.data() + position_, count);
  return count;
}

// Reads are numbered from 1, so a fault number still at its initial 0 matches none. The size is
// cut before the read is served, so the read with that number already sees the shorter file. A
// failed read leaves the position alone, and halving applies to the bytes asked: 4096 becomes
// 2048.
std::uint32_t OPX_HOSTCALL TestHostFile::Read(void* self, void* buffer, std::uint32_t size) {
  TestHostFile& file = Of(self);
  const int number = ++file.reads_;
  if (number == file.shrink_after_) file.file_size_ = std::min(file.file_size_, file.shrunk_size_);
  if (file.failed_ || number == file.fail_read_) return 0;
  if (number == file.shorten_read_) size /= 2;
  const std::uint32_t got = file.ReadAt(static_cast<std::uint8_t*>(buffer), size);
  file.position_ += got;
  file.bytes_read_ += got;
  return got;
}

// Calls are counted before any check, refused ones included. After a failed move the position is
// not to be relied on, so a relative move fails too, while an accepted move from the beginning or
// the end clears the state. Landing exactly on the end is allowed even when moves past it are
// refused.
std::uint64_t OPX_HOSTCALL TestHostFile::Seek(void* self, std::int64_t offset, std::uint32_t origin) {
  TestHostFile& file = Of(self);
  const int number = ++file.seeks_;
  std::int64_t base = 0;
  if (origin == hostapi::kFromCurrent) {
    if (file.failed_) return hostapi::kFileFailed;
    base = static_cast<std::int64_t>(file.position_);
  } else if (origin == hostapi::kFromEnd) {
    base = static_cast<std::int64_t>(file.Size());
  } else if (origin != hostapi::kFromBeginning) {
    return hostapi::kFileFailed;
  }
  const std::int64_t target = base + offset;
  const bool refused = target < 0 || number == file.fail_seek_ ||
                       (file.refuse_past_end_ && static_cast<std::uint64_t>(target) > file.Size());
  if (refused) {
    file.failed_ = true;
    return hostapi::kFileFailed;
  }
  file.failed_ = false;
  file.position_ = static_cast<std::uint64_t>(target);
  return file.position_;
}

std::uint64_t OPX_HOSTCALL TestHostFile::GetSize(void* self) { return Of(self).Size(); }

std::int32_t OPX_HOSTCALL TestHostFile::CreateClone(void* self, void** clone_out) {
  ++Of(self).misuses_;
  if (clone_out != nullptr) *clone_out = nullptr;
  return 0;
}

// Sizes are in bytes, terminator included: 11 units of 2 bytes make 22. A null or smaller buffer
// stays unwritten and the needed size is returned.
std::uint32_t OPX_HOSTCALL TestHostFile::GetFileName(void* self, char16_t* buffer, std::uint32_t size) {
  ++Of(self).misuses_;
  const char16_t name[] = u"stream.opx";
  if (buffer == nullptr || size < sizeof name) return sizeof name;
  std::memcpy(buffer, name, sizeof name);
  return sizeof name;
}

std::int32_t OPX_HOSTCALL TestHostFile::GetRealFileW(void* self, const char16_t** path_out) {
  ++Of(self).misuses_;
  if (path_out != nullptr) *path_out = nullptr;
  return 0;
}

std::int32_t OPX_HOSTCALL TestHostFile::GetRealFileA(void* self, const char** path_out) {
  ++Of(self).misuses_;
  if (path_out != nullptr) *path_out = nullptr;
  return 0;
}

std::int32_t OPX_HOSTCALL TestHostFile::GetBuffer(void* self, const std::uint8_t** bytes_out,
                                                  std::size_t* size_out) {
  ++Of(self).misuses_;
  if (bytes_out != nullptr) *bytes_out = nullptr;
  if (size_out != nullptr) *size_out = 0;
  return 0;
}

std::int32_t OPX_HOSTCALL TestHostFile::Abort(void* self) {
  ++Of(self).misuses_;
  return 0;
}

// An object's first word points to its table, so two dereferences reach the slot; slots 0 to 2 are
// the reference-counting calls and an interface's own begin at 3.
const void* SlotAddress(void* object, std::size_t slot) {
  return (*static_cast<const void* const* const*>(object))[slot];
}

hostapi::Result ObjectCalls::QueryInterface(void* object, const hostapi::Guid& id, void** out) {
  return CallSlot<hostapi::Result>(object, 0, &id, out);
}
std::uint32_t ObjectCalls::AddRef(void* object) { return CallSlot<std::uint32_t>(object, 1); }
std::uint32_t ObjectCalls::Release(void* object) { return CallSlot<std::uint32_t>(object, 2); }

const hostapi::DecoderModuleInfo* ModuleCalls::GetModuleInfo(void* module) {
  const hostapi::DecoderModuleInfo* info = nullptr;
  CallSlot<void>(module, 3, &info);
  return info;
}

std::uint32_t ModuleCalls::Open(void* module, const hostapi::MediaInfo* request, hostapi::HostFile* file,
                                void* folder, void** decoder_out) {
  return CallSlot<std::uint32_t>(module, 4, request, static_cast<void*>(file), folder, decoder_out);
}

std::int32_t ModuleCalls::EnumConfig(void* module, void* enumerator) {
  return CallSlot<std::int32_t>(module, 5, enumerator);
}

// The literals' types matter: a plain 1 would be passed as an int instead of 64 bits.
std::uint32_t ModuleCalls::ApplyConfig(void* module) {
  return CallSlot<std::uint32_t>(module, 6, u"section", u"key", std::int64_t{1}, 0.5, u"value");
}

std::uint32_t DecoderCalls::Select(void* decoder, std::uint32_t track, const hostapi::MediaInfo** info_out,
                                   void* tags, std::uint32_t fields) {
  return CallSlot<std::uint32_t>(decoder, 3, track, info_out, tags, fields);
}

std::uint32_t DecoderCalls::Render(void* decoder, std::uint8_t* buffer, std::uint32_t frames) {
  return CallSlot<std::uint32_t>(decoder, 4, buffer, frames);
}

std::uint64_t DecoderCalls::Seek(void* decoder, std::uint64_t frame, std::uint32_t precision) {
  return CallSlot<std::uint64_t>(decoder, 5, frame, precision);
}

// The cast makes the argument a `void*`; a bare nullptr would be deduced as its own type.
std::uint32_t DecoderCalls::UpdateConfig(void* decoder) {
  return CallSlot<std::uint32_t>(decoder, 6, static_cast<void*>(nullptr));
}

hostapi::MediaInfo PlaybackRequest() {
  hostapi::MediaInfo request{};
  request.struct_size = sizeof request;
  request.bits_per_sample = -64;
  request.fade_out = UINT64_MAX;
  return request;
}

}  // namespace opx::test
