// libopxdec's C interface driven by commands taken from the input: reads of
// frames and of rendered bytes, seeks and facts, on a stream served through
// the caller's calls in small pieces. After every call the results must be
// those of a straight read from the start through a stream over memory.
//
// Input: a command count (mod 32), a piece size (mod 16, plus 1: the most
// bytes the read call hands out at once), four bytes per command, then the
// file. A command is an opcode byte (bits 0 and 1 the call, bit 2 makes a
// seek's target far) and a 24-bit little-endian argument.
#include <opxdec/opxdec.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Number 0 stands for the opening checks as well as for the first command, so the text has to tell
// them apart.
void Check(bool holds, const char* what, std::size_t command) {
  if (holds) return;
  std::fprintf(stderr, "library contract broken at command %zu: %s\n", command, what);
  std::abort();
}

// What the callbacks receive as their user pointer. It borrows the input's bytes, and its offset
// may lie past the end after a seek.
struct Served {
  const std::uint8_t* file;
  std::size_t size;
  std::size_t piece;
  std::uint64_t offset;
};

size_t ServeRead(void* user, void* buffer, size_t count) {
  auto& served = *static_cast<Served*>(user);
  // Must come before the subtraction below, which would wrap for an offset past the end.
  if (served.offset >= served.size) return 0;
  // Hands out less than was asked for whenever the piece is smaller: with a piece of 3, a request
  // for 10 bytes gets 3. The library has to keep calling to fill its request.
  const std::size_t got =
      std::min({count, served.piece, static_cast<std::size_t>(served.size - served.offset)});
  std::memcpy(buffer, served.file + served.offset, got);
  served.offset += got;
  return got;
}
// Accepts any offset, even past the end; the next read then returns 0.
int ServeSeek(void* user, uint64_t offset) {
  static_cast<Served*>(user)->offset = offset;
  return 0;
}
uint64_t ServeSize(void* user) { return static_cast<Served*>(user)->size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t commands = data[0] % 32;
  const std::size_t piece = data[1] % 16 + 1;
  // Every announced command must be present in full: 5 commands need at least 22 bytes. The file
  // that follows may be empty.
  if (size < 2 + 4 * commands) return 0;
  const std::uint8_t* command_bytes = data + 2;
  const std::uint8_t* file = command_bytes + 4 * commands;
  const std::size_t file_size = size - 2 - 4 * commands;

  opx_stream* straight = nullptr;
  const opx_error opened = opx_open_memory(file, file_size, &straight);
  // The driven stream uses this object through its callbacks, so it has to stay in place until
  // that stream is closed.
  Served served = {file, file_size, piece, 0};
  const opx_callbacks calls = {ServeRead, ServeSeek, ServeSize};
  opx_stream* driven = nullptr;
  Check(opx_open_callbacks(&calls, &served, &driven) == opened, "both opens agree", 0);
  if (opened != OPX_OK) {
    Check(straight == nullptr && driven == nullptr, "a refused open gives no handle", 0);
    Check(opened == OPX_ERROR_NOT_A_STREAM || opened == OPX_ERROR_RATE_TOO_LOW, "a refusal says why", 0);
    return 0;
  }

  opx_info info;
  Check(opx_get_info(straight, &info) == OPX_OK, "facts", 0);
  // The extra element keeps the buffer from being empty and lets a read that delivers one sample
  // too many show up in the total. The cap bounds the memory, so the checks below need a file with
  // at most 4194305 present samples.
  std::vector<std::int16_t> frames(std::min<std::uint64_t>(info.present_samples, 1u << 22) + 1);
  std::size_t total = 0;
  // A single call has to deliver the whole stream, as there is no loop to collect the rest.
  Check(opx_read_s16(straight, frames.data(), frames.size(), &total) == OPX_OK, "a straight read", 0);
  Check(total == info.present_samples, "the present samples are what a straight read delivers", 0);
  // From here on the frames and facts already collected are the reference, and the handle is no
  // longer needed.
  opx_close(straight);

  // The expected position in frames. It never exceeds the total, because reads advance by no more
  // than what is left and seeks stop at the end; the unsigned subtraction in the loop relies on
  // that.
  std::uint64_t position = 0;
  std::vector<std::int16_t> got_frames(5000);
  std::vector<std::uint8_t> got_bytes(10000);
  const std::size_t frame_bytes = info.bits_per_sample / 8;
  for (std::size_t i = 0; i < commands; ++i) {
    const std::uint8_t opcode = command_bytes[4 * i];
    const std::uint32_t argument = static_cast<std::uint32_t>(command_bytes[4 * i + 1]) |
                                   static_cast<std::uint32_t>(command_bytes[4 * i + 2]) << 8 |
                                   static_cast<std::uint32_t>(command_bytes[4 * i + 3]) << 16;
    const std::uint64_t left = total - position;
    switch (opcode & 3) {
      case 0: {
        // The remainder keeps the request below the buffer's size, 4999 frames at most, and allows
        // a request for none.
        const std::size_t wanted = argument % got_frames.size();
        std::size_t got = 0;
        Check(opx_read_s16(driven, got_frames.data(), wanted, &got) == OPX_OK, "read_s16", i);
        // The small pieces must not show: a read comes up short only where the stream ends, and at
        // the end it succeeds with 0 frames.
        Check(got == std::min<std::uint64_t>(wanted, left), "read_s16 delivers all it can", i);
        Check(std::equal(got_frames.begin(), got_frames.begin() + static_cast<std::ptrdiff_t>(got),
                         frames.begin() + static_cast<std::ptrdiff_t>(position)),
              "read_s16 delivers a straight read's frames", i);
        position += got;
        break;
      }
      case 1: {
        // Counted in bytes, so with 16-bit samples the request may be odd. 7 bytes then hold 3
        // whole frames, and only whole frames are compared and advance the position.
        const std::size_t wanted = argument % got_bytes.size();
        std::size_t got = 0;
        Check(opx_read_rendered(driven, got_bytes.data(), wanted, &got) == OPX_OK, "read_rendered", i);
        const std::size_t whole = got / frame_bytes;
        Check(whole == std::min<std::uint64_t>(wanted / frame_bytes, left),
              "read_rendered delivers all it can", i);
        for (std::size_t k = 0; k < whole; ++k) {
          // Brings rendered bytes to the scale of read_s16. An 8-bit byte is unsigned around 128,
          // so 0 becomes -32768, 128 becomes 0 and 255 becomes 32512; a 16-bit sample is joined
          // from its low byte and its high byte.
          const std::int16_t frame = frame_bytes == 1 ? static_cast<std::int16_t>((got_bytes[k] - 128) * 256)
                                                      : static_cast<std::int16_t>(static_cast<std::uint16_t>(
                                                            got_bytes[2 * k] | got_bytes[2 * k + 1] << 8));
          Check(frame == frames[position + k], "read_rendered delivers a straight read's samples", i);
        }
        position += whole;
        break;
      }
      case 2: {
        // A near target is at most 16777215; a far one is a multiple of 256 up to 4294967040.
        const std::uint64_t target = (opcode & 4) != 0 ? std::uint64_t{argument} << 8 : argument;
        std::uint64_t reached = 0;
        Check(opx_seek(driven, target, &reached) == OPX_OK, "seek", i);
        // A target past the end is no error: the call succeeds and reports the end as the frame
        // reached.
        Check(reached == std::min<std::uint64_t>(target, total), "a seek reaches its target or the end", i);
        position = reached;
        break;
      }
      default: {
        opx_info again;
        Check(opx_get_info(driven, &again) == OPX_OK && std::memcmp(&again, &info, sizeof info) == 0,
              "the facts stay", i);
        break;
      }
    }
    // Checked after every command, so fetching the facts must leave the position alone, and a read
    // or seek must move it by exactly what it reported.
    Check(opx_tell(driven) == position, "tell", i);
  }
  opx_close(driven);
  return 0;
}
