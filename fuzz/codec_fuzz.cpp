// The decoder on any bytes from any state, cut among Decode and Skip calls at
// points taken from the input: the samples and the end state must match the
// reference model's straight run whatever the cuts. Input: a mode byte (bit 0:
// an 8-byte starting state follows, else the reset state), a cut count (low 4
// bits), two bytes per cut (bit 15: skip the run instead of decoding it; the
// rest: its length), then the stored bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/decoder.h"
#include "tests/reference/decoder_model.h"

namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::uint32_t Take(std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes && size > 0; ++i, ++data, --size)
      value |= std::uint32_t{*data} << (8 * i);
    return value;
  }
};

[[noreturn]] void Broken(const char* what, std::size_t at) {
  std::fprintf(stderr, "codec contract broken: %s (stored byte %zu)\n", what, at);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader input{data, size};
  const std::uint32_t mode = input.Take(1);
  opx::DecoderState start;
  if ((mode & 1) != 0) {
    start.step = static_cast<std::int32_t>(input.Take(4));
    start.accumulator = static_cast<std::int32_t>(input.Take(4));
  }
  const std::uint32_t cut_count = input.Take(1) & 0x0F;
  std::vector<std::uint32_t> cuts;
  for (std::uint32_t i = 0; i < cut_count; ++i) cuts.push_back(input.Take(2));
  const std::uint8_t* stored = input.data;
  const auto count = static_cast<std::uint32_t>(input.size);

  // The straight run, by the product and by the model.
  std::vector<std::uint8_t> straight(4 * std::size_t{count});
  opx::DecoderState product = start;
  if (product.Decode(straight.data(), stored, count) != 4 * count) Broken("Decode's count", 0);
  opx::reference::DecoderModel model{start.step, start.accumulator};
  std::vector<std::uint8_t> modelled(4 * std::size_t{count});
  model.Bytes(stored, count, modelled.data());
  if (straight != modelled) Broken("samples differ from the model's", 0);
  if (product.step != model.step || product.accumulator != model.accumulator) Broken("end state", count);

  // The same bytes in runs; each run's output is a buffer of exactly its size,
  // so a write past it is caught by the address sanitizer.
  opx::DecoderState cut = start;
  std::uint32_t at = 0;
  auto decode_run = [&](std::uint32_t run) {
    std::vector<std::uint8_t> out(4 * std::size_t{run});
    if (cut.Decode(out.data(), stored + at, run) != 4 * run) Broken("Decode's count", at);
    if (run > 0 && std::memcmp(out.data(), straight.data() + 4 * std::size_t{at}, out.size()) != 0) {
      Broken("a cut changed the samples", at);
    }
  };
  for (const std::uint32_t order : cuts) {
    const std::uint32_t wanted = order & 0x7FFF;
    const std::uint32_t run = wanted < count - at ? wanted : count - at;
    if ((order & 0x8000) != 0) {
      if (cut.Skip(stored + at, run) != 4 * run) Broken("Skip's count", at);
    } else {
      decode_run(run);
    }
    at += run;
  }
  decode_run(count - at);
  if (!(cut == product)) Broken("a cut changed the end state", count);
  return 0;
}
