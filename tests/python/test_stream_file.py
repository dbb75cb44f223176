"""StreamFile: its sources, seeks, errors, threads and lifetime; the command
line; bad input."""

import gc
import io
import os
import subprocess
import sys
import threading

import numpy as np
import pytest
import soundfile

import opxdec
from conftest import noise, stream_file


@pytest.fixture
def speech(streams):
    stream = streams["speech-16k.opx"]
    expected, _ = soundfile.read(stream.wav, dtype="int16")
    return stream.path, expected


class ReadOnly:
    """A file object with read() alone: no seek, no tell."""

    def __init__(self, data):
        self._file = io.BytesIO(data)

    def read(self, count=-1):
        return self._file.read(min(count, 1000))  # short reads, as a pipe gives


@pytest.mark.parametrize("source", ["str", "path", "bytes", "bytearray", "memoryview", "BytesIO", "open file",
                                    "file at an offset", "read only"])
def test_every_kind_of_source_reads_the_same(speech, source):
    path, expected = speech
    content = path.read_bytes()
    handles = []
    make = {
        "str": lambda: str(path),
        "path": lambda: path,
        "bytes": lambda: content,
        "bytearray": lambda: bytearray(content),
        "memoryview": lambda: memoryview(content),
        "BytesIO": lambda: io.BytesIO(content),
        "open file": lambda: handles.append(open(path, "rb")) or handles[-1],
        "file at an offset": lambda: (lambda f: (f.read(5), f)[1])(io.BytesIO(b"12345" + content)),
        "read only": lambda: ReadOnly(content),
    }[source]
    data, rate = opxdec.read(make(), dtype="int16")
    np.testing.assert_array_equal(data, expected)
    assert rate == 16000
    with opxdec.StreamFile(make()) as stream:
        assert stream.seekable() == (source != "read only")
        assert stream.read(100, dtype="int16").tolist() == expected[:100].tolist()
    for handle in handles:
        handle.close()


def test_attributes_match_soundfile(streams):
    stream = streams["chord-44k.opx"]
    with opxdec.StreamFile(stream.path) as mine, soundfile.SoundFile(stream.wav) as theirs:
        for attribute in ("frames", "samplerate", "channels"):
            assert getattr(mine, attribute) == getattr(theirs, attribute)
        assert len(mine) == len(theirs)
        assert mine.name == str(stream.path) and mine.mode == "r"
        assert not mine.closed
    assert mine.closed


def test_seeks_by_every_whence_land_where_soundfile_lands(streams):
    stream = streams["adpcm16-22050.opx"]
    moves = [(0, opxdec.SEEK_SET), (12345, opxdec.SEEK_SET), (1, opxdec.SEEK_CUR), (-777, opxdec.SEEK_CUR),
             (-1, opxdec.SEEK_END), (-40001, opxdec.SEEK_END), (0, opxdec.SEEK_END), (3, opxdec.SEEK_SET)]
    with opxdec.StreamFile(stream.path) as mine, soundfile.SoundFile(stream.wav) as theirs:
        for frames, whence in moves:
            assert mine.seek(frames, whence) == theirs.seek(frames, whence)
            assert mine.tell() == theirs.tell()
            np.testing.assert_array_equal(mine.read(999, dtype="int16"), theirs.read(999, dtype="int16"))
            assert mine.tell() == theirs.tell()


def test_a_seek_outside_the_stream_raises_and_leaves_the_position(speech):
    path, _ = speech
    with opxdec.StreamFile(path) as stream:
        stream.seek(10)
        for frames, whence in [(-1, opxdec.SEEK_SET), (48001, opxdec.SEEK_SET), (1, opxdec.SEEK_END),
                               (-11, opxdec.SEEK_CUR)]:
            with pytest.raises(opxdec.SeekError, match="outside the stream"):
                stream.seek(frames, whence)
        assert stream.tell() == 10
        with pytest.raises(ValueError):
            stream.seek(0, 3)


def test_a_source_without_seek_reads_forward_only(speech):
    path, expected = speech
    with opxdec.StreamFile(ReadOnly(path.read_bytes())) as stream:
        assert stream.seek(1000) == 1000
        np.testing.assert_array_equal(stream.read(10, dtype="int16"), expected[1000:1010])
        with pytest.raises(opxdec.SeekError):
            stream.seek(0)
        with pytest.raises(opxdec.SeekError, match="outside the stream"):
            stream.seek(2**64, opxdec.SEEK_CUR)
        np.testing.assert_array_equal(stream.read(dtype="int16"), expected[1010:])
    data, _ = opxdec.read(ReadOnly(path.read_bytes()), start=40000, dtype="int16")
    np.testing.assert_array_equal(data, expected[40000:])
    blocks = list(opxdec.blocks(ReadOnly(path.read_bytes()), blocksize=10000, dtype="int16"))
    np.testing.assert_array_equal(np.concatenate(blocks), expected)


def test_a_forward_only_source_reads_what_it_holds_whatever_its_header_claims():
    claims_everything = stream_file(2, 8000, bytes(range(10)), declared=0xFFFFFFFF)
    data, _ = opxdec.read(ReadOnly(claims_everything), dtype="float64")
    expected, _ = opxdec.read(claims_everything, dtype="float64")
    assert len(data) == 20
    np.testing.assert_array_equal(data, expected)
    assert list(opxdec.blocks(ReadOnly(stream_file(1, 8000, b"")), blocksize=10)) == []


@pytest.mark.parametrize("content, error, reason", [
    (b"RIFF" + bytes(60), opxdec.NotAStreamError, "not an Ombrin PCM stream"),
    (b"", opxdec.NotAStreamError, "not an Ombrin PCM stream"),
    (stream_file(1, 999, bytes(10)), opxdec.RateTooLowError, "sample rate below 1000"),
], ids=["wav", "empty", "rate 999"])
def test_a_bad_file_raises_naming_the_file_and_the_reason(tmp_path, content, error, reason):
    path = tmp_path / "bad.opx"
    path.write_bytes(content)
    for source, name in [(path, str(path)), (content, f"<{len(content)} bytes in memory>")]:
        with pytest.raises(error) as raised:
            opxdec.read(source)
        assert str(raised.value) == f"{name}: {raised.value.reason}"
        assert reason in raised.value.reason and isinstance(raised.value, opxdec.OpxError)


def test_a_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(opxdec.CannotOpenError) as raised:
        opxdec.info(tmp_path / "missing.opx")
    assert isinstance(raised.value, OSError) and str(tmp_path / "missing.opx") in str(raised.value)


def test_a_failing_file_object_raises_a_read_error(speech):
    path, _ = speech

    class Failing(io.BytesIO):
        def readinto(self, buffer):
            if self.tell() > 5000:
                raise OSError("the disk went away")
            return super().readinto(buffer)

    with opxdec.StreamFile(Failing(path.read_bytes())) as stream:
        with pytest.raises(opxdec.ReadError, match="the disk went away") as raised:
            stream.read()
        assert isinstance(raised.value.__cause__, OSError)
    with pytest.raises(TypeError):
        opxdec.read(12345)


def test_a_closed_file_raises(speech):
    path, _ = speech
    stream = opxdec.StreamFile(path)
    stream.close()
    stream.close()
    for call in (stream.read, stream.tell, lambda: stream.seek(0), lambda: list(stream.blocks(10))):
        with pytest.raises(RuntimeError, match="closed file"):
            call()


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_a_reader_left_unclosed_releases_its_handle(speech):
    path, _ = speech
    before = open_descriptors()
    stream = opxdec.StreamFile(path)
    assert open_descriptors() == before + 1
    del stream
    gc.collect()
    assert open_descriptors() == before
    # So do those a generator was reading when it was dropped.
    blocks = opxdec.blocks(path, blocksize=100)
    next(blocks)
    del blocks
    gc.collect()
    assert open_descriptors() == before


def test_threads_share_a_reader_and_use_their_own(tmp_path):
    payload = noise(9, 400000)  # no two pieces alike
    expected = np.frombuffer(payload, "<i2")
    path = tmp_path / "noise.opg"
    path.write_bytes(stream_file(1, 48000, payload))
    shared = opxdec.StreamFile(path)
    pieces, results, failures = [], [], []

    def read_shared(dtype):
        try:
            while len(piece := shared.read(480, dtype=dtype)):
                pieces.append(piece if dtype == "int16" else (piece * 32768).astype("int16"))
        except Exception as error:  # reported below
            failures.append(error)

    def read_own(dtype):
        try:
            for _ in range(5):
                with opxdec.StreamFile(path) as own:
                    own.seek(1234)
                    results.append((dtype, own.read(dtype=dtype)))
        except Exception as error:
            failures.append(error)

    threads = [threading.Thread(target=read_shared, args=(dtype,)) for dtype in ("int16", "float32", "float64")]
    threads += [threading.Thread(target=read_own, args=(dtype,)) for dtype in ("int16", "float32", "int32")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    shared.close()
    assert not failures
    # Each read took a whole piece: each is the file's piece at a multiple
    # of 480, and together they are the file.
    offsets = {expected[i:i + 480].tobytes(): i for i in range(0, len(expected), 480)}
    ordered = sorted(pieces, key=lambda piece: offsets[piece.tobytes()])
    np.testing.assert_array_equal(np.concatenate(ordered), expected)
    scale = {"int16": 1, "float32": 1 / 32768, "int32": 65536}
    assert len(results) == 15
    for dtype, data in results:
        np.testing.assert_array_equal(data, (expected[1234:] * np.float64(scale[dtype])).astype(dtype))


def run_cli(*arguments):
    return subprocess.run([sys.executable, "-m", "opxdec", *map(str, arguments)], capture_output=True, text=True,
                          timeout=60)


def test_the_command_line_describes_and_decodes(speech, streams, tmp_path):
    path, expected = speech
    result = run_cli("info", path, streams["chord-8k.opd"].path)
    assert result.returncode == 0, result.stderr
    assert "samplerate: 16000 Hz" in result.stdout and "[PCM_U8]" in result.stdout
    out = tmp_path / "out.wav"
    result = run_cli("decode", path, out)
    assert result.returncode == 0, result.stderr
    data, rate = soundfile.read(out, dtype="int16")
    np.testing.assert_array_equal(data, expected)
    assert rate == 16000 and soundfile.info(out).subtype == "PCM_16"
    assert sorted(os.listdir(tmp_path)) == ["out.wav"]


def test_the_command_line_names_a_bad_file_and_writes_nothing(tmp_path):
    bad = tmp_path / "bad.opx"
    bad.write_bytes(b"nothing of a stream")
    for arguments in (["info", bad], ["decode", bad, tmp_path / "out.wav"]):
        result = run_cli(*arguments)
        assert result.returncode == 1
        assert result.stderr == f"opxdec: {bad}: not an Ombrin PCM stream (no MCPO magic)\n"
    assert sorted(os.listdir(tmp_path)) == ["bad.opx"]


def test_the_fuzz_corpus_reads_or_raises_the_libraries_error(corpus):
    assert corpus
    for file in corpus:
        try:
            data, _ = opxdec.read(file, dtype="int16")
        except opxdec.OpxError:
            continue
        assert data.dtype == np.int16 and data.ndim == 1
