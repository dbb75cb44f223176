"""Reads Ombrin PCM stream files (.opd, .opg, .opx) into numpy arrays
through libopxdec, with python3-soundfile's calls and names:
read(), blocks(), info() and StreamFile.

The library is found by its soname, libopxdec.so.0, or at the path in the
environment variable OPXDEC_LIBRARY.
"""

from ._functions import StreamInfo, blocks, info, read
from ._library import (CannotOpenError, NotAStreamError, OpxError, RateTooLowError, ReadError, SeekError)
from ._stream_file import SEEK_CUR, SEEK_END, SEEK_SET, StreamFile

__version__ = "2.60"

__all__ = [
    "read", "blocks", "info", "StreamFile", "StreamInfo", "SEEK_SET", "SEEK_CUR", "SEEK_END", "OpxError",
    "CannotOpenError", "NotAStreamError", "RateTooLowError", "ReadError", "SeekError", "__version__",
]
