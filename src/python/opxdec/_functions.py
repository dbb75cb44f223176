"""The module-level calls: read, blocks and info, as soundfile has them."""

from __future__ import annotations

from typing import Any, Iterator, Optional, Tuple

import numpy as np

from ._handle import FileLike
from ._stream_file import SEEK_SET, StreamFile


def _prepare_read(stream: StreamFile, start: int, stop: Optional[int], frames: int) -> int:
    """Moves to `start` and gives the frames to read (-1: to the end of a
    forward-only source). Negative `start` and `stop` count from the end."""
    if frames >= 0 and stop is not None:
        raise TypeError("Only one of {frames, stop} may be used")
    if not stream.seekable() and stop is None and start >= 0:
        # A forward-only source moves by reading; its end is not known.
        if start:
            stream.seek(start, SEEK_SET)
        return frames
    start, stop, _ = slice(start, stop).indices(stream.frames)
    stop = max(stop, start)
    if frames < 0:
        frames = stop - start
    stream.seek(start, SEEK_SET)
    return frames


def read(file: FileLike, frames: int = -1, start: int = 0, stop: Optional[int] = None, dtype: str = "float64",
         always_2d: bool = False, fill_value: Any = None, out: Optional[np.ndarray] = None) -> Tuple[np.ndarray, int]:
    """Reads a stream file; returns (data, samplerate).

    `file` is a path, a pathlib.Path, bytes in memory or a binary file
    object. `frames` frames (all for -1) are read from `start`, or the
    frames from `start` to `stop` (negative values count from the end).
    `dtype` is 'float64', 'float32' (value / 32768), 'int32' (value << 16)
    or 'int16'. The data is 1-D, or (frames, 1) with `always_2d`; with
    `out` it is read into that array, and with `fill_value` a short read is
    padded to the frames asked for. Errors raise opxdec.OpxError (or
    MemoryError), naming the file and the reason.
    """
    with StreamFile(file) as stream:
        frames = _prepare_read(stream, start, stop, frames)
        data = stream.read(frames, dtype, always_2d, fill_value, out)
        return data, stream.samplerate


def blocks(file: FileLike, blocksize: Optional[int] = None, overlap: int = 0, frames: int = -1, start: int = 0,
           stop: Optional[int] = None, dtype: str = "float64", always_2d: bool = False, fill_value: Any = None,
           out: Optional[np.ndarray] = None) -> Iterator[np.ndarray]:
    """Yields a stream file's frames in blocks of `blocksize` (or into
    `out`, reused), each beginning `overlap` frames before the previous one
    ended; the other arguments as for read()."""
    with StreamFile(file) as stream:
        frames = _prepare_read(stream, start, stop, frames)
        yield from stream.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)


class StreamInfo:
    """What info() tells about a stream file."""

    def __init__(self, file: FileLike, verbose: bool = False):
        self.verbose = verbose
        with StreamFile(file) as stream:
            self.name = stream.name
            self.samplerate = stream.samplerate
            self.channels = stream.channels
            self.frames = stream.frames
            self.declared_frames = stream.declared_frames
            self.duration = float(self.frames) / stream.samplerate
            self.format = stream.format
            self.format_info = stream.format_info
            self.subtype = stream.subtype
            self.subtype_info = stream.subtype_info
            self.endian = stream.endian
            self.sections = stream.sections
            self.extra_info = stream.extra_info

    @property
    def _duration_text(self) -> str:
        hours, rest = divmod(self.duration, 3600)
        minutes, seconds = divmod(rest, 60)
        if hours >= 1:
            return f"{int(hours)}:{int(minutes):02d}:{seconds:06.3f} h"
        if minutes >= 1:
            return f"{int(minutes):02d}:{seconds:06.3f} min"
        if seconds <= 1:
            return f"{self.frames} samples"
        return f"{seconds:.3f} s"

    def __repr__(self) -> str:
        lines = [self.name, f"samplerate: {self.samplerate} Hz", f"channels: {self.channels}",
                 f"duration: {self._duration_text}", f"format: {self.format_info} [{self.format}]",
                 f"subtype: {self.subtype_info} [{self.subtype}]"]
        if self.verbose:
            lines += [f"frames: {self.frames}", f"declared frames: {self.declared_frames}"]
        return "\n".join(lines)


def info(file: FileLike, verbose: bool = False) -> StreamInfo:
    """What a stream file is: samplerate, channels, frames, duration,
    format, subtype and name (and declared_frames, the header's count)."""
    return StreamInfo(file, verbose)
