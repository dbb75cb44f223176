/*
 * Times four ways through the same stored bytes: Decode, Skip, the chain floor and the plain
 * decoder, for two kinds of data and two block sizes. An operation handles one block and carries
 * its state on to the next, so repeated operations walk through the data like one long stream
 * until the input wraps.
 */
#include <memory>
#include <string>

#include "bench/case_groups.h"
#include "bench/chain_floor.h"
#include "codec/decoder.h"
#include "codec/plain_decoder.h"
#include "codec/step_table.h"
#include "stream/pcm_stream.h"
#include "stream/stream_info.h"

namespace opx::bench {
namespace {

// Successive blocks of `block` bytes from the start of `data`, round again
// when the next would run past its end.
class Blocks {
 public:
  // Keeps a pointer to the data, which must outlive it and hold at least one block, since the
  // first is handed out unchecked.
  Blocks(const Bytes& data, std::uint32_t block) : data_(&data), block_(block) {}
  const std::uint8_t* Next() {
    const std::uint8_t* at = data_->data() + offset_;
    offset_ += block_;
    // With 10 bytes and blocks of 4 the offsets run 0, 4, 0, 4; the last 2 bytes are never used.
    if (offset_ + block_ > data_->size()) offset_ = 0;
    return at;
  }
  std::uint32_t size() const { return block_; }

 private:
  const Bytes* data_;
  std::uint32_t block_;
  std::size_t offset_ = 0;
};

struct DecodeRun {
  // A stored byte holds two codes and decodes to two 16-bit samples, hence four bytes of output
  // for each.
  DecodeRun(const Bytes& data, std::uint32_t block) : input(data, block), out(4 * std::size_t{block}) {}
  Blocks input;
  DecoderState state;
  Bytes out;
  std::int32_t floor_step = kInitialStep;
};

void AddDecodeCasesOver(std::vector<Case>& cases, const std::string& data_name, const Bytes& data,
                        std::uint32_t block) {
  const std::string suffix = "/" + data_name + "/" + std::to_string(block);
  const double bytes = block;
  // Called once for each case, so no case disturbs another's position or decoder state. The
  // pointer is shared because std::function needs a callable it can copy.
  auto run = [&data, block] { return std::make_shared<DecodeRun>(data, block); };
  cases.push_back({"Decode" + suffix, "stored byte", bytes,
                   [r = run()] { r->state.Decode(r->out.data(), r->input.Next(), r->input.size()); }});
  cases.push_back({"Skip" + suffix, "stored byte", bytes,
                   [r = run()] { r->state.Skip(r->input.Next(), r->input.size()); }});
  cases.push_back({"Floor" + suffix, "stored byte", bytes, [r = run()] {
                     r->floor_step = ChainFloor(r->floor_step, r->input.Next(), r->input.size());
                   }});
  cases.push_back({"PlainDecode" + suffix, "stored byte", bytes, [r = run()] {
                     plain::Decode(r->state, r->out.data(), r->input.Next(), r->input.size());
                   }});
}

}  // namespace

void AddDecodeCases(std::vector<Case>& cases, const FixtureFiles& files) {
  // A quarter of the render unit, because that many stored bytes decode to one full render.
  for (const std::uint32_t block : {kCompressedRenderUnit / 4, PcmStream::kReadAheadSize}) {
    AddDecodeCasesOver(cases, "random", files.random, block);
    AddDecodeCasesOver(cases, "signal", files.signal, block);
  }
}

}  // namespace opx::bench
