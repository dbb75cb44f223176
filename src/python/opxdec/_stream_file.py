"""StreamFile: a stream opened for reading, in the shape of soundfile's
SoundFile."""

from __future__ import annotations

import ctypes
import weakref
from typing import Any, Iterator, Optional

import numpy as np

from ._handle import FileLike, Handle
from ._library import (LIBRARY, OPX_ENCODING_ADPCM4, OPX_ENCODING_PCM_S16, OPX_ENCODING_PCM_U8,
                       OPX_ERROR_SEEK_FAILED, OPX_UNKNOWN, SeekError)

SEEK_SET, SEEK_CUR, SEEK_END = 0, 1, 2

DTYPES = ("float64", "float32", "int32", "int16")

SUBTYPES = {
    OPX_ENCODING_PCM_U8: ("PCM_U8", "Unsigned 8 bit PCM"),
    OPX_ENCODING_PCM_S16: ("PCM_16", "Signed 16 bit PCM"),
    OPX_ENCODING_ADPCM4: ("ADPCM4", "4 bit adaptive delta codes"),
}

# Frames converted at a time for the types other than int16: big enough
# that the calls cost nothing, small enough to stay in the cache.
_CHUNK_FRAMES = 1 << 15


class StreamFile:
    """A stream file open for reading: a path, a pathlib.Path, bytes in
    memory, or a binary file object with read() (and seek() and tell() to
    seek backwards; without them the stream moves forward only).

    Samples are 16-bit; read as floats they are value / 32768, as int32
    value << 16 (8-bit streams are widened to 16 bits first). Use it as a
    context manager, or close() it; one that is garbage-collected unclosed
    releases its handle all the same. One reader may be shared by threads:
    each call holds the reader's lock.
    """

    def __init__(self, file: FileLike, mode: str = "r"):
        if mode not in ("r", "rb"):
            raise ValueError(f"streams are opened for reading only, not with mode {mode!r}")
        self._handle = Handle(file)
        # The finalizer holds the handle, never the reader, so it can run.
        self._finalizer = weakref.finalize(self, self._handle.close)
        try:
            info = self._handle.info()
        except BaseException:
            self.close()
            raise
        self._samplerate = int(info.sample_rate)
        self._encoding = int(info.encoding)
        self._declared_frames = int(info.declared_samples)
        self._frames = int(info.present_samples if info.present_samples != OPX_UNKNOWN else info.declared_samples)
        self._scratch: Optional[np.ndarray] = None

    # What the stream is.
    name = property(lambda self: self._handle.name, doc="The file's name, or a description of bytes or a file object.")
    mode = property(lambda self: "r", doc="Always 'r'.")
    samplerate = property(lambda self: self._samplerate, doc="Samples per second.")
    channels = property(lambda self: 1, doc="Always 1: streams are mono.")
    frames = property(lambda self: self._frames, doc="The frames the file holds (a forward-only source: its header's count).")
    declared_frames = property(lambda self: self._declared_frames, doc="The frames the header declares.")
    format = property(lambda self: "OPX", doc="'OPX'.")
    format_info = property(lambda self: "Ombrin PCM stream", doc="A description of the format.")
    subtype = property(lambda self: SUBTYPES[self._encoding][0], doc="'PCM_U8', 'PCM_16' or 'ADPCM4'.")
    subtype_info = property(lambda self: SUBTYPES[self._encoding][1], doc="A description of the subtype.")
    endian = property(lambda self: "FILE", doc="'FILE'.")
    sections = property(lambda self: 1, doc="Always 1.")
    extra_info = property(lambda self: "", doc="Nothing more: ''.")
    closed = property(lambda self: not self._finalizer.alive, doc="True once closed.")

    def __len__(self) -> int:
        return self._frames

    def __repr__(self) -> str:
        return (f"StreamFile({self.name!r}, mode='r', samplerate={self.samplerate}, channels=1, "
                f"format={self.format!r}, subtype={self.subtype!r})")

    def __enter__(self) -> "StreamFile":
        return self

    def __exit__(self, *_exception: Any) -> None:
        self.close()

    def close(self) -> None:
        """Releases the handle; later calls raise. Closing twice is harmless."""
        self._finalizer()

    def seekable(self) -> bool:
        """True when the source can move backwards too."""
        return self._handle.seekable

    def _pointer(self) -> int:
        pointer = self._handle.pointer
        if pointer is None:
            raise RuntimeError(f"{self.name}: I/O operation on closed file")
        return pointer

    def tell(self) -> int:
        """The frame the next read starts at."""
        with self._handle.lock:
            return int(LIBRARY.opx_tell(self._pointer()))

    def seek(self, frames: int, whence: int = SEEK_SET) -> int:
        """Moves to `frames` from the start (SEEK_SET), the current frame
        (SEEK_CUR) or the end (SEEK_END), exactly, and returns the new
        position. A target outside 0 to `frames` raises SeekError, and so
        does a backward seek on a forward-only source."""
        if whence not in (SEEK_SET, SEEK_CUR, SEEK_END):
            raise ValueError(f"invalid whence: {whence!r}")
        frames = int(frames)
        with self._handle.lock:
            pointer = self._pointer()
            origin = {SEEK_SET: 0, SEEK_CUR: int(LIBRARY.opx_tell(pointer)), SEEK_END: self._frames}[whence]
            target = origin + frames
            # A forward-only source has no known end, but a frame number is
            # 64 bits: ctypes would quietly wrap a larger one.
            if target < 0 or target >= OPX_UNKNOWN or (self.seekable() and target > self._frames):
                raise SeekError(self.name, OPX_ERROR_SEEK_FAILED,
                                f"frame {target} is outside the stream (0 to {self._frames})")
            reached = ctypes.c_uint64()
            self._handle.check(LIBRARY.opx_seek(pointer, target, ctypes.byref(reached)))
            return int(reached.value)

    def _remaining(self) -> int:
        return max(self._frames - self.tell(), 0)

    def _check_frames(self, frames: int, fill_value: Any) -> Optional[int]:
        """The frames a read gives; None for "to the end" on a forward-only
        source, whose length is not known in advance."""
        if self.seekable():
            remaining = self._remaining()
            if frames < 0 or (frames > remaining and fill_value is None):
                frames = remaining
        elif frames < 0:
            return None
        return frames

    def _empty(self, frames: int, always_2d: bool, dtype: Any) -> np.ndarray:
        _check_dtype(np.dtype(dtype).name)
        return np.empty((frames, 1) if always_2d else (frames,), dtype, order="C")

    def read(self, frames: int = -1, dtype: str = "float64", always_2d: bool = False, fill_value: Any = None,
             out: Optional[np.ndarray] = None) -> np.ndarray:
        """Reads up to `frames` frames (all that are left for -1) from the
        current position into a new array of `dtype` ('float64', 'float32',
        'int32' or 'int16'), 1-D or (frames, 1) with `always_2d`, or into
        `out` (1-D or (n, 1), C-contiguous, of one of those types). At the end
        the array is shorter, or padded with `fill_value` when given."""
        if out is None:
            count = self._check_frames(frames, fill_value)
            if count is None:
                return self._read_to_end(dtype, always_2d)
            out = self._empty(count, always_2d, dtype)
        else:
            count = len(out) if frames < 0 or frames > len(out) else frames
        got = self._read_into(out, count)
        if len(out) > got:
            if fill_value is None:
                out = out[:got]
            else:
                out[got:] = fill_value
        return out

    def _read_to_end(self, dtype: Any, always_2d: bool) -> np.ndarray:
        """All that is left of a forward-only source: read into an array
        sized by the header (up to a limit, as a header may claim anything),
        doubled whenever the source holds more."""
        out = self._empty(min(max(self._declared_frames - self.tell(), 1 << 12), 1 << 22), always_2d, dtype)
        done = 0
        while True:
            done += self._read_into(out[done:], len(out) - done)
            if done < len(out):
                return out[:done]
            out = np.concatenate([out, np.empty_like(out)])

    def _read_into(self, array: np.ndarray, frames: int) -> int:
        """Reads up to `frames` frames into the front of `array`; the count."""
        if array.ndim not in (1, 2) or (array.ndim == 2 and array.shape[1] != 1):
            raise ValueError(f"Invalid shape: {array.shape!r}")
        if not array.flags.c_contiguous:
            raise ValueError("Data must be C-contiguous")
        if not array.flags.writeable:
            raise ValueError("the output array is read-only")
        dtype = _check_dtype(array.dtype.name)
        frames = min(frames, len(array))
        flat = array.reshape(-1)
        got = ctypes.c_size_t()
        with self._handle.lock:
            pointer = self._pointer()
            if dtype == "int16":
                self._handle.check(LIBRARY.opx_read_s16(pointer, flat.ctypes.data, frames, ctypes.byref(got)))
                return int(got.value)
            if self._scratch is None:
                self._scratch = np.empty(_CHUNK_FRAMES, np.int16)
            scratch = self._scratch
            done = 0
            while done < frames:
                want = min(frames - done, _CHUNK_FRAMES)
                self._handle.check(LIBRARY.opx_read_s16(pointer, scratch.ctypes.data, want, ctypes.byref(got)))
                count = int(got.value)
                target = flat[done:done + count]
                if dtype == "int32":
                    np.left_shift(scratch[:count], 16, out=target, dtype=np.int32)
                else:
                    np.multiply(scratch[:count], 1.0 / 32768, out=target, dtype=target.dtype)
                done += count
                if count < want:
                    break
            return done

    def blocks(self, blocksize: Optional[int] = None, overlap: int = 0, frames: int = -1, dtype: str = "float64",
               always_2d: bool = False, fill_value: Any = None,
               out: Optional[np.ndarray] = None) -> Iterator[np.ndarray]:
        """Yields blocks of `blocksize` frames (or of len(out), reusing
        `out`), each starting `overlap` frames before the last one ended,
        until `frames` frames (all for -1) are read. The last block is
        shorter, or padded with `fill_value` when given."""
        if out is None:
            if blocksize is None:
                raise TypeError("One of {blocksize, out} must be specified")
            out = self._empty(blocksize, always_2d, dtype)
            copy_out = True
        else:
            if blocksize is not None:
                raise TypeError("Only one of {blocksize, out} may be specified")
            blocksize = len(out)
            copy_out = False
        if not 0 <= overlap < blocksize:
            raise ValueError(f"overlap must be at least 0 and below the block size {blocksize}, not {overlap}")
        # None: a forward-only source, read to its end. With fill_value, as
        # many frames as asked for, padded past the end.
        left = self._check_frames(frames, fill_value)
        memory: Optional[np.ndarray] = None
        while left is None or left > 0:
            offset = 0 if memory is None else len(memory)
            if memory is not None:
                out[:offset] = memory
            wanted = blocksize - offset if left is None else min(blocksize - offset, left)
            got = self._read_into(out[offset:], wanted)
            if left is None and got == 0:
                return
            end = offset + got
            if end < blocksize and fill_value is not None:
                out[end:] = fill_value
                end = blocksize
            if overlap:
                if memory is None:
                    memory = np.copy(out[-overlap:])
                else:
                    memory[:] = out[-overlap:]
            block = out[:end] if end < blocksize else out
            yield np.copy(block) if copy_out else block
            if got < wanted and (left is None or fill_value is None):
                return
            if left is not None:
                left -= wanted


def _check_dtype(name: str) -> str:
    if name not in DTYPES:
        raise ValueError(f"dtype must be one of {sorted(DTYPES)!r} and not {name!r}")
    return name
