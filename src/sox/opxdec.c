/* The SoX format module libsox_fmt_opxdec.so: reads stream files through
 * libopxdec as 16-bit mono samples, with exact seeking. Read only. */
#include "opxdec/opxdec.h"

#include <inttypes.h>
#include <limits.h>
#include <sox.h>
#include <stdio.h>
#include <string.h>

#include "file_source.h"

/* Enough frames per library call that a call costs nothing beside the
 * decoding; SoX asks for about 8192 samples at a time. */
enum { kChunkFrames = 8192 };

typedef struct reader {
  opx_stream* stream;
  int16_t chunk[kChunkFrames];
} reader;

/* SoX prints the text after the file's name ("can't open input file
 * `NAME': TEXT"), so it says only what went wrong. */
static void set_failure(sox_format_t* ft, int sox_code, opx_error error) {
  ft->sox_errno = sox_code;
  snprintf(ft->sox_errstr, sizeof ft->sox_errstr, "%s", opx_strerror((int)error));
}

static int failure_code_for(opx_error error) {
  switch (error) {
    case OPX_ERROR_NOT_A_STREAM:
    case OPX_ERROR_RATE_TOO_LOW:
      return SOX_EHDR;
    case OPX_ERROR_OUT_OF_MEMORY:
      return SOX_ENOMEM;
    default:
      return SOX_EOF;
  }
}

static void describe_encoding(sox_format_t* ft, const opx_info* info) {
  switch (info->encoding) {
    case OPX_ENCODING_PCM_U8:
      ft->encoding.encoding = SOX_ENCODING_UNSIGNED;
      ft->encoding.bits_per_sample = 8;
      break;
    case OPX_ENCODING_PCM_S16:
      ft->encoding.encoding = SOX_ENCODING_SIGN2;
      ft->encoding.bits_per_sample = 16;
      break;
    default:
      /* SoX has no name for these 4-bit delta codes; "n/a" beats naming
       * another codec. */
      ft->encoding.encoding = SOX_ENCODING_UNKNOWN;
      ft->encoding.bits_per_sample = info->stored_bits;
      break;
  }
}

static int start_read(sox_format_t* ft) {
  reader* self = (reader*)ft->priv;
  opx_error error =
      opx_open_callbacks(opx_sox_file_callbacks(ft->seekable != sox_false), ft->fp, &self->stream);
  if (error != OPX_OK) {
    set_failure(ft, failure_code_for(error), error);
    return SOX_EOF;
  }
  opx_info info;
  error = opx_get_info(self->stream, &info);
  if (error != OPX_OK) {
    set_failure(ft, SOX_EOF, error);
    opx_close(self->stream);
    self->stream = NULL;
    return SOX_EOF;
  }
  ft->signal.rate = info.sample_rate;
  ft->signal.channels = 1;
  ft->signal.precision = 16;
  /* What is there, not what the header claims: SoX trims and fades from the
   * end by this count. A pipe's length is unknown until it ends. */
  if (info.present_samples != OPX_UNKNOWN) {
    ft->signal.length = info.present_samples;
    if (info.present_samples < info.declared_samples)
      lsx_warn("`%s' is cut short: its header declares %" PRIu64 " samples, the file holds %" PRIu64
               "; playing those",
               ft->filename, info.declared_samples, info.present_samples);
  } else {
    ft->signal.length = SOX_UNSPEC;
  }
  describe_encoding(ft, &info);
  return SOX_SUCCESS;
}

static size_t read_samples(sox_format_t* ft, sox_sample_t* samples, size_t count) {
  reader* self = (reader*)ft->priv;
  size_t done = 0;
  while (done < count) {
    size_t want = count - done < kChunkFrames ? count - done : kChunkFrames;
    size_t got = 0;
    opx_error error = opx_read_s16(self->stream, self->chunk, want, &got);
    if (error != OPX_OK) {
      set_failure(ft, SOX_EOF, error);
      break;
    }
    /* SoX's samples are 32-bit: the 16 bits go to the top (a product, as a
     * shift of a negative value is undefined in C). */
    for (size_t i = 0; i < got; ++i) samples[done + i] = (sox_sample_t)self->chunk[i] * 65536;
    done += got;
    if (got < want) break;
  }
  return done;
}

static int seek_to(sox_format_t* ft, uint64_t sample) {
  reader* self = (reader*)ft->priv;
  opx_error error = opx_seek(self->stream, sample, NULL);
  if (error != OPX_OK) {
    set_failure(ft, SOX_EOF, error);
    return SOX_EOF;
  }
  return SOX_SUCCESS;
}

static int stop_read(sox_format_t* ft) {
  reader* self = (reader*)ft->priv;
  opx_close(self->stream);
  self->stream = NULL;
  return SOX_SUCCESS;
}

/* SoX finds the module by its file name and looks up lsx_<name>_format_fn. */
__attribute__((visibility("default"))) sox_format_handler_t const* lsx_opxdec_format_fn(void);

sox_format_handler_t const* lsx_opxdec_format_fn(void) {
  static char const* const kNames[] = {"opx", "opd", "opg", "opxdec", NULL};
  static sox_format_handler_t const kHandler = {
      SOX_LIB_VERSION_CODE,
      "Ombrin PCM stream files (raw 8/16-bit or 4-bit adaptive delta, mono); read only",
      kNames,
      0,
      start_read,
      read_samples,
      stop_read,
      NULL,
      NULL,
      NULL,
      seek_to,
      NULL,
      NULL,
      sizeof(reader),
  };
  return &kHandler;
}
