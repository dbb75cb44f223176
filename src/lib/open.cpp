// Opening a stream over a file, memory or the caller's calls, and telling a
// refused header's reason, which the stream's own open does not.
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "lib/stream_handle.h"

namespace opx::library {
namespace {

// Why the stream refused to open over `source`, from the header bytes it
// read: the source may be one that cannot go back to read them again.
opx_error RefusalOf(const PcmStream& stream, const ByteSource& source) {
  if (source.read_failed()) return OPX_ERROR_CANNOT_OPEN;
  switch (CheckHeader(stream.header())) {
    case HeaderCheck::kBadMagic:
      return OPX_ERROR_NOT_A_STREAM;
    case HeaderCheck::kRateTooLow:
      return OPX_ERROR_RATE_TOO_LOW;
    case HeaderCheck::kValid:
      break;
  }
  return OPX_ERROR_CANNOT_OPEN;  // a header that checks out, but a source the stream could not read
}

opx_error OpenOver(Handle& handle, ByteSource& source) {
  // The stream reads its header from offset 0, where a new source stands.
  if (!source.Seek(0)) return OPX_ERROR_CANNOT_OPEN;
  StreamInfo info{};
  if (!handle.stream.Open(source, &info)) return RefusalOf(handle.stream, source);
  // A header read that failed is an unreadable file, not a short one.
  if (source.read_failed()) return OPX_ERROR_CANNOT_OPEN;
  handle.present_bytes = handle.stream.data_bytes_present();
  return OPX_OK;
}

using HandlePointer = std::unique_ptr<Handle>;

// Hands the open handle to the caller, or frees it and says why not.
opx_error Finish(HandlePointer handle, opx_error result, opx_stream** stream_out) {
  *stream_out = result == OPX_OK ? StreamOf(handle.release()) : nullptr;
  return result;
}

// Opens the file named `path` (UTF-8, or UTF-16 on Windows).
template <typename Character>
opx_error OpenFile(const Character* path, opx_stream** stream_out) {
  if (stream_out == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  *stream_out = nullptr;
  if (path == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  HandlePointer handle(new (std::nothrow) Handle);
  if (!handle) return OPX_ERROR_OUT_OF_MEMORY;
  auto& file = handle->source.emplace<SystemFileSource>();
  if (!file.Open(path)) return OPX_ERROR_CANNOT_OPEN;
  const opx_error result = OpenOver(*handle, file);
  return Finish(std::move(handle), result, stream_out);
}

}  // namespace
}  // namespace opx::library

using opx::library::Finish;
using opx::library::HandlePointer;
using opx::library::OpenOver;

extern "C" {

opx_error opx_open_file(const char* path, opx_stream** stream_out) {
  return opx::library::OpenFile(path, stream_out);
}

#if defined(_WIN32)
opx_error opx_open_file_w(const wchar_t* path, opx_stream** stream_out) {
  return opx::library::OpenFile(path, stream_out);
}
#endif

opx_error opx_open_memory(const void* data, size_t size, opx_stream** stream_out) {
  if (stream_out == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  *stream_out = nullptr;
  if (data == nullptr && size != 0) return OPX_ERROR_INVALID_ARGUMENT;
  HandlePointer handle(new (std::nothrow) opx::library::Handle);
  if (!handle) return OPX_ERROR_OUT_OF_MEMORY;
  auto& memory = handle->source.emplace<opx::MemorySource>(
      std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size));
  const opx_error result = OpenOver(*handle, memory);
  return Finish(std::move(handle), result, stream_out);
}

opx_error opx_open_callbacks(const opx_callbacks* callbacks, void* user, opx_stream** stream_out) {
  if (stream_out == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  *stream_out = nullptr;
  if (callbacks == nullptr || callbacks->read == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  HandlePointer handle(new (std::nothrow) opx::library::Handle);
  if (!handle) return OPX_ERROR_OUT_OF_MEMORY;
  auto& source = handle->source.emplace<opx::library::CallbackSource>(*callbacks, user);
  const opx_error result = OpenOver(*handle, source);
  return Finish(std::move(handle), result, stream_out);
}

void opx_close(opx_stream* stream) {
  if (stream != nullptr) delete &opx::library::HandleOf(stream);
}

}  // extern "C"
