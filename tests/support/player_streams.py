"""Streams for the player plugins' tests, and what each must decode to.

The bundled samples and a generated table of encodings, the samples the
tool writes for each (widened to signed 16-bit, as the players receive
them), and a reader for the WAV files the players write.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys

from stream_files import FLAG_16BIT, FLAG_COMPRESSED, noise, stream_file

# Every encoding, the 4-bit one at the lowest, a middle and the highest rate,
# each about half a second (VLC plays in real time). The odd sizes end between
# the two bytes of a 16-bit sample and between the two codes of a byte.
GENERATED = {
    "raw8-8000.opd": stream_file(0, 8000, noise(1, 4001)),
    "raw16-11025.opg": stream_file(FLAG_16BIT, 11025, noise(2, 11025)),
    "adpcm-1000.opx": stream_file(FLAG_COMPRESSED, 1000, noise(3, 257)),
    "adpcm-22050.opx": stream_file(FLAG_COMPRESSED | FLAG_16BIT, 22050, noise(4, 5001)),
    "adpcm-65535.opx": stream_file(FLAG_COMPRESSED, 65535, noise(5, 16001)),
    # Declares more than it holds: plays what is there.
    "adpcm-truncated.opx": stream_file(FLAG_COMPRESSED, 16000, noise(6, 3000), declared=9000),
}

# Files each plugin refuses, so that the player reports its own error.
REFUSED = {
    "not-a-stream.opx": b"RIFF, but no more of a WAV file than that\n",
    "rate-999.opx": stream_file(0, 999, noise(7, 2000)),
    "empty.opx": b"",
}

# A sample under a name no plugin claims: only its content tells.
RENAMED = ("chord-8k.opd", "renamed-chord-8k.bin")


def write_streams(samples_dir, folder):
    """Copies the samples and writes the generated streams into `folder`;
    returns their paths."""
    paths = []
    for name in sorted(os.listdir(samples_dir)):
        paths.append(shutil.copyfile(os.path.join(samples_dir, name), os.path.join(folder, name)))
    paths.append(shutil.copyfile(os.path.join(samples_dir, RENAMED[0]), os.path.join(folder, RENAMED[1])))
    for name, content in GENERATED.items():
        paths.append(write(os.path.join(folder, name), content))
    return paths


def write(path, content):
    with open(path, "wb") as out:
        out.write(content)
    return path


def corpus_files(source_dir):
    """Every file of the fuzz corpora."""
    found = []
    for folder in sorted(os.listdir(source_dir)):
        if folder.startswith("corpus"):
            for root, _, names in os.walk(os.path.join(source_dir, folder)):
                found += [os.path.join(root, name) for name in sorted(names)]
    return found


def tool_samples(opxdec, path):
    """(rate, samples) of the stream as the tool writes it, the samples as
    signed 16-bit little-endian bytes. A raw 16-bit stream's odd last byte,
    which the tool keeps, is half a sample: the players get whole ones."""
    result = subprocess.run([opxdec, "decode", path, "-o", "-"], capture_output=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError("opxdec decode %s: %s" % (path, result.stderr.decode(errors="replace")))
    format_chunk, data = wav_chunks(result.stdout)
    rate = struct.unpack("<I", format_chunk[4:8])[0]
    bits = struct.unpack("<H", format_chunk[14:16])[0]
    if bits == 8:
        return rate, b"".join(struct.pack("<h", (byte - 128) << 8) for byte in data)
    return rate, data[:len(data) // 2 * 2]


def wav_chunks(content):
    """The "fmt " and "data" chunks of a WAV file's bytes (any format tag)."""
    assert content[:4] == b"RIFF" and content[8:12] == b"WAVE", content[:12]
    chunks = {}
    offset = 12
    while offset + 8 <= len(content):
        name, size = content[offset:offset + 4], struct.unpack("<I", content[offset + 4:offset + 8])[0]
        # A writer that stops early may leave the data chunk's size unset.
        if name == b"data" and size in (0, 0xFFFFFFFF):
            size = len(content) - offset - 8
        chunks[name] = content[offset + 8:offset + 8 + size]
        offset += 8 + size + (size & 1)
    return chunks[b"fmt "], chunks[b"data"]


def wav_file(path):
    """(channels, rate, bits, data) of a WAV file."""
    with open(path, "rb") as wav:
        format_chunk, data = wav_chunks(wav.read())
    channels, rate = struct.unpack("<HI", format_chunk[2:8])
    bits = struct.unpack("<H", format_chunk[14:16])[0]
    return channels, rate, bits, data


def arguments(*options):
    """The players' test arguments: --plugin, --opxdec, --source-dir and each
    of `options`, all required; returns them, with `samples` the bundled
    samples' folder, and the argv left for unittest."""
    parser = argparse.ArgumentParser()
    for option in ("--plugin",) + options + ("--opxdec", "--source-dir"):
        parser.add_argument(option, required=True)
    known, rest = parser.parse_known_args()
    known.samples = os.path.join(known.source_dir, "samples")
    return known, [sys.argv[0]] + rest
