"""read(), blocks() and info() against soundfile reading the WAV that
`opxdec decode` writes for the same stream: same values, dtypes and shapes."""

import pathlib

import numpy as np
import pytest
import soundfile

import opxdec
from conftest import NAMES, stream_file

DTYPES = ["float64", "float32", "int32", "int16"]


def assert_same(mine, theirs):
    assert mine.dtype == theirs.dtype and mine.shape == theirs.shape
    np.testing.assert_array_equal(mine, theirs)


# The argument combinations that choose what is read and how it is shaped.
READS = [
    {},
    {"frames": 1000},
    {"frames": 0},
    {"frames": 10 ** 7},
    {"frames": 10 ** 6, "fill_value": 7},
    {"start": 333},
    {"start": -500},
    {"start": 100, "stop": 2001},
    {"stop": -1},
    {"start": 10 ** 7},
    {"start": 5, "frames": 300, "always_2d": True},
    {"always_2d": True},
]


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("arguments", READS, ids=lambda a: ",".join(f"{k}={v}" for k, v in a.items()) or "all")
def test_read_matches_soundfile(streams, name, dtype, arguments):
    stream = streams[name]
    data, rate = opxdec.read(stream.path, dtype=dtype, **arguments)
    expected, expected_rate = soundfile.read(stream.wav, dtype=dtype, **arguments)
    assert rate == expected_rate
    assert_same(data, expected)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape, frames, fill_value", [
    ((48000,), -1, None), ((48000, 1), -1, None), ((1000,), -1, None), ((60000,), -1, None),
    ((60000,), -1, 0.5), ((2000, 1), 700, -1),
])
def test_read_fills_out_in_place(streams, dtype, shape, frames, fill_value):
    stream = streams["speech-16k.opx"]
    out = np.full(shape, 3, dtype)
    theirs = np.full(shape, 3, dtype)
    data, _ = opxdec.read(stream.path, frames=frames, fill_value=fill_value, out=out)
    expected, _ = soundfile.read(stream.wav, frames=frames, fill_value=fill_value, out=theirs)
    assert_same(data, expected)
    assert_same(out, theirs)
    assert np.shares_memory(data, out)


@pytest.mark.parametrize("out, error", [
    (np.empty((10, 2), "int16"), ValueError),
    (np.empty(10, "uint8"), ValueError),
    (np.empty(20, "float64")[::2], ValueError),
])
def test_read_refuses_an_unusable_out(streams, out, error):
    with pytest.raises(error):
        opxdec.read(streams["speech-16k.opx"].path, out=out)


def test_read_refuses_frames_with_stop_and_an_unknown_dtype(streams):
    with pytest.raises(TypeError):
        opxdec.read(streams["speech-16k.opx"].path, frames=10, stop=20)
    with pytest.raises(ValueError, match="dtype"):
        opxdec.read(streams["speech-16k.opx"].path, dtype="uint8")


@pytest.mark.parametrize("name", ["speech-16k.opx", "chord-8k.opd", "raw16-11025.opg"])
@pytest.mark.parametrize("arguments", [
    {"blocksize": 4096},
    {"blocksize": 4096, "overlap": 512, "dtype": "int16"},
    {"blocksize": 1000, "frames": 4500, "start": 7, "dtype": "float32"},
    {"blocksize": 3000, "overlap": 1000, "fill_value": 0, "always_2d": True},
    {"blocksize": 4000, "stop": -3, "dtype": "int32"},
    {"blocksize": 3000, "overlap": 100, "frames": 10 ** 5, "fill_value": -1, "dtype": "int16"},
], ids=lambda a: ",".join(f"{k}={v}" for k, v in a.items()))
def test_blocks_match_soundfile(streams, name, arguments):
    stream = streams[name]
    mine = list(opxdec.blocks(stream.path, **arguments))
    theirs = list(soundfile.blocks(stream.wav, **arguments))
    assert len(mine) == len(theirs)
    for block, expected in zip(mine, theirs):
        assert_same(block, expected)


def test_a_first_block_that_ends_the_stream_holds_only_its_frames():
    # soundfile returns the whole block's array here, its tail never read.
    content = stream_file(1, 8000, np.arange(1, 6, dtype="<i2").tobytes())
    blocks = list(opxdec.blocks(content, blocksize=10, overlap=3, dtype="int16"))
    assert [block.tolist() for block in blocks] == [[1, 2, 3, 4, 5]]


def test_blocks_reuse_out(streams):
    stream = streams["sweep-22k.opx"]
    out = np.empty(5000, "int16")
    expected, _ = soundfile.read(stream.wav, dtype="int16")
    pieces = [block.copy() for block in opxdec.blocks(stream.path, out=out) if np.shares_memory(block, out)]
    np.testing.assert_array_equal(np.concatenate(pieces), expected)


@pytest.mark.parametrize("name", NAMES)
def test_info_matches_soundfile(streams, name):
    stream = streams[name]
    mine, theirs = opxdec.info(stream.path), soundfile.info(stream.wav)
    assert (mine.samplerate, mine.channels, mine.frames) == (theirs.samplerate, theirs.channels, theirs.frames)
    assert mine.duration == pytest.approx(theirs.duration)
    assert mine.name == str(stream.path)
    assert "samplerate: %d Hz" % mine.samplerate in repr(mine)


def test_info_tells_the_encoding_and_the_declared_length(tmp_path):
    cases = [(0, "PCM_U8"), (1, "PCM_16"), (2, "ADPCM4"), (3, "ADPCM4")]
    for flags, subtype in cases:
        path = tmp_path / "x.opx"
        path.write_bytes(stream_file(flags, 8000, bytes(100), declared=400))
        about = opxdec.info(pathlib.Path(path))
        assert about.subtype == subtype
        assert about.frames < about.declared_frames
