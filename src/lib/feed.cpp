// The feed handle: the push decoder behind the C interface. Frames are
// rendered straight into the caller's buffer and widened or reordered there;
// nothing is allocated after the handle.
#include <new>

#include "lib/header_facts.h"
#include "opxdec/opxdec.h"
#include "stream/feed_decoder.h"

namespace opx::library {
namespace {

// The caller's opx_feed_stream pointer is the address of one of these, cast on the way out by
// opx_feed_new and back by FeedOf.
struct Feed {
  FeedDecoder decoder;
  // Where 8-bit samples are rendered before they are widened into the
  // caller's frames, a block at a time.
  std::uint8_t narrow[opx::kNarrowBlockSize];
};

// Does not test for null, so the exported functions check the handle before calling this.
Feed& FeedOf(opx_feed_stream* feed) { return *reinterpret_cast<Feed*>(feed); }
const Feed& FeedOf(const opx_feed_stream* feed) { return *reinterpret_cast<const Feed*>(feed); }

// The header's refusal, or OPX_OK once it was read, or NEED_MORE_DATA.
opx_error HeaderResult(const FeedDecoder& decoder) {
  switch (decoder.header_status()) {
    case FeedDecoder::HeaderStatus::kNeedMore:
      return OPX_NEED_MORE_DATA;
    case FeedDecoder::HeaderStatus::kBadMagic:
      return OPX_ERROR_NOT_A_STREAM;
    case FeedDecoder::HeaderStatus::kRateTooLow:
      return OPX_ERROR_RATE_TOO_LOW;
    case FeedDecoder::HeaderStatus::kValid:
      break;
  }
  return OPX_OK;
}

// What a read that served `count` samples returns.
opx_error ReadResult(const FeedDecoder& decoder, std::size_t count) {
  const opx_error header = HeaderResult(decoder);
  // Input that ended before a whole header arrived is an empty stream to a reader: OPX_OK with
  // nothing read.
  if (header != OPX_OK) return header == OPX_NEED_MORE_DATA && decoder.input_ended() ? OPX_OK : header;
  // Zero samples with OPX_OK therefore mean the end, and zero with OPX_NEED_MORE_DATA means feed
  // more and read again.
  return count > 0 || decoder.finished() ? OPX_OK : OPX_NEED_MORE_DATA;
}

}  // namespace
}  // namespace opx::library

using opx::library::Feed;
using opx::library::FeedOf;

extern "C" {

opx_error opx_feed_new(opx_feed_stream** feed_out) {
  if (feed_out == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  *feed_out = reinterpret_cast<opx_feed_stream*>(new (std::nothrow) opx::library::Feed);
  return *feed_out != nullptr ? OPX_OK : OPX_ERROR_OUT_OF_MEMORY;
}

void opx_feed_free(opx_feed_stream* feed) {
  if (feed != nullptr) delete &FeedOf(feed);
}

opx_error opx_feed(opx_feed_stream* feed, const void* data, size_t size, size_t* accepted) {
  // Cleared before the checks, so a refused call never leaves an old count for the caller to
  // advance by.
  if (accepted != nullptr) *accepted = 0;
  if (feed == nullptr || accepted == nullptr || (data == nullptr && size > 0))
    return OPX_ERROR_INVALID_ARGUMENT;
  opx::FeedDecoder& decoder = FeedOf(feed).decoder;
  if (decoder.input_ended()) return OPX_ERROR_INVALID_ARGUMENT;
  const opx_error header = opx::library::HeaderResult(decoder);
  if (header != OPX_OK && header != OPX_NEED_MORE_DATA) return header;
  // Returns before the decoder is fed, so the null `data` allowed with size 0 goes no further.
  if (size == 0) return OPX_OK;
  *accepted = decoder.Feed(static_cast<const std::uint8_t*>(data), size);
  // Asked again because these bytes may have completed the header. A refusal then comes back from
  // this call, with `*accepted` already set; needing more is normal between feeds and counts as
  // success.
  const opx_error now = opx::library::HeaderResult(decoder);
  return now == OPX_NEED_MORE_DATA ? OPX_OK : now;
}

// Lets the caller write input straight into the decoder's memory instead of handing opx_feed a
// buffer: ask for room here, write up to `*room` bytes at `*space`, then report them with
// opx_feed_commit.
opx_error opx_feed_space(opx_feed_stream* feed, void** space, size_t* room) {
  if (space != nullptr) *space = nullptr;
  if (room != nullptr) *room = 0;
  if (feed == nullptr || space == nullptr || room == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  opx::FeedDecoder& decoder = FeedOf(feed).decoder;
  if (decoder.input_ended()) return OPX_ERROR_INVALID_ARGUMENT;
  const opx_error header = opx::library::HeaderResult(decoder);
  if (header != OPX_OK && header != OPX_NEED_MORE_DATA) return header;
  std::uint8_t* bytes = nullptr;
  *room = decoder.Space(&bytes);
  *space = bytes;
  return OPX_OK;
}

opx_error opx_feed_commit(opx_feed_stream* feed, size_t count) {
  if (feed == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  opx::FeedDecoder& decoder = FeedOf(feed).decoder;
  if (decoder.input_ended()) return OPX_ERROR_INVALID_ARGUMENT;
  decoder.Commit(count);
  const opx_error now = opx::library::HeaderResult(decoder);
  return now == OPX_NEED_MORE_DATA ? OPX_OK : now;
}

// Unlike opx_feed and opx_feed_commit, this passes OPX_NEED_MORE_DATA on: once the input has
// ended, it tells the caller that the header never became whole.
opx_error opx_feed_end(opx_feed_stream* feed) {
  if (feed == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  opx::FeedDecoder& decoder = FeedOf(feed).decoder;
  decoder.EndInput();
  return opx::library::HeaderResult(decoder);
}

// The count of data bytes is final only once the input has ended; until then InfoOf is given
// OPX_UNKNOWN.
opx_error opx_feed_get_info(const opx_feed_stream* feed, opx_info* info_out) {
  if (feed == nullptr || info_out == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  const opx::FeedDecoder& decoder = FeedOf(feed).decoder;
  const opx_error header = opx::library::HeaderResult(decoder);
  if (header != OPX_OK) return header;
  *info_out =
      opx::library::InfoOf(decoder.header(), decoder.input_ended() ? decoder.data_bytes_fed() : OPX_UNKNOWN);
  return OPX_OK;
}

opx_error opx_feed_read_rendered(opx_feed_stream* feed, void* buffer, size_t size, size_t* bytes_read) {
  if (bytes_read != nullptr) *bytes_read = 0;
  if (feed == nullptr || bytes_read == nullptr || (buffer == nullptr && size > 0))
    return OPX_ERROR_INVALID_ARGUMENT;
  opx::FeedDecoder& decoder = FeedOf(feed).decoder;
  // Bytes per sample: 16 bits give 2, 8 bits give 1. A 5-byte buffer for 16-bit output has room
  // for 5 / 2 = 2 samples, so at most 4 bytes are reported. Before the header is valid, the 1
  // keeps the division defined.
  const std::size_t width = decoder.header_status() == opx::FeedDecoder::HeaderStatus::kValid
                                ? decoder.header().bits_per_sample() / 8
                                : 1;
  const std::size_t count = decoder.RenderSamples(static_cast<std::uint8_t*>(buffer), size / width);
  *bytes_read = count * width;
  return opx::library::ReadResult(decoder, count);
}

// Serves 16-bit frames whatever the stream's own width: opx::ReadS16Frames pulls samples through
// the lambda, with `narrow` as working space for 8-bit ones.
opx_error opx_feed_read_s16(opx_feed_stream* feed, int16_t* frames, size_t max_frames, size_t* frames_read) {
  if (frames_read != nullptr) *frames_read = 0;
  if (feed == nullptr || frames_read == nullptr || (frames == nullptr && max_frames > 0)) {
    return OPX_ERROR_INVALID_ARGUMENT;
  }
  Feed& handle = FeedOf(feed);
  opx::FeedDecoder& decoder = handle.decoder;
  const std::uint32_t frame_bytes = decoder.header_status() == opx::FeedDecoder::HeaderStatus::kValid
                                        ? decoder.header().bits_per_sample() / 8
                                        : 2;
  *frames_read = opx::ReadS16Frames(
      frames, max_frames, frame_bytes, handle.narrow,
      [&decoder](std::uint8_t* out, std::size_t count) { return decoder.RenderSamples(out, count); });
  return opx::library::ReadResult(decoder, *frames_read);
}

uint64_t opx_feed_tell(const opx_feed_stream* feed) {
  return feed != nullptr ? FeedOf(feed).decoder.sample_position() : 0;
}

opx_error opx_feed_get_state(const opx_feed_stream* feed, opx_feed_state* state_out) {
  if (feed == nullptr || state_out == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  const opx::FeedDecoder& decoder = FeedOf(feed).decoder;
  const opx_error header = opx::library::HeaderResult(decoder);
  if (header != OPX_OK) return header;
  const opx::FeedDecoder::ResumePoint point = decoder.resume_point();
  // Zeroed and filled apart, so the caller's struct is written in one assignment and stays
  // untouched when the header is not valid.
  opx_feed_state state{};
  state.offset = point.offset;
  state.sample = point.sample;
  state.step = point.state.step;
  state.accumulator = point.state.accumulator;
  *state_out = state;
  return OPX_OK;
}

// Offset 0 without a state starts over, even before a header was read; anything else resumes
// inside the stream and needs the header first.
opx_error opx_feed_restart(opx_feed_stream* feed, uint64_t offset, const opx_feed_state* state) {
  if (feed == nullptr) return OPX_ERROR_INVALID_ARGUMENT;
  opx::FeedDecoder& decoder = FeedOf(feed).decoder;
  if (offset == 0 && state == nullptr) {
    decoder.Restart();
    return OPX_OK;
  }
  if (decoder.header_status() == opx::FeedDecoder::HeaderStatus::kNeedMore) return OPX_NEED_MORE_DATA;
  opx::FeedDecoder::ResumePoint point;
  point.offset = offset;
  if (state != nullptr) {
    // A saved state fits just the offset it was taken at: one saved at 4096 and passed with offset
    // 8192 is refused before the decoder is touched.
    if (state->offset != offset) return OPX_ERROR_INVALID_ARGUMENT;
    point.sample = state->sample;
    point.state.step = state->step;
    point.state.accumulator = state->accumulator;
  }
  // Without a state, `point` carries just the offset, and the second argument tells the decoder
  // that the rest was not given.
  return decoder.Resume(point, state != nullptr) ? OPX_OK : OPX_ERROR_INVALID_ARGUMENT;
}

}  // extern "C"
