// One open stream file: its header, its description, its position and, for a
// compressed stream, the decoder state that belongs to that position and the
// states recorded on the way to it.
#pragma once

#include <cstdint>

#include "codec/decoder.h"
#include "stream/seek_table.h"
#include "stream/stream_header.h"
#include "stream/stream_info.h"

namespace opx {

class PcmStream {
 public:
  // Bytes read ahead from the file. Renders are served from this buffer and a
  // seek reads through it in chunks of this size, so neither allocates and a
  // seek's memory does not grow with its distance.
  static constexpr std::uint32_t kReadAheadSize = 64 * 1024;

  // The platform's file handle, a pointer on every system. Kept opaque here so
  // that the file calls and their names stay in the stream's source files.
  using FileHandle = void*;

  // `first_record_distance` sets the seek table's first distance in stored
  // bytes; tests make it small, to fill the table on short files, and
  // SeekTable::kNoRecords keeps no states at all.
  explicit PcmStream(std::uint32_t first_record_distance = SeekTable::kFirstDistance)
      : table_(first_record_distance) {}
  ~PcmStream() { Close(); }
  PcmStream(const PcmStream&) = delete;
  PcmStream& operator=(const PcmStream&) = delete;

  // Opens `name` (narrow, passed to the platform unchanged), reads and checks
  // its header and fills `*info_out`. False when the stream already holds a
  // file or once failed to open one, for a null argument, a missing or
  // unreadable file, a bad magic, or a rate below kMinSampleRate; `*info_out`
  // is written only on success, and after a failure no file stays open.
  bool Open(const char* name, StreamInfo* info_out);

  // Closes the file if one is held. May be called any number of times.
  void Close();

  // Writes up to `size` output bytes to `buffer` and returns how many: raw
  // streams deliver their stored bytes unchanged, compressed streams four
  // bytes (two samples) per stored byte, so `size % 4` bytes are never served.
  // Reads run to the physical end of the file. Returns fewer bytes than asked
  // at the end of the data, then 0; also 0 for a null buffer, which moves
  // nothing.
  std::uint32_t Render(void* buffer, std::uint32_t size);

  // Moves the stream to `position_ms` and returns the time of the new
  // position. A compressed stream decodes forward to its target from the
  // nearest known state at or before it: the one it holds, or one it
  // recorded while decoding (the file's first data byte at least). Results,
  // positions and states are those of a decode from the first data byte. An
  // odd target sample falls back to the first sample of its byte. A target
  // past the end is reported as reached; the next Render then returns 0.
  std::uint32_t SetPosition(std::uint32_t position_ms);

  StreamHeader header() const { return StreamHeader::Parse(header_); }
  const StreamInfo& info() const { return info_; }
  const DecoderState& decoder() const { return decoder_; }
  const SeekTable& seek_table() const { return table_; }

 private:
  std::uint32_t RenderRaw(std::uint8_t* out, std::uint32_t size);
  std::uint32_t RenderCompressed(std::uint8_t* out, std::uint32_t stored_count);
  std::uint32_t SetRawPosition(std::uint32_t position_ms);
  std::uint32_t SetCompressedPosition(std::uint32_t position_ms);
  // Runs the decoder over the next `stored_count` stored bytes, or up to the
  // end of the file, without producing samples.
  void SkipStored(std::uint32_t stored_count);
  // Takes up `state`, the decoder state at stored position `position`, and
  // moves the file pointer there.
  void ResumeAt(std::uint32_t position, const DecoderState& state);
  // Natively, forgets the recorded states past the file's end.
  void DropStatesPastTheEnd();
  // How many of `wanted` stored bytes the decoder takes next from the
  // read-ahead: no more than it holds, and none past a position whose state
  // is due, so that the state is recorded exactly there.
  std::uint32_t NextChunk(std::uint32_t wanted) const;
  // Moves past `chunk` decoded or skipped bytes of the read-ahead.
  void Advance(std::uint32_t chunk);
  void RecordIfDue();

  std::uint32_t ReadFromFile(std::uint8_t* destination, std::uint32_t count);
  // Refills the empty read-ahead buffer with up to `count` bytes; returns how
  // many it now holds.
  std::uint32_t Refill(std::uint32_t count);
  std::uint32_t pending() const { return pending_end_ - pending_begin_; }
  void DropPending() { pending_begin_ = pending_end_ = 0; }
  bool HoldsFile() const;

  // Null while no file is held. A failed file open leaves the platform's
  // invalid handle here as it came, and a stream holding it refuses every
  // later Open; a refused header closes the file and leaves null, so that
  // stream may open again. Hosts never see the difference: the open entry
  // makes a new stream for every file and destroys one whose Open failed.
  FileHandle file_ = nullptr;
  std::uint8_t header_[kHeaderSize] = {};
  StreamInfo info_ = {};
  DecoderState decoder_;
  // The stored position decoder_ belongs to: the file position minus
  // kHeaderSize and pending(). After an open whose header read came short it
  // stands before the data, and nothing is recorded until a seek resumes
  // from a recorded state.
  std::uint32_t position_ = 0;
  bool recording_ = false;
  SeekTable table_;
  // buffer_[pending_begin_, pending_end_) has been read from the file but not
  // yet rendered: the stream's position is the file position minus pending().
  std::uint32_t pending_begin_ = 0;
  std::uint32_t pending_end_ = 0;
  std::uint8_t buffer_[kReadAheadSize];
};

}  // namespace opx
