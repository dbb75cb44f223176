/* The public header compiled as C99 (-Wall -Werror -pedantic), and the
 * library driven from C: a compressed stream in memory opened, described,
 * read, sought and closed, and a source whose reads fail. Built against the
 * shared and against the static library. Exits non-zero, naming the check,
 * on a failure. */
#include <opxdec/opxdec.h>
#include <stdio.h>
#include <string.h>

/* The layout is the same for every compiler and platform. */
typedef char info_is_88_bytes[sizeof(opx_info) == 88 ? 1 : -1];

#define CHECK(condition)                                    \
  do {                                                      \
    if (!(condition)) {                                     \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      return 1;                                             \
    }                                                       \
  } while (0)

/* Serves the header of a 16-bit stream, then fails. */
static size_t ReadThenFail(void* user, void* buffer, size_t count) {
  int* reads = (int*)user;
  unsigned char* out = (unsigned char*)buffer;
  if (++*reads > 1) return OPX_READ_FAILED;
  memset(out, 0, count);
  memcpy(out, "MCPO", 4);
  out[9] = 0x01;
  return count < 28 ? count : 28;
}

int main(void) {
  unsigned char file[28 + 500];
  opx_stream* stream = NULL;
  opx_info info;
  int16_t frames[1000];
  int16_t again[10];
  size_t got = 0;
  uint64_t reached = 0;
  size_t i;

  memset(file, 0, sizeof file);
  memcpy(file, "MCPO", 4);
  file[4] = 500 & 0xFF; /* 500 data bytes, compressed, at 22050 */
  file[5] = 500 >> 8;
  file[9] = 0x42;
  file[10] = 22050 & 0xFF;
  file[11] = 22050 >> 8;
  for (i = 28; i < sizeof file; ++i) file[i] = (unsigned char)(i * 37);

  CHECK(opx_version() == OPX_VERSION);
  CHECK(strcmp(opx_strerror(OPX_ERROR_NOT_A_STREAM), opx_strerror(OPX_OK)) != 0);
  CHECK(opx_open_memory(file, 3, &stream) == OPX_ERROR_NOT_A_STREAM && stream == NULL);

  CHECK(opx_open_memory(file, sizeof file, &stream) == OPX_OK && stream != NULL);
  CHECK(opx_get_info(stream, &info) == OPX_OK);
  CHECK(info.sample_rate == 22050 && info.channels == 1 && info.encoding == OPX_ENCODING_ADPCM4);
  CHECK(info.bits_per_sample == 16 && info.stored_bits == 4 && info.length_ms == 1000 / 22);
  CHECK(info.declared_samples == 1000 && info.present_samples == 1000);

  CHECK(opx_read_s16(stream, frames, 1000, &got) == OPX_OK && got == 1000);
  CHECK(opx_read_s16(stream, again, 10, &got) == OPX_OK && got == 0);
  CHECK(opx_seek(stream, 333, &reached) == OPX_OK && reached == 333 && opx_tell(stream) == 333);
  CHECK(opx_read_s16(stream, again, 10, &got) == OPX_OK && got == 10);
  CHECK(memcmp(again, frames + 333, sizeof again) == 0);
  CHECK(opx_read_rendered(stream, again, sizeof again, &got) == OPX_OK && got == sizeof again);
  CHECK(memcmp(again, frames + 343, sizeof again) == 0);
  opx_close(stream);

  {
    int reads = 0;
    const opx_callbacks failing = {ReadThenFail, NULL, NULL};
    CHECK(strcmp(opx_strerror(OPX_ERROR_READ_FAILED), opx_strerror(99)) != 0);
    CHECK(opx_open_callbacks(&failing, &reads, &stream) == OPX_OK);
    CHECK(opx_read_s16(stream, frames, 10, &got) == OPX_ERROR_READ_FAILED && got == 0);
    opx_close(stream);
  }
  return 0;
}
