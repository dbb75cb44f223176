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

/* The results the library returns. Later versions may add codes: a code a
 * caller does not know is a failure, and opx_strerror names every one. */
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
  OPX_ERROR_READ_FAILED = 7,
  /* Not a failure: a feed handle (below) has not been given the bytes that
   * what was asked for needs. Feed more, or end the input. */
  OPX_NEED_MORE_DATA = 8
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

/* ---- Streams that arrive: the feed handle ----------------------------
 *
 * A second kind of handle, for bytes that come over time (a pipe, a socket,
 * a download): the caller hands them over as they arrive with opx_feed and
 * reads out the frames they hold at once. The handle does no I/O.
 *
 * Results: OPX_NEED_MORE_DATA where the bytes fed so far do not hold what
 * was asked (the header's facts before its 28 bytes came; frames before
 * their bytes came). Once opx_feed_end says the input ended, a read that
 * serves nothing returns OPX_OK with 0 frames: the end of the data. A header
 * gets the same refusal as from opx_open_memory over the same bytes
 * (OPX_ERROR_NOT_A_STREAM, OPX_ERROR_RATE_TOO_LOW), from every call after.
 *
 * Memory: opx_feed_new allocates the handle once (a fixed block of about
 * 80 KiB, whatever the stream's length); nothing else allocates. The handle
 * copies what it takes, so the caller's bytes may go as soon as opx_feed
 * returns.
 *
 * Threads: as for opx_stream, one thread at a time per handle. */

typedef struct opx_feed_stream opx_feed_stream;

/* Where decoding can start again after the caller moved its source. Taken
 * with opx_feed_get_state while reading; `offset` is the file offset of the
 * next byte to feed, `sample` the first frame decoded from there; `step`
 * and `accumulator` are the 4-bit decoder's state before that byte. */
typedef struct opx_feed_state {
  uint64_t offset;
  uint64_t sample;
  int32_t step;
  int32_t accumulator;
  uint32_t reserved[4];
} opx_feed_state;

/* Makes a handle waiting for the file's first byte. OPX_ERROR_OUT_OF_MEMORY
 * or OPX_ERROR_INVALID_ARGUMENT (null `feed_out`), null written there. */
OPX_API opx_error opx_feed_new(opx_feed_stream** feed_out);

/* Frees the handle. A null `feed` does nothing. */
OPX_API void opx_feed_free(opx_feed_stream* feed);

/* Takes up to `size` bytes at `data`, the next of the file, and writes how
 * many it took to `*accepted`. It holds one block of undecoded bytes: when
 * that is full it takes fewer, and the rest is fed again after frames have
 * been read out. OPX_ERROR_INVALID_ARGUMENT for a null `feed` or
 * `accepted`, or a null `data` with `size` above 0, and after opx_feed_end
 * (until a restart); the header's refusal once it was refused. */
OPX_API opx_error opx_feed(opx_feed_stream* feed, const void* data, size_t size, size_t* accepted);

/* The room where the next bytes of the file go, for a caller that reads
 * its source straight into the handle and so saves opx_feed's copy: writes
 * its address to `*space` and its size to `*room` (0 while the block is
 * full: read frames out first). The room is valid until the next call on
 * the handle; opx_feed_commit then takes the bytes written there. Errors as
 * opx_feed's. */
OPX_API opx_error opx_feed_space(opx_feed_stream* feed, void** space, size_t* room);

/* Takes the first `count` bytes of the room opx_feed_space gave as fed
 * (at most its size). */
OPX_API opx_error opx_feed_commit(opx_feed_stream* feed, size_t count);

/* Says that no more bytes come (until a restart): a header cut short is
 * judged with its missing bytes as zero, as a short file is, and the last
 * frames become readable. */
OPX_API opx_error opx_feed_end(opx_feed_stream* feed);

/* The stream's facts, as opx_get_info gives them, once the header came.
 * present_bytes and present_samples are OPX_UNKNOWN until the input ended,
 * then what was fed. OPX_NEED_MORE_DATA before the header came. */
OPX_API opx_error opx_feed_get_info(const opx_feed_stream* feed, opx_info* info_out);

/* Reads up to `max_frames` frames as opx_read_s16 does, from the bytes fed:
 * OPX_OK with a count above 0, or with 0 at the end of the data (or for
 * `max_frames` 0); OPX_NEED_MORE_DATA with 0 when no whole frame is in and
 * more may come. */
OPX_API opx_error opx_feed_read_s16(opx_feed_stream* feed, int16_t* frames, size_t max_frames,
                                    size_t* frames_read);

/* Reads up to `size` bytes as opx_read_bytes renders them (whole samples
 * only), with the results of opx_feed_read_s16; the two may be mixed. */
OPX_API opx_error opx_feed_read_rendered(opx_feed_stream* feed, void* buffer, size_t size,
                                         size_t* bytes_read);

/* The frame the next read starts with; 0 for a null `feed`. */
OPX_API uint64_t opx_feed_tell(const opx_feed_stream* feed);

/* Writes where the bytes not yet decoded begin, with the decoder's state
 * there, for a later opx_feed_restart. A caller that keeps some of these
 * on the way (every few seconds, say) can restart a 4-bit stream exactly
 * near any frame. OPX_NEED_MORE_DATA before the header came. */
OPX_API opx_error opx_feed_get_state(const opx_feed_stream* feed, opx_feed_state* state_out);

/* Drops the bytes held and starts again where the caller moved its source:
 * at `offset` 0, the whole file again, header included; at a data offset,
 * the data continues from there, with the header already read. A raw
 * stream restarts at any whole sample (a null `state`). A 4-bit stream
 * restarts at its first data byte (offset 28, a null `state`) or from a
 * `state` opx_feed_get_state wrote, at its offset. The frame read next is
 * the one a read from the start delivers there (see opx_feed_tell).
 * OPX_ERROR_INVALID_ARGUMENT for any other offset or state (nothing changes
 * then); OPX_NEED_MORE_DATA for a data offset before the header came. */
OPX_API opx_error opx_feed_restart(opx_feed_stream* feed, uint64_t offset, const opx_feed_state* state);

#ifdef __cplusplus
}
#endif

#endif /* OPXDEC_OPXDEC_H */
