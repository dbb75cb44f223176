#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/codec, corpus/info and corpus/stream.

The seeds are small on purpose: headers of every encoding and the rates that
matter, the short and odd headers, the start of each bundled sample, and the
decoder's telling byte runs. Run it
again after changing the input layout of a target (see the comment at the top
of each target's source)."""
import random
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def header(data_size, flags, rate=0):
    return b"MCPO" + struct.pack("<I", data_size) + bytes([0, flags]) + struct.pack("<H", rate) + bytes(16)


def stream_file(flags, rate, data):
    return header(len(data), flags, rate) + data


def codec_seed(stored, state=None, cuts=()):
    mode = 1 if state else 0
    out = bytes([mode])
    if state:
        out += struct.pack("<iI", state[0], state[1] & 0xFFFFFFFF)
    out += bytes([len(cuts)])
    for length, skip in cuts:
        out += struct.pack("<H", length | (0x8000 if skip else 0))
    return out + stored


RENDER, SEEK, OPEN, CLOSE, NULL_RENDER, ODD_OPEN = 0, 2, 4, 5, 6, 7
LARGE_OR_FAR, SECOND_STREAM = 0x10, 0x08


def command(opcode, argument):
    return bytes([opcode]) + (argument & 0xFFFFFF).to_bytes(3, "little")


def stream_seed(commands, file, stretch=0):
    return bytes([len(commands), stretch]) + b"".join(command(*c) for c in commands) + file


def main():
    rng = random.Random(5)
    data = bytes(rng.randrange(256) for _ in range(300))
    play = [(RENDER, 1024), (SEEK, 5), (RENDER, 1023), (SEEK, 0), (RENDER, 3), (RENDER | SECOND_STREAM, 2),
            (SEEK | LARGE_OR_FAR, 0xFFFFFF), (RENDER, 1024), (SEEK | SECOND_STREAM, 9), (CLOSE, 0), (OPEN, 0),
            (RENDER, 1001), (NULL_RENDER, 16), (SEEK, 1), (SEEK, 1)]
    streams = {
        "raw8": stream_file(0x00, 0, data),
        "raw16": stream_file(0x01, 0, data),
        "compressed": stream_file(0x02, 0, data),
        "compressed_16bit_flag_too": stream_file(0x03, 0, data),
        "compressed_44100": stream_file(0x42, 44100, data),
        "compressed_11025": stream_file(0x42, 11025, data),
        "raw16_22050": stream_file(0x41, 22050, data),
        "raw8_1000": stream_file(0x40, 1000, data),
        "raw8_65535": stream_file(0x40, 65535, data),
        "ignored_flag_bits": stream_file(0xBE, 0, data),
        "rate_999": stream_file(0x42, 999, data),
        "declares_more": header(90000, 0x02) + data,
        "declared_size_wraps": header(0xFFFFFFFF, 0x02) + data,
        "magic_alone": b"MCPO",
        "compressed_cut_at_10": header(8000, 0x02)[:10],
        "cut_before_flags": header(8000, 0x02)[:9],
        "bad_magic": b"MCPX" + header(10, 0x02)[4:] + data,
        "empty": b"",
    }
    out = HERE / "corpus" / "stream"
    out.mkdir(parents=True, exist_ok=True)
    for name, file in streams.items():
        (out / name).write_bytes(stream_seed(play, file))
    (out / "compressed_past_read_ahead").write_bytes(
        stream_seed([(SEEK, 3000), (RENDER | LARGE_OR_FAR, 0x30000), (SEEK, 10)], streams["compressed"], 3))
    (out / "raw_past_read_ahead").write_bytes(
        stream_seed([(RENDER, 70000 & 0xFFF), (RENDER | LARGE_OR_FAR, 70001), (SEEK, 1)], streams["raw8"], 3))
    # The bundled samples: their real headers and the start of their data.
    for sample in sorted((HERE.parent / "samples").glob("*.op?")):
        (out / ("sample_" + sample.stem)).write_bytes(stream_seed(play, sample.read_bytes()[:2028], 1))
    (out / "missing_file").write_bytes(stream_seed([(CLOSE, 0), (ODD_OPEN, 16), (RENDER, 4)], streams["raw8"]))

    # The info target's input is the file alone.
    out = HERE / "corpus" / "info"
    out.mkdir(parents=True, exist_ok=True)
    for name, file in streams.items():
        (out / name).write_bytes(file)
    for sample in sorted((HERE.parent / "samples").glob("*.op?")):
        (out / ("sample_" + sample.stem)).write_bytes(sample.read_bytes()[:1028])

    codec = {
        "f0_0f": codec_seed(bytes([0xF0, 0x0F])),
        "ff_run_wraps_the_step": codec_seed(bytes([0xFF] * 10)),
        "step_falls_to_zero": codec_seed(bytes([0x88] * 7 + [0xF0])),
        "every_byte_ascending": codec_seed(bytes(range(256)), cuts=[(17, False), (40, True), (3, False)]),
        "large_step": codec_seed(bytes([0xF8]), state=(4000000, 0)),
        "negative_step": codec_seed(bytes([0x88, 0x88]), state=(-1, 0)),
        "step_one": codec_seed(bytes([0x44, 0xFF, 0x55, 0x97]), state=(1, 100)),
        "random_with_cuts": codec_seed(data, cuts=[(0, False), (1, True), (99, False), (7, True)]),
    }
    out = HERE / "corpus" / "codec"
    out.mkdir(parents=True, exist_ok=True)
    for name, seed in codec.items():
        (out / name).write_bytes(seed)


if __name__ == "__main__":
    main()
