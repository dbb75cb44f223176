#!/usr/bin/env python3
"""The SoX module and the Python package against SoX and soundfile on WAV:
an hour at 44.1 kHz of each stream encoding and the WAV of the same samples,
side by side in one run, the fastest of several interleaved repetitions.

    tests/sox/with_module.sh build/gcc/sox/libsox_fmt_opxdec.so \
        bench/sox_python_bench.py --tool build/gcc/tools/opxdec --library build/gcc/lib/libopxdec.so.0

Prints, for each encoding, `sox x.opx -n` / `sox x.wav -n`, and
`opxdec.read(x, dtype='int16')` / `soundfile.read(x.wav, dtype='int16')`
with the peak memory (maximum resident set) of each reading process.
Run under with_module.sh (as root), so that SoX finds the built module.
"""

import argparse
import os
import pathlib
import random
import struct
import subprocess
import sys
import tempfile
import time

RATE = 44100
FRAMES = RATE * 3600
HERE = pathlib.Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"


def stream_file(flags, payload_size, seed):
    """A stream of `payload_size` random data bytes (any byte is a valid
    pair of 4-bit codes), written in pieces."""
    header = b"MCPO" + struct.pack("<IBBH", payload_size, 0, flags | 0x40, RATE) + bytes(16)
    generator = random.Random(seed)
    yield header
    left = payload_size
    while left:
        piece = min(left, 1 << 22)
        yield generator.randbytes(piece)
        left -= piece


def timed(command, env=None):
    """Seconds of wall time and the peak resident kilobytes of `command`."""
    start = time.perf_counter()
    # wait4 gives this child's own peak, whatever ran before it.
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit(f"failed ({status}): {' '.join(map(str, command))}")
    return elapsed, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--repetitions", type=int, default=5)
    options = parser.parse_args()
    environment = dict(os.environ, OPXDEC_LIBRARY=os.path.abspath(options.library),
                       PYTHONPATH=str(HERE.parent / "src" / "python"))
    read_opx = "import opxdec, sys; opxdec.read(sys.argv[1], dtype='int16')"
    read_wav = "import soundfile, sys; soundfile.read(sys.argv[1], dtype='int16')"
    with tempfile.TemporaryDirectory(prefix="opx-bench-") as folder:
        folder = pathlib.Path(folder)
        cases = {"adpcm4": (0x02, FRAMES // 2), "pcm_s16": (0x01, FRAMES * 2), "pcm_u8": (0x00, FRAMES)}
        for name, (flags, size) in cases.items():
            stream = folder / f"{name}.opx"
            with open(stream, "wb") as file:
                for piece in stream_file(flags, size, 1):
                    file.write(piece)
            subprocess.run([options.tool, "decode", "-o", folder / f"{name}.wav", stream], check=True,
                           stdout=subprocess.DEVNULL)
        print(f"an hour at {RATE} Hz ({FRAMES} frames); fastest of {options.repetitions} interleaved runs")
        for name in cases:
            stream, wav = folder / f"{name}.opx", folder / f"{name}.wav"
            runs = {"sox opx": [], "sox wav": [], "py opx": [], "py wav": []}
            for _ in range(options.repetitions):
                runs["sox opx"].append(timed(["sox", stream, "-n"]))
                runs["sox wav"].append(timed(["sox", wav, "-n"]))
                runs["py opx"].append(timed([PYTHON, "-c", read_opx, stream], environment))
                runs["py wav"].append(timed([PYTHON, "-c", read_wav, wav], environment))
            best = {key: min(value) for key, value in runs.items()}
            print(f"{name:8} sox x.opx -n {best['sox opx'][0]:6.3f} s, sox x.wav -n {best['sox wav'][0]:6.3f} s: "
                  f"{best['sox opx'][0] / best['sox wav'][0]:.3f}x")
            print(f"{'':8} opxdec.read {best['py opx'][0]:6.3f} s {best['py opx'][1] / 1024:6.0f} MiB, "
                  f"soundfile.read {best['py wav'][0]:6.3f} s {best['py wav'][1] / 1024:6.0f} MiB: "
                  f"{best['py opx'][0] / best['py wav'][0]:.3f}x")


if __name__ == "__main__":
    main()
