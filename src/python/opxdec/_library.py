"""libopxdec through ctypes: the types, the calls and their errors."""

from __future__ import annotations

import ctypes
import os

# The library by its soname, or the file the environment names (a build
# tree's library in tests).
LIBRARY_VARIABLE = "OPXDEC_LIBRARY"
SONAME = "libopxdec.so.0"

OPX_OK = 0
OPX_ERROR_INVALID_ARGUMENT = 1
OPX_ERROR_CANNOT_OPEN = 2
OPX_ERROR_NOT_A_STREAM = 3
OPX_ERROR_RATE_TOO_LOW = 4
OPX_ERROR_OUT_OF_MEMORY = 5
OPX_ERROR_SEEK_FAILED = 6
OPX_ERROR_READ_FAILED = 7

OPX_ENCODING_PCM_U8 = 1
OPX_ENCODING_PCM_S16 = 2
OPX_ENCODING_ADPCM4 = 3

OPX_UNKNOWN = (1 << 64) - 1


class Info(ctypes.Structure):
    _fields_ = [
        ("sample_rate", ctypes.c_uint32),
        ("channels", ctypes.c_uint32),
        ("encoding", ctypes.c_uint32),
        ("bits_per_sample", ctypes.c_uint32),
        ("stored_bits", ctypes.c_uint32),
        ("length_ms", ctypes.c_uint32),
        ("declared_samples", ctypes.c_uint64),
        ("declared_bytes", ctypes.c_uint64),
        ("present_bytes", ctypes.c_uint64),
        ("present_samples", ctypes.c_uint64),
        ("reserved", ctypes.c_uint32 * 8),
    ]


assert ctypes.sizeof(Info) == 88

ReadCallback = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
SeekCallback = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64)
SizeCallback = ctypes.CFUNCTYPE(ctypes.c_uint64, ctypes.c_void_p)


class Callbacks(ctypes.Structure):
    _fields_ = [("read", ReadCallback), ("seek", SeekCallback), ("size", SizeCallback)]


class OpxError(RuntimeError):
    """A failure of libopxdec on a file: `file` names it, `code` is the
    library's error number and `reason` its text."""

    def __init__(self, file: str, code: int, reason: str):
        super().__init__(f"{file}: {reason}")
        self.file = file
        self.code = code
        self.reason = reason


class CannotOpenError(OpxError, OSError):
    """The file does not exist or cannot be read."""


class NotAStreamError(OpxError, ValueError):
    """The file does not begin as a stream file does."""


class RateTooLowError(OpxError, ValueError):
    """The header declares a rate below 1000 samples per second."""


class SeekError(OpxError, OSError):
    """The source cannot move where a seek needs it (a backward seek in a
    file object without seek, for one)."""


class ReadError(OpxError, OSError):
    """The source failed while it was read."""


ERRORS = {
    OPX_ERROR_CANNOT_OPEN: CannotOpenError,
    OPX_ERROR_NOT_A_STREAM: NotAStreamError,
    OPX_ERROR_RATE_TOO_LOW: RateTooLowError,
    OPX_ERROR_OUT_OF_MEMORY: MemoryError,
    OPX_ERROR_SEEK_FAILED: SeekError,
    OPX_ERROR_READ_FAILED: ReadError,
}

def _load() -> ctypes.CDLL:
    name = os.environ.get(LIBRARY_VARIABLE) or SONAME
    try:
        library = ctypes.CDLL(name)
    except OSError as error:
        raise ImportError(f"opxdec needs libopxdec ({name}): {error}") from error
    stream_p = ctypes.c_void_p
    signatures = {
        "opx_strerror": (ctypes.c_char_p, [ctypes.c_int]),
        "opx_version_string": (ctypes.c_char_p, []),
        "opx_open_file": (ctypes.c_int, [ctypes.c_char_p, ctypes.POINTER(stream_p)]),
        "opx_open_memory": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(stream_p)]),
        "opx_open_callbacks": (ctypes.c_int, [ctypes.POINTER(Callbacks), ctypes.c_void_p, ctypes.POINTER(stream_p)]),
        "opx_close": (None, [stream_p]),
        "opx_get_info": (ctypes.c_int, [stream_p, ctypes.POINTER(Info)]),
        "opx_read_s16": (ctypes.c_int, [stream_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]),
        "opx_seek": (ctypes.c_int, [stream_p, ctypes.c_uint64, ctypes.POINTER(ctypes.c_uint64)]),
        "opx_tell": (ctypes.c_uint64, [stream_p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


# Loaded once, with the package: a missing library shows at the import.
LIBRARY = _load()


def error_text(code: int) -> str:
    return LIBRARY.opx_strerror(code).decode("utf-8", "replace")


def error_for(file: str, code: int) -> Exception:
    """The exception for the library's `code` on `file`. A code this module
    does not know is a failure all the same."""
    kind = ERRORS.get(code, OpxError)
    if kind is MemoryError:
        return MemoryError(f"{file}: {error_text(code)}")
    return kind(file, code, error_text(code))
