#!/usr/bin/env python3
"""Tests of `opxdec encode`, run as a user runs it.

Each stream it writes is played back through the module (`opxdec decode
--raw`) and compared with what it must play: for compressed streams, the
samples the encoder itself predicts (encoder_reference); for raw streams, the
mono mix of the input.

    encoder_cli_test.py --opxdec EXE --reference EXE [--emulator 'PROGRAM|ARG...']
                        [unittest arguments]
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import cli_harness  # noqa: E402
from cli_harness import text  # noqa: E402
from folder_case import FolderCase  # noqa: E402

CONFIG = None


def run(command, *args):
    completed = cli_harness.run(CONFIG.emulator, command, *args)
    return completed.returncode, text(completed.stdout), text(completed.stderr)


def opxdec(*args, status=0):
    code, out, err = run(CONFIG.opxdec, *args)
    if code != status:
        raise AssertionError("opxdec %s: status %d, expected %d\n%s" % (" ".join(map(str, args)), code, status, err))
    return out, err


def wav(frames, rate, bits=16, tag=1, extensible=False):
    """A WAV file of `frames` (tuples of integers, or of floats when tag is 3)."""
    channels = len(frames[0]) if frames else 1
    width = bits // 8
    if tag == 3:
        data = b"".join(struct.pack("<%df" % channels, *frame) for frame in frames)
    else:
        data = b"".join(v.to_bytes(width, "little", signed=bits > 8) for frame in frames for v in frame)
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, channels, rate, rate * channels * width,
                      channels * width, bits)
    if extensible:
        fmt += struct.pack("<HHIH", 22, bits, 0, tag) + bytes.fromhex("000000001000800000aa00389b71")
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def signal(count, seed):
    """Voice-like test audio: two drifting tones, a pulse every 90 samples, some noise."""
    state, out = seed, []
    for n in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        noise = (state >> 16) % 801 - 400
        value = 9000 * math.sin(n * 0.031) + 5000 * math.sin(n * 0.17 + math.sin(n * 0.001))
        value += 12000 if n % 90 == 0 else 0
        out.append(max(-32768, min(32767, int(value) + noise)))
    return out


def round_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def mono(frames, full_scale):
    """What the tool makes of integer frames: the mean, 1.0 as 32768, rounded, clamped."""
    out = []
    for frame in frames:
        total = 0.0
        for value in frame:
            total += value / full_scale
        out.append(max(-32768, min(32767, round_away(total / len(frame) * 32768.0))))
    return out


def samples_le16(samples):
    return struct.pack("<%dh" % len(samples), *samples)


class EncodeTest(FolderCase):

    def played(self, name):
        """The bytes the module renders from stream file `name`."""
        opxdec("decode", "--raw", "--force", "-o", self.path("played.raw"), self.path(name))
        return self.read("played.raw")

    def test_a_compressed_stream_plays_exactly_as_the_encoder_predicted(self):
        samples = signal(12345, 7)  # an odd count: the last byte holds a padding code
        self.write("voice.wav", wav([(s,) for s in samples], 11025))
        self.write("voice.raw", samples_le16(samples))
        for quality in (0, 3):
            with self.subTest(quality=quality):
                out, _ = opxdec("encode", "-v", "--force", "--quality", quality, self.path("voice.wav"))
                stream = self.read("voice.opx")
                magic, data_size, flags, rate = struct.unpack_from("<4sIxBH", stream)
                self.assertEqual((magic, data_size, flags, rate), (b"MCPO", 6173, 0x42, 11025))
                self.assertEqual(len(stream), 28 + data_size)

                code, _, err = run(CONFIG.reference, quality, self.path("voice.raw"), self.path("predicted.raw"))
                self.assertEqual(code, 0, err)
                played = self.played("voice.opx")
                self.assertEqual(played, self.read("predicted.raw"))

                # The report's SNR is that of what plays, against the input and its padding copy.
                decoded = struct.unpack("<%dh" % (len(played) // 2), played)
                target = samples + samples[-1:]
                error = sum((a - b) ** 2 for a, b in zip(decoded, target))
                snr = 10 * math.log10(sum(a * a for a in target) / error)
                self.assertIn("4-bit compressed, 11025 Hz, 12345 samples from 1 channel, 1 sample of padding added, "
                              "SNR %.2f dB" % snr, out)

    def test_the_report_counts_the_input_samples_and_says_when_one_of_padding_was_added(self):
        cases = [  # input frames, channels, format, the count in the report
            (1, 1, "compressed", "1 sample from 1 channel, 1 sample of padding added, "),
            (3, 2, "compressed", "3 samples from 2 channels, 1 sample of padding added, "),
            (4, 1, "compressed", "4 samples from 1 channel, SNR"),
            (3, 1, "raw16", "3 samples from 1 channel, exact"),
        ]
        for frames, channels, kind, words in cases:
            with self.subTest(frames=frames, kind=kind):
                self.write("short.wav", wav([(1000 * (n + 1),) * channels for n in range(frames)], 8000))
                out, _ = opxdec("encode", "-v", "--force", "--format", kind, "-o", self.path("short.stream"),
                                self.path("short.wav"))
                self.assertIn(words, out)
                data_size = struct.unpack_from("<I", self.read("short.stream"), 4)[0]
                self.assertEqual(data_size, (frames + 1) // 2 if kind == "compressed" else 2 * frames)

    def test_raw_streams_hold_the_mono_mix_of_any_wav_encoding(self):
        ints = [(a, -b) for a, b in zip(signal(500, 1), signal(500, 2))]
        inputs = {
            "stereo-24.wav": (wav([(a * 256 + 77, b * 256) for a, b in ints], 48000, bits=24, extensible=True),
                              mono([(a * 256 + 77, b * 256) for a, b in ints], 2 ** 23)),
            "mono-8.wav": (wav([((a >> 8) + 128,) for a, _ in ints], 8000, bits=8),
                           mono([((a >> 8),) for a, _ in ints], 128)),
            "stereo-float.wav": (wav([(a / 32768, b / 65536) for a, b in ints], 22050, bits=32, tag=3),
                                 mono([(a, b / 2) for a, b in ints], 32768)),
        }
        for name, (contents, expected) in inputs.items():
            with self.subTest(name=name):
                self.write(name, contents)
                opxdec("encode", "--format", "raw16", self.path(name))
                self.assertEqual(self.played(name[:-4] + ".opg"), samples_le16(expected))
                opxdec("encode", "--format", "raw8", self.path(name))
                levels = bytes(min(255, (s + 32768 + 128) >> 8) for s in expected)
                self.assertEqual(self.played(name[:-4] + ".opd"), levels)

    def test_bad_inputs_are_named_and_the_rest_of_the_batch_encoded(self):
        self.write("good.wav", wav([(s,) for s in signal(100, 3)], 8000))
        self.write("slow.wav", wav([(0,)] * 10, 800))
        self.write("fast.wav", wav([(0,)] * 10, 96000))
        self.write("text.wav", b"not audio at all")
        _, err = opxdec("encode", self.path("slow.wav"), self.path("text.wav"), self.path("fast.wav"),
                        self.path("missing.wav"), self.path("good.wav"), status=1)
        lines = err.strip().splitlines()
        self.assertEqual(len(lines), 4, err)
        self.assertIn("slow.wav: a sample rate of 800 Hz, outside what a stream file holds (1000 to 65535 Hz)",
                      lines[0])
        self.assertIn("text.wav: ", lines[1])
        made = ["good.opx"]
        if CONFIG.emulator:  # the Windows build converts no rates
            self.assertIn("fast.wav: a sample rate of 96000 Hz", lines[2])
        else:  # a note, and the stream
            self.assertIn("fast.wav: 96000 Hz is above the 65535 Hz a stream file holds: converted to 48000 Hz",
                          lines[2])
            made.append("fast.opx")
        self.assertIn("missing.wav: cannot open", lines[3])
        self.assertEqual(sorted(n for n in os.listdir(self.folder) if not n.endswith(".wav")), sorted(made))

    def test_rate_makes_a_stream_at_another_rate(self):
        def tone(rate, count, frequency=440):
            return [(round(12000 * math.sin(2 * math.pi * frequency * n / rate)),) for n in range(count)]

        if CONFIG.emulator:
            self.write("in.wav", wav(tone(16000, 100), 16000))
            _, err = opxdec("encode", "--rate", "8000", self.path("in.wav"), status=1)
            self.assertEqual(err, "opxdec: --rate 8000: this Windows build converts no sample rates (they are "
                             "converted by libsoxr, which it lacks)\n")
            return
        cases = [  # input rate, frames, --rate (None: the input's, converted only above 65535 Hz), stream rate
            (44100, 44100, "22050", 22050), (16000, 8001, "8000", 8000), (8000, 4000, "11025", 11025),
            (96000, 48000, None, 48000), (88200, 44100, None, 44100), (22050, 2205, "22050", 22050),
        ]
        for from_rate, frames, rate, to_rate in cases:
            with self.subTest(from_rate=from_rate, rate=rate):
                self.write("in.wav", wav(tone(from_rate, frames), from_rate))
                out, err = opxdec("encode", "-v", "--force", "--format", "raw16", "-o", self.path("out.opg"),
                                  *(["--rate", rate] if rate else []), self.path("in.wav"))
                header = self.read("out.opg")[:28]
                self.assertEqual(struct.unpack("<H", header[10:12])[0], to_rate)
                played = struct.unpack("<%dh" % ((len(self.read("out.opg")) - 28) // 2), self.read("out.opg")[28:])
                self.assertEqual(len(played), -(-frames * to_rate // from_rate))
                # The same tone at the new rate, away from the ends.
                expected = [s for (s,) in tone(to_rate, len(played))]
                middle = slice(len(played) // 8, len(played) - len(played) // 8)
                worst = max(abs(a - b) for a, b in zip(played[middle], expected[middle]))
                self.assertLess(worst, 40)
                converted = "" if from_rate == to_rate else " (converted from %d Hz)" % from_rate
                self.assertIn(" %d Hz%s, %d samples" % (to_rate, converted, len(played)), out)
                self.assertEqual(err != "", rate is None)
        opxdec("encode", "--rate", "999", self.path("in.wav"), status=2)
        opxdec("encode", "--rate", "65536", self.path("in.wav"), status=2)

    def test_an_existing_output_is_replaced_only_with_force(self):
        self.write("in.wav", wav([(s,) for s in signal(100, 4)], 8000))
        self.write("in.opx", b"keep me")
        _, err = opxdec("encode", self.path("in.wav"), status=1)
        self.assertIn("in.opx: already exists (--force replaces it)", err)
        self.assertEqual(self.read("in.opx"), b"keep me")
        opxdec("encode", "--force", self.path("in.wav"))
        self.assertEqual(self.read("in.opx")[:4], b"MCPO")
        self.assertEqual(sorted(os.listdir(self.folder)), ["in.opx", "in.wav"])  # no temporary file left

    def test_inputs_that_share_an_output_are_refused_before_anything_encodes(self):
        first = self.write("a.wav", wav([(s,) for s in signal(300, 5)], 8000))
        second = self.write("a.wave", wav([(s,) for s in signal(200, 6)], 8000))
        other = self.write("b.wav", wav([(s,) for s in signal(100, 7)], 8000))
        _, err = opxdec("encode", "--format", "raw16", first, other, second, first, status=1)
        self.assertEqual(err.splitlines(), [
            "opxdec: %s: %s is also the output of %s" % (second, self.path("a.opg"), first),
            "opxdec: %s: %s is also the output of %s" % (first, self.path("a.opg"), first)])
        self.assertEqual(self.played("a.opg"), samples_le16(signal(300, 5)))
        self.assertTrue(os.path.exists(self.path("b.opg")))

    def test_a_pipe_gets_the_same_stream_as_a_file(self):
        if CONFIG.emulator:
            self.skipTest("a pipe of the emulator's own is no pipe of the program's")
        self.write("voice.wav", wav([(s, -s) for s in signal(3001, 8)], 16000))
        for kind in ("compressed", "raw16", "raw8"):
            with self.subTest(kind=kind):
                opxdec("encode", "--force", "--format", kind, "-o", self.path("file.stream"), self.path("voice.wav"))
                process = subprocess.run([CONFIG.opxdec, "encode", "-v", "--format", kind, "-o", "-",
                                          self.path("voice.wav")], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         timeout=120)
                self.assertEqual(process.returncode, 0, process.stderr)
                self.assertEqual(process.stdout, self.read("file.stream"))
                self.assertIn("voice.wav -> -: ", text(process.stderr))

    def test_an_input_through_a_pipe_encodes_as_the_file_does(self):
        if CONFIG.emulator:
            self.skipTest("a pipe of the emulator's own is no pipe of the program's")
        audio = wav([(s, s // 2) for s in signal(20001, 9)], 22050)
        self.write("voice.wav", audio)
        opxdec("encode", "-o", self.path("file.opx"), self.path("voice.wav"))
        fifo = self.path("fifo.wav")
        os.mkfifo(fifo)
        for name in ("-", "/dev/stdin", fifo):
            with self.subTest(input=name):
                out = self.path("piped.opx")
                process = subprocess.Popen([CONFIG.opxdec, "encode", "--force", "-o", out, name],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if name == fifo:
                    with open(fifo, "wb") as f:
                        f.write(audio)
                    _, err = process.communicate(timeout=60)
                else:
                    _, err = process.communicate(audio, timeout=60)
                self.assertEqual((process.returncode, text(err)), (0, ""))
                self.assertEqual(self.read("piped.opx"), self.read("file.opx"))
        # Standard input has no name to make an output's from.
        opxdec("encode", "-", status=2)

    def test_bad_option_values_are_usage_errors(self):
        self.write("a.wav", wav([(0,)] * 10, 8000))
        self.write("b.wav", wav([(0,)] * 10, 8000))
        for args in (["-o", self.path("x.opx"), self.path("a.wav"), self.path("b.wav")],
                     ["--quality", "9", self.path("a.wav")],
                     ["--format", "mp3", self.path("a.wav")],
                     []):
            with self.subTest(args=args):
                opxdec("encode", *args, status=2)
        self.assertEqual(sorted(os.listdir(self.folder)), ["a.wav", "b.wav"])


def main():
    global CONFIG
    parser = argparse.ArgumentParser()
    parser.add_argument("--opxdec", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--emulator", default="")
    CONFIG, rest = parser.parse_known_args()
    CONFIG.emulator = [part for part in CONFIG.emulator.split("|") if part]
    cli_harness.main(CONFIG.emulator, rest)


if __name__ == "__main__":
    main()
