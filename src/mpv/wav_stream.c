#include "wav_stream.h"

#include <string.h>

static void PutU16(uint8_t* at, uint32_t value) {
  at[0] = (uint8_t)value;
  at[1] = (uint8_t)(value >> 8);
}

static void PutU32(uint8_t* at, uint32_t value) {
  PutU16(at, value & 0xFFFFu);
  PutU16(at + 2, value >> 16);
}

static void WriteHeader(uint8_t* header, uint32_t rate, uint32_t data_bytes) {
  memcpy(header, "RIFF", 4);
  PutU32(header + 4, 36 + data_bytes);
  memcpy(header + 8, "WAVEfmt ", 8);
  PutU32(header + 16, 16);
  PutU16(header + 20, 1); /* integer PCM */
  PutU16(header + 22, 1);
  PutU32(header + 24, rate);
  PutU32(header + 28, rate * 2);
  PutU16(header + 32, 2);
  PutU16(header + 34, 16);
  memcpy(header + 36, "data", 4);
  PutU32(header + 40, data_bytes);
}

opx_error opx_wav_open(WavStream* wav, const char* path) {
  memset(wav, 0, sizeof *wav);
  opx_error result = opx_open_file(path, &wav->stream);
  opx_info info;
  if (result == OPX_OK) result = opx_get_info(wav->stream, &info);
  if (result != OPX_OK) {
    opx_close(wav->stream);
    wav->stream = NULL;
    return result;
  }
  /* A WAV's sizes are 32-bit: a longer stream is served up to that limit. */
  const uint64_t most = (UINT32_MAX - 36) / 2;
  wav->samples = info.present_samples < most ? info.present_samples : most;
  WriteHeader(wav->header, info.sample_rate, (uint32_t)(wav->samples * 2));
  return OPX_OK;
}

void opx_wav_close(WavStream* wav) {
  opx_close(wav->stream);
  wav->stream = NULL;
}

uint64_t opx_wav_size(const WavStream* wav) { return kWavHeaderBytes + wav->samples * 2; }

/* The samples from frame `first` into `buffer` (native order is the WAV's
 * on the little-endian machines this is built for). */
static int64_t ReadFrames(WavStream* wav, uint64_t first, int16_t* buffer, size_t count) {
  if (opx_tell(wav->stream) != first && opx_seek(wav->stream, first, NULL) != OPX_OK) return -1;
  size_t got = 0;
  if (opx_read_s16(wav->stream, buffer, count, &got) != OPX_OK) return -1;
  return (int64_t)got;
}

int64_t opx_wav_read(WavStream* wav, uint8_t* buffer, uint64_t count) {
  const uint64_t size = opx_wav_size(wav);
  if (wav->position >= size || count == 0) return 0;
  if (count > size - wav->position) count = size - wav->position;
  if (wav->position < kWavHeaderBytes) {
    const uint64_t part = count < kWavHeaderBytes - wav->position ? count : kWavHeaderBytes - wav->position;
    memcpy(buffer, wav->header + wav->position, (size_t)part);
    wav->position += part;
    return (int64_t)part;
  }
  const uint64_t data_offset = wav->position - kWavHeaderBytes;
  if (data_offset % 2 != 0) {
    /* The second byte of a sample, after a seek to an odd offset. */
    int16_t sample;
    const int64_t got = ReadFrames(wav, data_offset / 2, &sample, 1);
    if (got <= 0) return got;
    uint8_t bytes[2];
    memcpy(bytes, &sample, 2);
    buffer[0] = bytes[1];
    wav->position += 1;
    return 1;
  }
  /* Whole samples, through a buffer of frames since the caller's may be unaligned. */
  enum { kChunkFrames = 4096 };
  int16_t chunk[kChunkFrames];
  size_t frames = (size_t)(count / 2 < kChunkFrames ? count / 2 : kChunkFrames);
  if (frames == 0) {
    /* One byte asked for: the first byte of a sample. */
    const int64_t got = ReadFrames(wav, data_offset / 2, chunk, 1);
    if (got <= 0) return got;
    memcpy(buffer, chunk, 1);
    wav->position += 1;
    return 1;
  }
  const int64_t got = ReadFrames(wav, data_offset / 2, chunk, frames);
  if (got <= 0) return got;
  memcpy(buffer, chunk, (size_t)got * 2);
  wav->position += (uint64_t)got * 2;
  return got * 2;
}
