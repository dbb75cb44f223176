/* libopxdec: reads Ombrin PCM stream files (.opd, .opg, .opx) as signed
 * 16-bit mono frames, or as the bytes the player module renders.
 *
 * C99, usable from C and C++. Every function is safe to call with any
 * arguments: bad input gives an error code, never a crash, an abort or an
 * exception.
 *
 * Threads: a handle is used by one thread at a time (calls on one handle
 * must not overlap); different handles may be used on different threads at
 * the same time, since they share nothing. The library keeps no global
 * mutable state, so opx_version, opx_version_string and opx_strerror may be
 * called from any thread at any time.
 *
 * Memory: opening allocates the handle once; reads, seeks and tells
 * allocate nothing. */
#ifndef OPXDEC_OPXDEC_H
#define OPXDEC_OPXDEC_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
#endif

/* The version this header belongs to, OPX_VERSION_MAJOR, _MINOR and _PATCH,
 * written by the library's build. Programs compare opx_version() at run time
 * with OPX_VERSION, built from these, to learn which library they got. */
#include "opxdec/opxdec_version.h"
#define OPX_MAKE_VERSION(major, minor, patch) \
  ((((uint32_t)(major)) << 16) | (((uint32_t)(minor)) << 8) | ((uint32_t)(patch)))
#define OPX_VERSION OPX_MAKE_VERSION(OPX_VERSION_MAJOR, OPX_VERSION_MINOR, OPX_VERSION_PATCH)

/* A program linking the static library defines OPX_STATIC (its CMake
 * target, opxdec::opxdec_static, does). */
#if defined(_WIN32)
#if defined(OPX_BUILDING_LIBRARY)
#define OPX_API __declspec(dllexport)
#elif defined(OPX_STATIC)
#define OPX_API
#else
#define OPX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define OPX_API __attribute__((visibility("default")))
#else
#define OPX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One open stream. Made by an opx_open_* call, ended by opx_close. */
typedef struct opx_stream opx_stream;

/* The results the library returns. Later versions may add codes: treat any
 * code but OPX_OK as a failure, and opx_strerror names every one. */
typedef enum opx_error {
  OPX_OK = 0,
  /* A null pointer where one is required, or a callback table without read. */
  OPX_ERROR_INVALID_ARGUMENT = 1,
  /* The file does not exist, cannot be read, or its name cannot be converted
   * for the system. */
  OPX_ERROR_CANNOT_OPEN = 2,
  /* The first four bytes are not "MCPO": not a stream file. */
  OPX_ERROR_NOT_A_STREAM = 3,
  /* The header declares a rate below 1000 samples per second. */
  OPX_ERROR_RATE_TOO_LOW = 4,
  /* The handle could not be allocated. */
  OPX_ERROR_OUT_OF_MEMORY = 5,
  /* The source could not move to a position a seek needed. */
  OPX_ERROR_SEEK_FAILED = 6,
  /* Reading the source failed (not the end of its data): a file's read, or
   * a callback that returned OPX_READ_FAILED. */
  OPX_ERROR_READ_FAILED = 7
} opx_error;

/* How the samples are stored in the file. */
typedef enum opx_encoding {
  OPX_ENCODING_PCM_U8 = 1,  /* raw 8-bit unsigned, one byte a sample */
  OPX_ENCODING_PCM_S16 = 2, /* raw 16-bit signed little-endian */
  OPX_ENCODING_ADPCM4 = 3   /* 4-bit adaptive delta codes, two a byte */
} opx_encoding;

/* A byte or sample count the library cannot tell (a callback source without
 * a size). */
#define OPX_UNKNOWN UINT64_MAX

/* What a stream is. A fixed layout of 88 bytes on every platform; the
 * reserved words are zero and may carry facts in later versions. */
typedef struct opx_info {
  uint32_t sample_rate;     /* samples per second, 1000 to 65535 */
  uint32_t channels;        /* always 1 */
  uint32_t encoding;        /* an opx_encoding */
  uint32_t bits_per_sample; /* of what opx_read_rendered serves: 8 for PCM_U8, else 16 */
  uint32_t stored_bits;     /* of one stored sample: 8, 16 or 4 */
  /* The length in milliseconds that the player module reports: the declared
   * samples divided by (sample_rate / 1000), in 32-bit arithmetic as the
   * module does it (for ADPCM4 the doubling of the declared bytes wraps). */
  uint32_t length_ms;
  uint64_t declared_samples; /* what the header's data size amounts to */
  uint64_t declared_bytes;   /* the header's data size */
  /* The data bytes after the header in the source, or OPX_UNKNOWN. Reading
   * runs to the end of the source, not to the declared size. */
  uint64_t present_bytes;
  uint64_t present_samples; /* the frames a read from the start delivers, or OPX_UNKNOWN */
  uint32_t reserved[8];
} opx_info;

/* What a read callback returns when its source fails. */
#define OPX_READ_FAILED ((size_t)-1)

/* A caller's source of bytes, for opx_open_callbacks. The table is copied;
 * `user` is handed to every call unchanged. */
typedef struct opx_callbacks {
  /* Copies up to `count` bytes at the current offset into `buffer`, moves
   * past them and returns how many, fewer only at the end of the data; or
   * returns OPX_READ_FAILED when the source fails. A failure ends reading
   * until a seek succeeds (the stream's reads return OPX_ERROR_READ_FAILED);
   * a short count is the end of the data. Required. */
  size_t (*read)(void* user, void* buffer, size_t count);
  /* Moves to the absolute `offset` and returns 0, or non-zero when it
   * cannot. May be null: the stream then reads from start to end only, and
   * a seek backwards fails with OPX_ERROR_SEEK_FAILED. */
  int (*seek)(void* user, uint64_t offset);
  /* The source's size in bytes, or OPX_UNKNOWN. May be null: unknown. */
  uint64_t (*size)(void* user);
} opx_callbacks;

/* The library's run-time version, in the form of OPX_VERSION, and as text
 * "MAJOR.MINOR.PATCH". */
OPX_API uint32_t opx_version(void);
OPX_API const char* opx_version_string(void);

/* A short English text for `error`, never null; "unknown error" for a value
 * this version does not know. The text is constant and lives as long as the
 * library. */
OPX_API const char* opx_strerror(int error);

/* Each open writes the new handle to `*stream_out` and returns OPX_OK, or
 * returns an error and writes null there (when `stream_out` is not null).
 * A stream file with a whole header but fewer data bytes than it declares,
 * or none, opens and plays what is there, as the player module does; so
 * does a file of 4 to 27 bytes that begins with "MCPO", its missing header
 * bytes read as zero. */

/* Opens the file named by the UTF-8 `path`, which must be a regular file (a
 * folder, a pipe or a device gives OPX_ERROR_CANNOT_OPEN, without waiting).
 * The file stays open until opx_close. A read that fails while opening gives
 * OPX_ERROR_CANNOT_OPEN too. */
OPX_API opx_error opx_open_file(const char* path, opx_stream** stream_out);

#if defined(_WIN32)
/* Opens the file named by the UTF-16 `path`. */
OPX_API opx_error opx_open_file_w(const wchar_t* path, opx_stream** stream_out);
#endif

/* Reads from the `size` bytes at `data`, which the caller keeps unchanged
 * until opx_close. `data` may be null only when `size` is 0 (which gives
 * OPX_ERROR_NOT_A_STREAM). */
OPX_API opx_error opx_open_memory(const void* data, size_t size, opx_stream** stream_out);

/* Reads through the caller's `callbacks` (copied) with `user`. The source
 * stands at offset 0 when this is called; the header is read once, so a
 * source without seek is refused for the reason its header gives. */
OPX_API opx_error opx_open_callbacks(const opx_callbacks* callbacks, void* user, opx_stream** stream_out);

/* Ends the stream and frees the handle. A null `stream` does nothing. */
OPX_API void opx_close(opx_stream* stream);

/* Writes the stream's facts to `*info_out`. OPX_ERROR_INVALID_ARGUMENT for
 * a null argument. */
OPX_API opx_error opx_get_info(const opx_stream* stream, opx_info* info_out);

/* Reads up to `max_frames` frames as signed 16-bit samples in the machine's
 * byte order, for every encoding (8-bit values b widened as (b - 128) << 8),
 * writes the count to `*frames_read` and returns OPX_OK. At the end of the
 * data the count is short, then 0. A read that meets a failing source
 * returns OPX_ERROR_READ_FAILED with the frames served before the failure
 * counted, and so does every read after it until a seek succeeds. A read
 * that serves nothing moves nothing. OPX_ERROR_INVALID_ARGUMENT for a null
 * `stream` or `frames_read`, or a null `frames` with `max_frames` above 0;
 * the position is then unchanged and `*frames_read` (when given) is 0. */
OPX_API opx_error opx_read_s16(opx_stream* stream, int16_t* frames, size_t max_frames, size_t* frames_read);

/* Reads up to `size` bytes as the player module renders them: a raw stream's
 * stored bytes unchanged, an ADPCM4 stream's samples decoded to signed
 * 16-bit little-endian. Only whole samples are served (size rounded down to
 * a multiple of bits_per_sample / 8), but for the lone last byte of 16-bit
 * data that ends inside a sample, which the module renders too; so this and
 * opx_read_s16 may be mixed freely on one stream. Counts and errors as
 * opx_read_s16. */
OPX_API opx_error opx_read_rendered(opx_stream* stream, void* buffer, size_t size, size_t* bytes_read);

/* The former name of opx_read_rendered, which it calls. */
OPX_API opx_error opx_read_bytes(opx_stream* stream, void* buffer, size_t size, size_t* bytes_read);

/* Moves to the frame `sample` (0 is the first) and writes the frame the
 * stream then stands at to `*reached` (when not null): `sample` itself, or
 * the end of the present data for a target past it. (From a callback source
 * without a size, a raw stream stands at `sample` even past the end, where
 * reads bring nothing, and an ADPCM4 stream at the end.) Exact for every
 * encoding: the frames read next are those a read from the start delivers
 * from there. ADPCM4 streams decode forward from the nearest decoder state
 * recorded at or before the target. OPX_ERROR_SEEK_FAILED when the source
 * cannot move (the position is then unknown: seek again, to 0 for instance,
 * before reading on), as when a read it needed failed; a seek that
 * succeeds ends an earlier read failure. OPX_ERROR_INVALID_ARGUMENT for a
 * null `stream`. */
OPX_API opx_error opx_seek(opx_stream* stream, uint64_t sample, uint64_t* reached);

/* The frame the next read starts at; 0 for a null `stream`. */
OPX_API uint64_t opx_tell(const opx_stream* stream);

#ifdef __cplusplus
}
#endif

#endif /* OPXDEC_OPXDEC_H */
