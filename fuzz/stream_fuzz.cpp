// Two streams on one file, driven by commands taken from the input and
// checked after every call against the reference model: results, every byte
// written to the host's buffer, the host's record and the decoder state.
//
// Input: a command count (mod 48), a stretch byte (mod 4: the file's data are
// repeated to that many times 25000 bytes more, so that small inputs reach
// past the stream's 64 KiB read-ahead), four bytes per command, then the file.
// A command is an opcode byte and a 24-bit little-endian argument; opcode bit
// 3 picks the stream, bits 0 to 2 the call, bit 4 makes a render large or a
// seek's time far.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/scratch_folder.h"
#include "stream/millisecond_position.h"
#include "tests/reference/lockstep.h"

namespace {

using opx::reference::LockstepFiles;
using opx::reference::LockstepStream;
using opx::reference::OpenWith;

constexpr char kFileName[] = "stream.opx";

void Check(const std::string& differs, std::size_t command) {
  if (differs.empty()) return;
  std::fprintf(stderr, "stream contract broken at command %zu: %s\n", command, differs.c_str());
  std::abort();
}

opx::reference::FileBytes Stretched(const std::uint8_t* file, std::size_t size, std::uint32_t stretch) {
  opx::reference::FileBytes bytes(file, file + size);
  if (stretch == 0 || size <= 28) return bytes;
  // Copying from the first data byte keeps the data's period, since the bytes
  // from there are always whole periods.
  const std::size_t target = size + 25000 * std::size_t{stretch};
  bytes.resize(target);
  for (std::size_t filled = size; filled < target;) {
    const std::size_t chunk = std::min(filled - 28, target - filled);
    std::memcpy(bytes.data() + filled, bytes.data() + 28, chunk);
    filled += chunk;
  }
  return bytes;
}

std::string Call(LockstepStream& stream, std::uint32_t opcode, std::uint32_t argument) {
  switch (opcode & 0x07) {
    case 0:
    case 1:
      // Mostly host-sized blocks; a large one with bit 4.
      return stream.Render(argument & ((opcode & 0x10) != 0 ? 0x3FFFF : 0xFFF));
    case 2:
    case 3: {
      // A far time reaches every 32-bit value, wrapping products included.
      const std::uint32_t ms = (opcode & 0x10) != 0 ? argument << 8 | argument >> 16 : argument % 70000;
      return SeekToMillisecond(stream, ms);
    }
    case 4:
      return stream.Open(kFileName);  // on an open stream: false, nothing changes
    case 5:
      return stream.Close();
    case 6:
      return stream.Render(argument & 0xFFFF, /*null_buffer=*/true);
    default: {
      // A missing file leaves a stream no open revives, so it comes rarely.
      const OpenWith with = argument % 16 == 0  ? OpenWith::kMissingFile
                            : argument % 2 == 0 ? OpenWith::kNoName
                                                : OpenWith::kNoRecord;
      return stream.Open(kFileName, with);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t commands = data[0] % 48u;
  const std::uint32_t stretch = data[1] % 4u;
  std::size_t at = 2;
  const std::size_t command_end = at + 4 * commands < size ? at + 4 * commands : size;

  static LockstepFiles files(opx::fuzz::ScratchFolder().string());
  if (!files.Write(kFileName, Stretched(data + command_end, size - command_end, stretch))) {
    std::fprintf(stderr, "cannot write the stream file\n");
    std::abort();
  }
  // The second stream's seek table fills and halves its distance on most
  // stretched inputs.
  std::array<LockstepStream, 2> streams = {LockstepStream(files), LockstepStream(files, 7)};
  for (auto& stream : streams) Check(stream.Open(kFileName), 0);

  for (std::size_t command = 1; at + 4 <= command_end; ++command, at += 4) {
    const std::uint32_t opcode = data[at];
    const std::uint32_t argument =
        data[at + 1] | std::uint32_t{data[at + 2]} << 8 | std::uint32_t{data[at + 3]} << 16;
    Check(Call(streams[(opcode >> 3) & 1], opcode, argument), command);
  }
  for (auto& stream : streams) {
    if (!stream.model().is_open()) continue;
    do {
      Check(stream.Render(8192), commands + 1);
    } while (stream.last_render() != 0);
  }
  // Nothing of this input stays allocated, so that the fuzzer's leak check
  // has nothing to chase.
  for (auto& stream : streams) stream.Close();
  files.Remove(kFileName);
  return 0;
}
