"""Stream files written in a test, and what the tool decodes them to."""

import random
import struct
import subprocess

FLAG_16BIT = 0x01
FLAG_COMPRESSED = 0x02
FLAG_HAS_RATE = 0x40


def stream_file(flags, rate, payload, declared=None):
    """A stream file: the 28-byte header, then `payload`."""
    size = len(payload) if declared is None else declared
    return b"MCPO" + struct.pack("<IBBH", size, 0, flags | FLAG_HAS_RATE, rate) + bytes(16) + payload


def noise(seed, count):
    """`count` bytes, the same for the same seed: any byte is a valid pair of
    4-bit codes."""
    return random.Random(seed).randbytes(count)


def decode_into(tool, samples, generated, folder, decoded):
    """Writes the `generated` streams into `folder`, has `opxdec decode` write
    them and the `samples` (name to path) into `decoded`; returns each
    stream's name with its path and its WAV's path (pathlib paths)."""
    paths = dict(samples)
    for name, content in generated.items():
        (folder / name).write_bytes(content)
        paths[name] = folder / name
    result = subprocess.run([str(tool), "decode", "-d", str(decoded)] + [str(p) for p in paths.values()],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return {name: (path, decoded / (path.stem + ".wav")) for name, path in paths.items()}
