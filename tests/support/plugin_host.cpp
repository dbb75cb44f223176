/*
 * Runs a list of host steps over a stream and records each result and delivered byte. Drive holds
 * the only loop; DriveHandle and PlayDirectly hand it callbacks, one pair for the module record's
 * functions and one for a PcmStream. Since both routes share the loop, their transcripts can
 * differ only through the stream behind them. The stream must be open first, because its
 * render_unit sizes the blocks.
 */
#include "tests/support/plugin_host.h"

#include <gtest/gtest.h>

#include "stream/millisecond_position.h"
#include "stream/pcm_stream.h"
#include "tests/support/expected_stream.h"

namespace opx::test {

HostStep Render(std::uint32_t calls, std::uint32_t units) { return {HostStep::Kind::kRender, calls, units}; }
HostStep RenderToEnd(std::uint32_t units) { return {HostStep::Kind::kRender, 0, units}; }
HostStep Seek(std::uint32_t position_ms) { return {HostStep::Kind::kSeek, position_ms}; }

std::vector<HostStep> SeekingScript(std::uint32_t length_ms) {
  // For a length of 6000 ms the seeks go to 4500, 1500, 0, 3000, 6100 and 2000, so one lands past
  // the end and the next comes back from there.
  return {Render(3, 7),   Seek(length_ms * 3 / 4),
          Render(2, 3),   Seek(length_ms / 4),
          Render(4),      Seek(0),
          Render(1, 2),   Seek(length_ms / 2),
          RenderToEnd(5), Seek(length_ms + 100),
          Render(2),      Seek(length_ms / 3),
          RenderToEnd(3)};
}

Transcript Drive(std::uint32_t render_unit, const std::vector<HostStep>& steps, const RenderCall& render,
                 const SeekCall& seek) {
  Transcript transcript;
  for (const HostStep& step : steps) {
    if (step.kind == HostStep::Kind::kSeek) {
      transcript.results.push_back(seek(step.calls_or_position));
      continue;
    }
    Bytes block(std::size_t{render_unit} * step.units);
    const auto size = static_cast<std::uint32_t>(block.size());
    // A render to the end stops at the first 0; the bound keeps a stream that
    // never ends from hanging the test.
    const std::uint32_t calls = step.calls_or_position != 0 ? step.calls_or_position : 1u << 22;
    // A counted step makes all its calls even after one returns 0, so what a stream answers past
    // its end is recorded as well.
    for (std::uint32_t call = 0; call < calls; ++call) {
      const std::uint32_t delivered = render(block.data(), size);
      transcript.results.push_back(delivered);
      // This has to come before the copy below, which would otherwise read past the end of the
      // block. The bad count is already in the results.
      if (delivered > size) {
        ADD_FAILURE() << "render delivered " << delivered << " of " << size << " bytes";
        return transcript;
      }
      transcript.bytes.insert(transcript.bytes.end(), block.begin(),
                              block.begin() + static_cast<std::ptrdiff_t>(delivered));
      // The final 0 has been recorded by now, so two streams that end after a different number of
      // renders compare unequal.
      if (step.calls_or_position == 0 && delivered == 0) break;
    }
  }
  return transcript;
}

Transcript DriveHandle(const ModuleRecord& record, StreamHandle stream, std::uint32_t render_unit,
                       const std::vector<HostStep>& steps) {
  return Drive(
      render_unit, steps,
      [&](std::uint8_t* buffer, std::uint32_t size) { return record.render(stream, buffer, size); },
      [&](std::uint32_t position_ms) { return record.set_position(stream, position_ms); });
}

Transcript PlayThroughModule(const ModuleRecord& record, const std::string& path,
                             const std::vector<HostStep>& steps) {
  StreamInfo info{};
  StreamHandle stream = record.open(path.c_str(), &info);
  if (stream == nullptr) {
    ADD_FAILURE() << "the module cannot open " << path;
    return {};
  }
  // The handle stays valid until the close below, and the unit is the one this open reported.
  Transcript transcript = DriveHandle(record, stream, info.render_unit, steps);
  record.close(stream);
  return transcript;
}

Transcript PlayDirectly(const std::string& path, const std::vector<HostStep>& steps) {
  PcmStream stream;
  StreamInfo info{};
  if (!stream.Open(path.c_str(), &info)) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  return Drive(
      info.render_unit, steps,
      [&](std::uint8_t* buffer, std::uint32_t size) { return stream.Render(buffer, size); },
      [&](std::uint32_t position_ms) { return SeekToMillisecond(stream, position_ms); });
}

StreamInfo DescribeDirectly(const std::string& path) {
  PcmStream stream;
  StreamInfo info{};
  EXPECT_TRUE(stream.Open(path.c_str(), &info)) << path;
  return info;
}

const std::vector<PlayCase>& PlayCases() {
  static const std::vector<PlayCase> cases = {
      {"raw8", 0x00, 0, 5000},
      {"raw16", 0x41, 22050, 6001},
      {"compressed", 0x02, 0, 3000},
      {"compressed44100", 0x42, 44100, 2501},
  };
  return cases;
}

// Bit 0x02 alone decides: 0x42 has it and the data is decoded to four bytes per stored byte, while
// 0x41 lacks it and the data is delivered as stored.
Bytes ExpectedOutput(std::uint8_t flags, const Bytes& data) {
  return (flags & 0x02) != 0 ? DecodeAll(data) : data;
}

}  // namespace opx::test
