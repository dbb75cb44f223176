"""Streams for the package's tests, each with the samples `opxdec decode`
writes for it. OPXDEC_LIBRARY names the library under test, OPXDEC_TOOL the
built opxdec, OPXDEC_SAMPLES the bundled samples and OPXDEC_CORPUS the fuzz
folder."""

import os
import pathlib
import random
import struct
import subprocess

import pytest

FLAG_16BIT = 0x01
FLAG_COMPRESSED = 0x02
FLAG_HAS_RATE = 0x40


def stream_file(flags, rate, payload, declared=None):
    """A stream file: the 28-byte header, then `payload`."""
    size = len(payload) if declared is None else declared
    return b"MCPO" + struct.pack("<IBBH", size, 0, flags | FLAG_HAS_RATE, rate) + bytes(16) + payload


def noise(seed, count):
    return random.Random(seed).randbytes(count)


# Every encoding, an odd 16-bit size, a header that claims more than is
# there, and one that holds no data.
GENERATED = {
    "raw8-8000.opd": stream_file(0, 8000, noise(1, 8001)),
    "raw16-11025.opg": stream_file(FLAG_16BIT, 11025, noise(2, 22051)),
    "adpcm16-22050.opx": stream_file(FLAG_COMPRESSED | FLAG_16BIT, 22050, noise(5, 40001)),
    "adpcm-truncated.opx": stream_file(FLAG_COMPRESSED, 16000, noise(6, 5000), declared=9000),
    "header-only.opx": stream_file(FLAG_16BIT, 8000, b""),
}
SAMPLES = pathlib.Path(os.environ["OPXDEC_SAMPLES"])
BUNDLED = sorted(p.name for p in SAMPLES.iterdir() if p.suffix in (".opd", ".opg", ".opx"))
NAMES = BUNDLED + sorted(GENERATED)


class Stream:
    """A stream file and the WAV that `opxdec decode` wrote for it."""

    def __init__(self, path, wav):
        self.path = path
        self.wav = wav


@pytest.fixture(scope="session")
def streams(tmp_path_factory):
    folder = tmp_path_factory.mktemp("streams")
    decoded = tmp_path_factory.mktemp("decoded")
    paths = {name: SAMPLES / name for name in BUNDLED}
    for name, content in GENERATED.items():
        (folder / name).write_bytes(content)
        paths[name] = folder / name
    result = subprocess.run([os.environ["OPXDEC_TOOL"], "decode", "-d", str(decoded)] + [str(p) for p in paths.values()],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return {name: Stream(path, decoded / (path.stem + ".wav")) for name, path in paths.items()}


@pytest.fixture(scope="session")
def corpus():
    return sorted(p for p in pathlib.Path(os.environ["OPXDEC_CORPUS"]).glob("corpus*/**/*") if p.is_file())
