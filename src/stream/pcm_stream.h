// One open stream: its header, its description, its position and, for a
// compressed stream, the decoder state that belongs to that position and the
// states recorded on the way to it. It reads its bytes through a ByteSource:
// a file it opens by name itself, or any source its caller hands it.
#pragma once

#include <cstdint>

#include "codec/decoder.h"
#include "stream/byte_source.h"
#include "stream/file_source.h"
#include "stream/seek_table.h"
#include "stream/stream_header.h"
#include "stream/stream_info.h"

namespace opx {

class PcmStream {
 public:
  // Bytes read ahead from the source. Renders are served from this buffer and
  // a seek reads through it in chunks of this size, so neither allocates, a
  // seek's memory does not grow with its distance, and a source is called
  // once a block.
  static constexpr std::uint32_t kReadAheadSize = 64 * 1024;
  // sample_position() of a stream whose source ended inside the header: no
  // sample stands there.
  static constexpr std::uint64_t kBeforeData = UINT64_MAX;

  // `first_record_distance` sets the seek table's first distance in stored
  // bytes; tests make it small, to fill the table on short files, and
  // SeekTable::kNoRecords keeps no states at all.
  explicit PcmStream(std::uint32_t first_record_distance = SeekTable::kFirstDistance)
      : table_(first_record_distance) {}
  ~PcmStream() { Close(); }
  PcmStream(const PcmStream&) = delete;
  PcmStream& operator=(const PcmStream&) = delete;

  // Opens the file `name` (narrow, passed to the platform unchanged) as a
  // source the stream owns, reads and checks its header and fills
  // `*info_out`. False when the stream already holds a source or once failed
  // to open a file, for a null argument, a missing or unreadable file, a bad
  // magic, or a rate below kMinSampleRate; `*info_out` is written only on
  // success, and after a failure no file stays open.
  bool Open(const char* name, StreamInfo* info_out);

  // The same over `source`, which the caller owns and keeps alive until
  // Close; the stream reads its header from offset 0 and never closes it. A
  // source that cannot move to 0 is refused like an unreadable file.
  bool Open(ByteSource& source, StreamInfo* info_out);

  // Lets go of the source, closing the file if the stream opened one. May be
  // called any number of times.
  void Close();
  bool is_open() const { return source_ != nullptr; }

  // Writes up to `size` output bytes to `buffer` and returns how many: raw
  // streams deliver their stored bytes unchanged, compressed streams four
  // bytes (two samples) per stored byte, so `size % 4` bytes are never served;
  // a compressed stream that stands at the second sample of a byte first
  // serves that sample's two bytes (nothing for a size below 2). Reads run to
  // the physical end of the source. Returns fewer bytes than asked at the end
  // of the data, then 0; also 0 for a null buffer, which moves nothing.
  std::uint32_t Render(void* buffer, std::uint32_t size);

  // Moves to `sample` and returns the sample the stream stands at afterwards.
  // A raw stream moves its source there, past the end too (a render from
  // there brings nothing), or moves forward within the bytes it has read
  // ahead; a source that refuses the move leaves the stream where it stood. A compressed stream decodes
  // forward to its target from the nearest known state at or before it: the one it holds, or one it recorded
  // while decoding (the first data byte at least). Its results, positions and states are those of a decode
  // from the first data byte, and it stops short of the target at the end of the data or at a read that fails
  // on the way. An odd sample is the second of its stored byte: the stream decodes that byte and holds its
  // second sample for the next render.
  std::uint64_t SeekToSample(std::uint64_t sample);

  // The sample the next render begins with (a 16-bit raw stream rendered an
  // odd number of bytes stands inside a sample: its first one counts), or
  // kBeforeData; 0 while no source is held.
  std::uint64_t sample_position() const;

  StreamHeader header() const { return StreamHeader::Parse(header_); }
  const StreamInfo& info() const { return info_; }
  // The samples the header declares, in 64 bits (the description's length
  // wraps in 32).
  std::uint64_t declared_samples() const;
  // The data bytes the source holds after the header, or
  // ByteSource::kUnknownSize when it cannot tell (or no source is held).
  std::uint64_t data_bytes_present();
  // Whether the source's reads have failed since it last moved; see
  // ByteSource::read_failed.
  bool source_read_failed() const { return source_ != nullptr && source_->read_failed(); }
  const DecoderState& decoder() const { return decoder_; }
  const SeekTable& seek_table() const { return table_; }

 private:
  bool ReadHeader(StreamInfo* info_out);
  std::uint32_t RenderRaw(std::uint8_t* out, std::uint32_t size);
  std::uint32_t RenderCompressed(std::uint8_t* out, std::uint32_t stored_count);
  std::uint64_t SeekRaw(std::uint64_t sample);
  std::uint64_t SeekCompressed(std::uint64_t sample);
  // Decodes forward to stored position `target` from `current`, where the
  // stream stands.
  void MoveToStored(std::uint64_t current, std::uint64_t target);
  // Decodes the next stored byte and holds its second sample.
  void TakeSecondSample();
  // Runs the decoder over the next `stored_count` stored bytes, or up to the
  // end of the source, without producing samples.
  void SkipStored(std::uint64_t stored_count);
  // Moves the source to stored position `position` and takes up `state`,
  // the decoder state there. False, with nothing changed, when the source
  // refuses the move.
  bool ResumeAt(std::uint64_t position, const DecoderState& state);
  // Forgets the recorded states past the source's end.
  void DropStatesPastTheEnd();
  // How many of `wanted` stored bytes the decoder takes next from the
  // read-ahead: no more than it holds, and none past a position whose state
  // is due, so that the state is recorded exactly there.
  std::uint32_t NextChunk(std::uint64_t wanted) const;
  // Moves past `chunk` decoded or skipped bytes of the read-ahead.
  void Advance(std::uint32_t chunk);
  void RecordIfDue();

  std::uint32_t ReadFromSource(std::uint8_t* destination, std::uint32_t count);
  // Refills the empty read-ahead buffer with up to `count` bytes; returns how
  // many it now holds.
  std::uint32_t Refill(std::uint64_t count);
  std::uint32_t pending() const { return pending_end_ - pending_begin_; }
  void DropPending() { pending_begin_ = pending_end_ = 0; }
  // Stored bytes before the position. Unsigned on purpose: in a source
  // shorter than its header it is larger than any target.
  std::uint64_t stored_position() const { return source_offset_ - kHeaderSize - pending(); }

  // Null while no source is held.
  ByteSource* source_ = nullptr;
  // The file of Open(name). One whose open failed leaves the stream refusing
  // every later Open; a refused header closes the file, so that stream may
  // open again. Hosts never see the difference: the open entry makes a new
  // stream for every file and destroys one whose Open failed.
  FileSource file_;
  bool file_open_failed_ = false;
  // Where the reads and moves have left the source.
  std::uint64_t source_offset_ = 0;
  std::uint8_t header_[kHeaderSize] = {};
  StreamInfo info_ = {};
  DecoderState decoder_;
  // The stored position decoder_ belongs to (compressed streams): the source
  // offset minus kHeaderSize and pending(). After an open whose header read
  // came short it stands before the data, and nothing is recorded until a
  // seek resumes from a recorded state.
  std::uint64_t position_ = 0;
  bool recording_ = false;
  // The second sample of the byte before position_, still to be rendered.
  bool holds_second_sample_ = false;
  std::uint8_t second_sample_[2] = {};
  SeekTable table_;
  // buffer_[pending_begin_, pending_end_) has been read from the source but
  // not yet rendered.
  std::uint32_t pending_begin_ = 0;
  std::uint32_t pending_end_ = 0;
  std::uint8_t buffer_[kReadAheadSize];
};

}  // namespace opx
