/* A stream file served as the bytes of a 16-bit mono WAV file, read at any
 * offset: the header, then the decoded samples. */
#ifndef OPX_MPV_WAV_STREAM_H
#define OPX_MPV_WAV_STREAM_H

#include <opxdec/opxdec.h>
#include <stdint.h>

enum { kWavHeaderBytes = 44 };

typedef struct WavStream {
  opx_stream* stream;
  uint64_t samples;  /* the frames the WAV holds */
  uint64_t position; /* the next byte of the WAV to read */
  uint8_t header[kWavHeaderBytes];
} WavStream;

/* Opens the stream file at `path` and fills `wav`; OPX_OK or the reason. */
opx_error opx_wav_open(WavStream* wav, const char* path);
void opx_wav_close(WavStream* wav);

/* The WAV's size in bytes. */
uint64_t opx_wav_size(const WavStream* wav);

/* Copies up to `count` bytes from the current position; the count, 0 at the
 * end, or -1 when the stream cannot be read. */
int64_t opx_wav_read(WavStream* wav, uint8_t* buffer, uint64_t count);

#endif
