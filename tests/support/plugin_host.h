// Driving a stream the way the host does, through the module record's
// function pointers or through a PcmStream directly, and writing down
// everything it delivers so that the two can be compared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_interfaces/module_record.h"
#include "tests/support/stream_file.h"

namespace opx::test {

// One host action: `calls` renders of `units` render units each (calls 0:
// until a render returns 0), or a move to `position_ms`.
struct HostStep {
  enum class Kind { kRender, kSeek };
  Kind kind;
  std::uint32_t calls_or_position;
  std::uint32_t units = 1;
};

HostStep Render(std::uint32_t calls, std::uint32_t units = 1);
HostStep RenderToEnd(std::uint32_t units = 1);
HostStep Seek(std::uint32_t position_ms);

// Every result the stream returned, in order, and every byte it delivered.
struct Transcript {
  std::vector<std::uint32_t> results;
  Bytes bytes;
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

// Runs `steps` over any stream: `render(buffer, size)` and `seek(position_ms)`.
using RenderCall = std::function<std::uint32_t(std::uint8_t* buffer, std::uint32_t size)>;
using SeekCall = std::function<std::uint32_t(std::uint32_t position_ms)>;
Transcript Drive(std::uint32_t render_unit, const std::vector<HostStep>& steps, const RenderCall& render,
                 const SeekCall& seek);

// Reads forwards, backwards, to the start and past the end of a stream of
// `length_ms`, with renders of several sizes in between.
std::vector<HostStep> SeekingScript(std::uint32_t length_ms);

// Opens `path` through the record, drives it and closes it. An open that
// fails is a test failure and gives an empty transcript.
Transcript PlayThroughModule(const ModuleRecord& record, const std::string& path,
                             const std::vector<HostStep>& steps);

// Drives an open handle of the record (which stays open).
Transcript DriveHandle(const ModuleRecord& record, StreamHandle stream, std::uint32_t render_unit,
                       const std::vector<HostStep>& steps);

// The same steps on a PcmStream of this program's own, without the module.
Transcript PlayDirectly(const std::string& path, const std::vector<HostStep>& steps);

// The StreamInfo a PcmStream of this program's own reports for `path`.
StreamInfo DescribeDirectly(const std::string& path);

// A file of each encoding: raw 8-bit, raw 16-bit (odd length, another rate),
// compressed at the default rate and at 44100.
struct PlayCase {
  const char* name;
  std::uint8_t flags;
  std::uint16_t sample_rate;
  std::uint32_t data_bytes;
};
const std::vector<PlayCase>& PlayCases();

// What the whole of a file made from `data` with `flags` must deliver.
Bytes ExpectedOutput(std::uint8_t flags, const Bytes& data);

}  // namespace opx::test
