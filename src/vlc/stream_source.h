/* A stream file read through VLC's own byte stream, so that whatever VLC can
 * open (files, network, archives) plays. */
#ifndef OPX_VLC_STREAM_SOURCE_H
#define OPX_VLC_STREAM_SOURCE_H

#include <opxdec/opxdec.h>
#include <stdbool.h>

struct stream_t;

/* What the first bytes of the source are, from a peek only, so that a
 * source that is not ours stands where it stood for the next demuxer:
 * false when they do not begin with the stream magic; otherwise true, with
 * `*verdict` OPX_OK for a stream that opens, or the reason the library
 * refuses it (a rate below 1000, for instance). */
bool opx_vlc_probe(struct stream_t* source, opx_error* verdict);

/* Opens the stream over `source`, which stands at its first byte. A source
 * that cannot seek is read from start to end. */
opx_error opx_vlc_open(struct stream_t* source, opx_stream** stream_out);

#endif
