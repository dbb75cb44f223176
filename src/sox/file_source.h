/* A SoX input file as a byte source for libopxdec. */
#ifndef OPX_SOX_FILE_SOURCE_H
#define OPX_SOX_FILE_SOURCE_H

#include <stdbool.h>
#include <stdio.h>

#include "opxdec/opxdec.h"

/* The calls that read `file` (the FILE* SoX opened, handed as `user`).
 * Without `seekable` the table has no seek, so the library reads a pipe
 * forward only instead of trying to move it. */
const opx_callbacks* opx_sox_file_callbacks(bool seekable);

#endif
