"""python3 -m opxdec info FILE... | decode FILE OUT.wav"""

from __future__ import annotations

import argparse
import os
import sys
import tempfile
import wave
from typing import List, Optional

from ._functions import info
from ._library import OpxError
from ._stream_file import StreamFile

# Frames converted at a time: the memory stays small for any length.
_BLOCK_FRAMES = 1 << 16


def _decode(source: str, target: str) -> None:
    """Writes `source` to `target` as 16-bit mono WAV. The WAV is written
    beside the target under a temporary name and renamed when complete, so
    a failure leaves no half-written file under the target's name."""
    with StreamFile(source) as stream:
        folder = os.path.dirname(os.path.abspath(target))
        descriptor, partial = tempfile.mkstemp(dir=folder, prefix=".opxdec-", suffix=".wav.part")
        try:
            with os.fdopen(descriptor, "wb") as file, wave.open(file, "wb") as wav:
                wav.setnchannels(1)
                wav.setsampwidth(2)
                wav.setframerate(stream.samplerate)
                for block in stream.blocks(_BLOCK_FRAMES, dtype="int16"):
                    wav.writeframesraw(block.astype("<i2", copy=False).tobytes())
            os.chmod(partial, 0o666 & ~_umask())
            os.replace(partial, target)
        except BaseException:
            os.unlink(partial)
            raise


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main(arguments: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m opxdec", description="Describes and converts stream files.")
    commands = parser.add_subparsers(dest="command", required=True)
    describe = commands.add_parser("info", help="describe stream files")
    describe.add_argument("files", nargs="+", metavar="FILE")
    convert = commands.add_parser("decode", help="convert a stream file to 16-bit WAV")
    convert.add_argument("file", metavar="FILE")
    convert.add_argument("output", metavar="OUT.wav")
    options = parser.parse_args(arguments)
    status = 0
    try:
        if options.command == "info":
            for index, file in enumerate(options.files):
                try:
                    print(("\n" if index else "") + repr(info(file, verbose=True)))
                except (OpxError, MemoryError) as error:
                    print(f"opxdec: {error}", file=sys.stderr)
                    status = 1
        else:
            _decode(options.file, options.output)
    except (OpxError, MemoryError) as error:
        print(f"opxdec: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        # Reading errors are OpxError: this one is the output's.
        print(f"opxdec: {options.output}: {error.strerror or error}", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
