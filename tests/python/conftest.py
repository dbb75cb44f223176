"""Streams for the package's tests, each with the samples `opxdec decode`
writes for it. OPXDEC_LIBRARY names the library under test, OPXDEC_TOOL the
built opxdec, OPXDEC_SAMPLES the bundled samples and OPXDEC_CORPUS the fuzz
folder."""

import os
import pathlib
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stream_files import FLAG_16BIT, FLAG_COMPRESSED, decode_into, noise, stream_file  # noqa: E402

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
    decoded = decode_into(os.environ["OPXDEC_TOOL"], {name: SAMPLES / name for name in BUNDLED}, GENERATED,
                          tmp_path_factory.mktemp("streams"), tmp_path_factory.mktemp("decoded"))
    return {name: Stream(path, wav) for name, (path, wav) in decoded.items()}


@pytest.fixture(scope="session")
def corpus():
    return sorted(p for p in pathlib.Path(os.environ["OPXDEC_CORPUS"]).glob("corpus*/**/*") if p.is_file())
