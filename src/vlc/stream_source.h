/* A stream file read through VLC's own byte stream, so that whatever VLC can
 * open (files, network, archives) plays. */
#ifndef OPX_VLC_STREAM_SOURCE_H
#define OPX_VLC_STREAM_SOURCE_H

#include <opxdec/opxdec.h>
#include <stdbool.h>

struct stream_t;

/* Whether the first bytes the source holds open as a stream file: a peek
 * only, so a refused source stands where it stood for the next demuxer. */
bool opx_vlc_probe(struct stream_t* source);

/* Opens the stream over `source`, which stands at its first byte. A source
 * that cannot seek is read from start to end. */
opx_error opx_vlc_open(struct stream_t* source, opx_stream** stream_out);

#endif
