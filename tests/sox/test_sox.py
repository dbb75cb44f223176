"""The SoX module under sox, soxi and play, as a user runs them.

Run inside with_module.sh, with OPXDEC_TOOL (the built opxdec), OPXDEC_SAMPLES
(the bundled samples) and OPXDEC_CORPUS (the fuzz folder) set.
"""

import os
import pathlib
import subprocess
import sys

import numpy
import pytest
import soundfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stream_files import FLAG_16BIT, FLAG_COMPRESSED, decode_into, noise, stream_file  # noqa: E402

TOOL = os.environ["OPXDEC_TOOL"]
SAMPLES = pathlib.Path(os.environ["OPXDEC_SAMPLES"])
CORPUS = pathlib.Path(os.environ["OPXDEC_CORPUS"])

# Every encoding, the lowest and highest rates, sizes that end between two
# samples of a 16-bit stream, and a header that claims more than is there.
GENERATED = {
    "raw8-8000.opd": stream_file(0, 8000, noise(1, 8001)),
    "raw16-11025.opg": stream_file(FLAG_16BIT, 11025, noise(2, 22051)),
    "raw16-65535.opg": stream_file(FLAG_16BIT, 65535, noise(3, 40000)),
    "adpcm-1000.opx": stream_file(FLAG_COMPRESSED, 1000, noise(4, 777)),
    "adpcm16-22050.opx": stream_file(FLAG_COMPRESSED | FLAG_16BIT, 22050, noise(5, 40001)),
    "adpcm-truncated.opx": stream_file(FLAG_COMPRESSED, 16000, noise(6, 5000), declared=9000),
    "header-only.opx": stream_file(FLAG_16BIT, 8000, b""),
}
BUNDLED = sorted(p.name for p in SAMPLES.iterdir() if p.suffix in (".opd", ".opg", ".opx"))


def run(*command, **options):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=60, **options)


@pytest.fixture(scope="module")
def streams(tmp_path_factory):
    """Every bundled sample and generated stream by name, with the samples
    and rate that `opxdec decode` writes for it."""
    decoded = decode_into(TOOL, {name: SAMPLES / name for name in BUNDLED}, GENERATED,
                          tmp_path_factory.mktemp("streams"), tmp_path_factory.mktemp("decoded"))
    table = {}
    for name, (path, wav) in decoded.items():
        samples, rate = soundfile.read(wav, dtype="int16")
        table[name] = (path, samples, rate)
    return table


def sox_samples(tmp_path, *source, effects=(), stdin=None):
    """What `sox SOURCE... out.wav EFFECTS...` writes, with its stderr."""
    out = tmp_path / "out.wav"
    result = run("sox", "-V4", *source, out, *effects, stdin=stdin)
    assert result.returncode == 0, result.stderr
    samples, rate = soundfile.read(out, dtype="int16")
    return samples, rate, result.stderr


@pytest.mark.parametrize("name", BUNDLED + sorted(GENERATED))
def test_sox_writes_what_the_tool_writes(streams, tmp_path, name):
    path, expected, rate = streams[name]
    samples, sox_rate, _ = sox_samples(tmp_path, path)
    assert sox_rate == rate
    numpy.testing.assert_array_equal(samples, expected)


@pytest.mark.parametrize("name", BUNDLED + sorted(GENERATED))
def test_soxi_gives_the_exact_length_and_rate(streams, name):
    path, expected, rate = streams[name]
    answers = [run("soxi", option, path) for option in ("-s", "-r", "-D", "-c")]
    assert all(a.returncode == 0 for a in answers), [a.stderr for a in answers]
    samples, sox_rate, seconds, channels = (a.stdout.strip() for a in answers)
    assert int(samples) == len(expected)
    assert int(sox_rate) == rate
    assert float(seconds) == pytest.approx(len(expected) / rate, abs=1e-6)
    assert int(channels) == 1


@pytest.mark.parametrize("name", ["speech-16k.opx", "adpcm16-22050.opx", "raw8-8000.opd", "raw16-11025.opg"])
def test_trim_seeks_to_the_exact_sample(streams, tmp_path, name):
    path, expected, _ = streams[name]
    # Odd and even targets (two 4-bit codes share a byte), the second sample,
    # the last, and past the end.
    for start in (1, 777, len(expected) // 2 + 1, len(expected) - 1, len(expected) + 10):
        samples, _, log = sox_samples(tmp_path, path, effects=("trim", f"{start}s"))
        assert "optimize_trim successful" in log, log
        numpy.testing.assert_array_equal(samples, expected[start:], err_msg=f"trim {start}s")
    samples, _, log = sox_samples(tmp_path, path, effects=("trim", "100s", "50s"))
    assert "optimize_trim successful" in log, log
    numpy.testing.assert_array_equal(samples, expected[100:150])


def test_a_pipe_reads_forward_with_the_type_named(streams, tmp_path):
    path, expected, _ = streams["speech-16k.opx"]
    with open(path, "rb") as source:
        samples, _, _ = sox_samples(tmp_path, "-t", "opxdec", "-", stdin=source)
    numpy.testing.assert_array_equal(samples, expected)
    # A named type reads a file of any name.
    renamed = tmp_path / "speech.bin"
    renamed.write_bytes(path.read_bytes())
    samples, _, _ = sox_samples(tmp_path, "-t", "opx", renamed)
    numpy.testing.assert_array_equal(samples, expected)


def test_a_truncated_stream_plays_what_it_holds_with_a_warning(streams, tmp_path):
    path, expected, _ = streams["adpcm-truncated.opx"]
    samples, _, log = sox_samples(tmp_path, path)
    assert len(samples) == 10000 and len(expected) == 10000
    assert "cut short" in log and "18000 samples" in log, log


@pytest.mark.parametrize("content, reason", [
    (b"RIFF" + bytes(40), "not an Ombrin PCM stream"),
    (b"", "not an Ombrin PCM stream"),
    (b"MCP", "not an Ombrin PCM stream"),
    (stream_file(FLAG_16BIT, 999, bytes(100)), "sample rate below 1000"),
])
def test_a_bad_file_gets_a_sox_error(tmp_path, content, reason):
    path = tmp_path / "bad.opx"
    path.write_bytes(content)
    for command in (["sox", path, "-n"], ["soxi", path]):
        result = run(*command)
        assert result.returncode != 0
        assert f"can't open input file `{path}': {reason}" in result.stderr, result.stderr


def test_play_plays_every_sample_on_a_null_device(streams, tmp_path):
    (tmp_path / ".asoundrc").write_text("pcm.!default { type null }\n")
    environment = dict(os.environ, HOME=str(tmp_path), AUDIODRIVER="alsa")
    for name in BUNDLED:
        result = run("play", "-q", streams[name][0], env=environment)
        assert result.returncode == 0, result.stderr


def test_the_fuzz_corpus_neither_crashes_nor_hangs(tmp_path):
    files = sorted(p for p in CORPUS.glob("corpus*/**/*") if p.is_file())
    assert files
    for file in files:
        result = run("sox", "-t", "opxdec", file, "-n")
        # 0 for a stream, 2 for a file SoX refuses; a signal is negative.
        assert result.returncode in (0, 2), (file, result.returncode, result.stderr)
