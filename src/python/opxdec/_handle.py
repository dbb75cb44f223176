"""One open library stream: opening it from a path, bytes or a file object,
its lock, and closing it once."""

from __future__ import annotations

import ctypes
import io
import os
import threading
from typing import Any, Optional, Union

from ._library import (LIBRARY, OPX_ERROR_READ_FAILED, OPX_OK, OPX_UNKNOWN, Callbacks, Info, ReadCallback,
                       ReadError, SeekCallback, SizeCallback, error_for)

FileLike = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, io.RawIOBase, io.BufferedIOBase, Any]


class FileObjectSource:
    """A binary file object behind the library's callbacks. Offsets count
    from where the object stood when it was handed over. A failure inside
    a callback cannot cross the C library: it is kept and raised after the
    library call returns."""

    def __init__(self, file: Any):
        self.file = file
        self.failure: Optional[BaseException] = None
        self.seekable = self._can_seek(file)
        self.base = file.tell() if self.seekable else 0
        self._readinto = getattr(file, "readinto", None)
        # Kept here: the library holds only the function pointers.
        self.callbacks = Callbacks(ReadCallback(self._read),
                                   SeekCallback(self._seek) if self.seekable else SeekCallback(),
                                   SizeCallback(self._size) if self.seekable else SizeCallback())

    @staticmethod
    def _can_seek(file: Any) -> bool:
        if not callable(getattr(file, "seek", None)) or not callable(getattr(file, "tell", None)):
            return False
        try:
            return bool(file.seekable()) if callable(getattr(file, "seekable", None)) else True
        except (OSError, ValueError):
            return False

    def _read(self, _user: Any, buffer: int, count: int) -> int:
        try:
            if self._readinto is not None:
                got = self._readinto(memoryview((ctypes.c_ubyte * count).from_address(buffer)))
                return got or 0
            data = self.file.read(count)
            if not isinstance(data, (bytes, bytearray, memoryview)):
                raise TypeError(f"read() gave {type(data).__name__}, not bytes")
            if len(data) > count:
                raise ValueError(f"read({count}) gave {len(data)} bytes")
            ctypes.memmove(buffer, bytes(data), len(data))
            return len(data)
        except BaseException as failure:  # noqa: B902 - raised again once the library returns
            self.failure = failure
            return 0

    def _seek(self, _user: Any, offset: int) -> int:
        try:
            self.file.seek(self.base + offset)
            return 0
        except BaseException as failure:  # noqa: B902
            self.failure = failure
            return -1

    def _size(self, _user: Any) -> int:
        try:
            here = self.file.tell()
            end = self.file.seek(0, io.SEEK_END)
            self.file.seek(here)
            return max(end - self.base, 0)
        except Exception:  # a size is a help, not a need
            return OPX_UNKNOWN


def describe(file: Any) -> str:
    """The name errors give for `file`."""
    if isinstance(file, (str, os.PathLike)):
        return os.fsdecode(os.fspath(file))
    if isinstance(file, (bytes, bytearray, memoryview)):
        return f"<{memoryview(file).nbytes} bytes in memory>"
    name = getattr(file, "name", None)
    return name if isinstance(name, str) else repr(file)


class Handle:
    """An open stream. Every call on it holds `lock`, so threads may share a
    reader; `close` ends it once, whichever thread or finalizer comes first."""

    def __init__(self, file: FileLike):
        self.name = describe(file)
        self.lock = threading.Lock()
        self.source: Optional[FileObjectSource] = None
        self._keep: Any = None
        pointer = ctypes.c_void_p()
        if isinstance(file, (str, os.PathLike)):
            self.seekable = True
            code = LIBRARY.opx_open_file(os.fsencode(os.fspath(file)), ctypes.byref(pointer))
        elif isinstance(file, (bytes, bytearray, memoryview)):
            self.seekable = True
            # The library reads the caller's bytes in place; they stay
            # referenced (and a bytearray unresizable) until the close.
            if isinstance(file, bytes):
                self._keep = file
            else:
                view = memoryview(file).cast("B")
                self._keep = bytes(view) if view.readonly else (ctypes.c_ubyte * view.nbytes).from_buffer(view)
            if isinstance(self._keep, bytes):
                address = ctypes.cast(ctypes.c_char_p(self._keep), ctypes.c_void_p)
            else:
                address = ctypes.c_void_p(ctypes.addressof(self._keep))
            code = LIBRARY.opx_open_memory(address, len(self._keep), ctypes.byref(pointer))
        elif callable(getattr(file, "read", None)):
            self.source = FileObjectSource(file)
            self.seekable = self.source.seekable
            code = LIBRARY.opx_open_callbacks(ctypes.byref(self.source.callbacks), None, ctypes.byref(pointer))
        else:
            raise TypeError(f"a stream is a path, bytes or a binary file object with read(), not {type(file).__name__}")
        self.check(code)
        self.pointer: Optional[int] = pointer.value

    def check(self, code: int) -> None:
        """Raises what a library call's result, or a failure inside the file
        object's calls, amounts to."""
        failure = self.source.failure if self.source is not None else None
        if failure is not None:
            self.source.failure = None
            if not isinstance(failure, Exception):
                raise failure  # KeyboardInterrupt and the like, as they were
            raise ReadError(self.name, OPX_ERROR_READ_FAILED, f"the file object failed: {failure!r}") from failure
        if code != OPX_OK:
            raise error_for(self.name, code)

    def info(self) -> Info:
        info = Info()
        with self.lock:
            self.check(LIBRARY.opx_get_info(self.pointer, ctypes.byref(info)))
        return info

    def close(self) -> None:
        with self.lock:
            if self.pointer is not None:
                LIBRARY.opx_close(self.pointer)
                self.pointer = None
                self._keep = None
                self.source = None
