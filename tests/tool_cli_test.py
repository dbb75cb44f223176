#!/usr/bin/env python3
"""Tests of the opxdec command-line tool, run as a user runs it.

What opxdec gets through the module record is compared with what the stream
gives when called directly (tool_core_reference), WAV files are read back with
Python's own `wave` module, and the WAV files of the bundled samples must hash
to the committed digests, on every build: the native and the Windows program
therefore write the same bytes.

    tool_cli_test.py --opxdec EXE --reference EXE --make-samples EXE
                     --samples DIR --digests FILE --module FILE --module2 FILE --version X.Y
                     [--emulator 'PROGRAM|ARG...'] [unittest arguments]

--write-digests rewrites the digest file from the program under test.
"""

import argparse
import hashlib
import io
import json
import os
import pty
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import cli_harness  # noqa: E402
from cli_harness import text  # noqa: E402
from folder_case import FolderCase  # noqa: E402
import array
import ctypes
import math
import wave

CONFIG = None

INFO_WORDS = ["sample_rate", "channels", "bits_per_sample", "length_ms", "seekable", "render_unit",
              "reserved_1", "reserved_2"]


def run(command, *args, check_status=None):
    return cli_harness.run(CONFIG.emulator, command, *args, check_status=check_status)


def opxdec(*args, status=0):
    return run(CONFIG.opxdec, *args, check_status=status)


def reference(path, *calls):
    """The open line, one line per call, and the rendered bytes, from the stream itself."""
    with tempfile.TemporaryDirectory() as folder:
        dump = os.path.join(folder, "dump")
        completed = run(CONFIG.reference, path, dump, *calls, check_status=0)
        with open(dump, "rb") as f:
            data = f.read()
    lines = [json.loads(line) for line in text(completed.stdout).splitlines()]
    return lines, data


def stream_file(flags, rate, data, declared=None):
    """A stream file: the 28-byte header, then `data`."""
    header = struct.pack("<4sIBBH16s", b"MCPO", len(data) if declared is None else declared, 0, flags, rate,
                         bytes(16))
    return header + data


def seeded_bytes(count, seed):
    state, out = seed, bytearray()
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(state >> 16 & 0xFF)
    return bytes(out)


# Small streams that show what the bundled samples do not: an odd data length,
# a rate whose samples per millisecond are odd, files shorter or longer than
# their header claims.
FIXTURES = {
    "odd-8bit.opd": stream_file(0x40, 8000, seeded_bytes(1001, 1)),
    "compressed-11k.opx": stream_file(0x42, 11025, seeded_bytes(4000, 2)),
    "truncated.opx": stream_file(0x42, 22050, seeded_bytes(600, 3), declared=1000),
    "extra-16bit.opg": stream_file(0x41, 16000, seeded_bytes(3000, 4), declared=2000),
    "long-claim.opd": stream_file(0x40, 8000, bytes(10), declared=29784032),
}


def sample(name):
    return os.path.join(CONFIG.samples, name)


def sample_names():
    return sorted(n for n in os.listdir(CONFIG.samples) if n.endswith((".opd", ".opg", ".opx")))


class Folder(FolderCase):
    """Each test gets a folder of its own, with the fixtures written into it."""

    def setUp(self):
        super().setUp()
        for name, contents in FIXTURES.items():
            self.write(name, contents)

    def inputs(self):
        """Every bundled sample and every fixture."""
        return [sample(n) for n in sample_names()] + [self.path(n) for n in sorted(FIXTURES)]


class SamplesTest(unittest.TestCase):
    def test_generator_reproduces_the_committed_samples(self):
        with tempfile.TemporaryDirectory() as folder:
            run(CONFIG.make_samples, folder, check_status=0)
            self.assertEqual(sorted(os.listdir(folder)), sample_names())
            for name in sample_names():
                with open(os.path.join(folder, name), "rb") as made, open(sample(name), "rb") as committed:
                    self.assertEqual(made.read(), committed.read(), name)

    def test_samples_cover_every_encoding_and_the_usual_rates_in_little_space(self):
        encodings, rates, total = set(), set(), 0
        for name in sample_names():
            with open(sample(name), "rb") as f:
                contents = f.read()
            flags, rate = contents[9], struct.unpack_from("<H", contents, 10)[0]
            encodings.add("compressed" if flags & 2 else "raw16" if flags & 1 else "raw8")
            rates.add(rate if flags & 0x40 else 16000)
            total += len(contents)
        self.assertEqual(encodings, {"raw8", "raw16", "compressed"})
        self.assertLessEqual({8000, 11025, 16000, 22050, 44100}, rates)
        self.assertLess(total, 200 * 1024)


class DecodeTest(Folder):
    def test_every_stream_becomes_a_wav_of_exactly_the_rendered_bytes(self):
        for path in self.inputs():
            with self.subTest(path=os.path.basename(path)):
                lines, rendered = reference(path, "drain:unit")
                info = lines[0]
                out = self.path(os.path.basename(path) + ".wav")
                opxdec("decode", "-o", out, path)
                with wave.open(out, "rb") as w:
                    self.assertEqual(w.getnchannels(), 1)
                    self.assertEqual(w.getframerate(), info["sample_rate"])
                    self.assertEqual(w.getsampwidth(), info["bits_per_sample"] // 8)
                    self.assertEqual(w.readframes(w.getnframes() + 1), rendered[:len(rendered) // w.getsampwidth() * w.getsampwidth()])
                data_size = struct.unpack_from("<I", self.read(out), 76)[0]
                self.assertEqual(data_size, len(rendered))
                self.assertEqual(len(self.read(out)), 80 + len(rendered) + len(rendered) % 2)

    def test_sample_wavs_match_the_committed_digests(self):
        expected = read_digests(CONFIG.digests)
        self.assertEqual(sorted(expected), [os.path.splitext(n)[0] + ".wav" for n in sample_names()])
        opxdec("decode", "-d", self.folder, *[sample(n) for n in sample_names()])
        for name, digest in expected.items():
            self.assertEqual(hashlib.sha256(self.read(name)).hexdigest(), digest, name)

    def test_standard_output_and_raw_carry_the_same_bytes_as_the_file(self):
        for path in [sample("speech-16k.opx"), self.path("odd-8bit.opd")]:
            with self.subTest(path=os.path.basename(path)):
                opxdec("decode", "-o", self.path("file.wav"), "--force", path)
                wav = self.read("file.wav")
                self.assertEqual(opxdec("decode", "-o", "-", path).stdout, wav)
                raw = opxdec("decode", "--raw", "-o", "-", path).stdout
                self.assertEqual(raw, wav[80:80 + len(raw)])
                self.assertEqual(len(raw), struct.unpack_from("<I", wav, 76)[0])

    def test_block_size_does_not_change_the_output(self):
        cases = [("speech-16k.opx", [4, 1020, 300000]), ("sweep-11k.opg", [1, 3, 4097, 300001]),
                 ("chord-8k.opd", [7, 65536])]
        for name, blocks in cases:
            expected = opxdec("decode", "-o", "-", sample(name)).stdout
            for block in blocks:
                with self.subTest(name=name, block=block):
                    self.assertEqual(opxdec("decode", "--block", block, "-o", "-", sample(name)).stdout, expected)

    def test_start_and_end_agree_with_the_stream_seeking_itself(self):
        cases = [  # file, --start, --end
            (sample("speech-16k.opx"), 500, None), (sample("speech-16k.opx"), 250, 1250),
            (sample("sweep-22k.opx"), 333, 1000), (sample("sweep-11k.opg"), 1, 2),
            (sample("chord-8k.opd"), 1999, None), (sample("chord-44k.opx"), 700, 700),
            (sample("chord-8k.opd"), 1500, 2000), (self.path("long-claim.opd"), 3723004, None),
            (self.path("compressed-11k.opx"), 1, 100), (self.path("compressed-11k.opx"), 0, 1),
            (self.path("extra-16bit.opg"), 50, None),
        ]
        for path, start, end in cases:
            with self.subTest(path=os.path.basename(path), start=start, end=end):
                lines, expected = reference(path, "seek:%d" % start, "drain:unit")
                info = lines[0]
                args = ["--start", start] + ([] if end is None else ["--end", end])
                if end is not None:
                    frame = info["bits_per_sample"] // 8
                    expected = expected[:frame * (info["sample_rate"] // 1000) * (end - start)]
                self.assertEqual(opxdec("decode", "--raw", "-o", "-", *args, path).stdout, expected)


    def test_a_start_or_end_past_the_end_is_refused_with_its_length(self):
        cases = [  # file, options, the reason
            (sample("sweep-11k.opg"), ["--start", 100000000], "--start 100000000 ms is past the end (0:00:01.503)"),
            (sample("chord-44k.opx"), ["--start", 100000], "--start 100000 ms is past the end (0:00:01.503)"),
            (sample("chord-8k.opd"), ["--start", 1500, "--end", 99999], "--end 99999 ms is past the end (0:00:02.000)"),
        ]
        for path, args, reason in cases:
            with self.subTest(path=os.path.basename(path), args=args):
                completed = opxdec("decode", "-o", self.path("out.wav"), *args, path, status=1)
                self.assertEqual(text(completed.stderr), "opxdec: %s: %s\n" % (path, reason))
                self.assertFalse(os.path.exists(self.path("out.wav")))
        # A start within the declared length converts, however far: 8-bit at
        # 1000 Hz declared almost 4 GiB long, whose positions from 2 GiB on are
        # past the 10 bytes the file holds.
        far = self.write("far.opd", stream_file(0x40, 1000, bytes(10), declared=0xFFFFFFF0))
        for start in (2147483619, 2147483620, 4294967280):
            with self.subTest(start=start):
                completed = opxdec("decode", "--raw", "-o", "-", "--start", start, far)
                self.assertEqual(completed.stdout, b"")
        # In a batch, the files long enough convert.
        out = self.path("out")
        completed = opxdec("decode", "-d", out, "--start", 2000, sample("sweep-11k.opg"), sample("speech-16k.opx"),
                           status=1)
        self.assertEqual(text(completed.stderr), "opxdec: %s: --start 2000 ms is past the end (0:00:01.503)\n"
                         % sample("sweep-11k.opg"))
        self.assertEqual(os.listdir(out), ["speech-16k.wav"])


class HostTest(Folder):
    CALLS = {
        "speech-16k.opx": ["render:1024", "seek:500", "render:1023", "seek:0", "render:3", "render:0",
                           "seek:5000", "render:1024", "seek:250", "seek:250", "render:4096"],
        "compressed-11k.opx": ["seek:1", "seek:1", "render:1024", "seek:363", "render:100000"],
        "sweep-11k.opg": ["render:1001", "render:2", "seek:500", "render:7", "seek:99999", "render:2"],
        "chord-8k.opd": ["render:1", "seek:1999", "render:100", "render:100"],
        "truncated.opx": ["seek:100", "render:1024", "seek:0", "render:65536", "render:1024"],
    }

    def input(self, name):
        return sample(name) if os.path.exists(sample(name)) else self.path(name)

    def test_calls_give_what_the_stream_called_directly_gives(self):
        for name, calls in self.CALLS.items():
            with self.subTest(name=name):
                path = self.input(name)
                expected_lines, expected_bytes = reference(path, *calls)
                completed = opxdec("host", "--json", "--dump", self.path(name + ".dump"), path, *calls)
                lines = [json.loads(line) for line in text(completed.stdout).splitlines()]
                self.assertEqual(lines[0].pop("arg"), path)
                self.assertEqual(lines, expected_lines)
                self.assertEqual(self.read(name + ".dump"), expected_bytes)

    def test_a_dump_to_standard_output_carries_the_bytes_and_the_calls_go_to_standard_error(self):
        path = sample("speech-16k.opx")
        calls = ["render:1024", "seek:500", "render:1023"]
        expected_lines, expected_bytes = reference(path, *calls)
        completed = opxdec("host", "--json", "--dump", "-", path, *calls)
        self.assertEqual(completed.stdout, expected_bytes)
        lines = [json.loads(line) for line in text(completed.stderr).splitlines()]
        self.assertEqual(lines[0].pop("arg"), path)
        self.assertEqual(lines, expected_lines)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(FIXTURES))

    def test_text_lines_name_each_call_its_argument_and_result(self):
        path = sample("speech-16k.opx")
        lines = text(opxdec("host", path, "render:1023", "seek:500").stdout).splitlines()
        words = ", ".join("%s %s" % (w, v) for w, v in zip(INFO_WORDS, [16000, 1, 16, 3000, 1, 1024, 0, 0]))
        self.assertEqual(lines, ["open %s -> %s" % (path, words), "render 1023 -> 1020", "seek 500 -> 500"])


    def test_a_raw_seek_past_two_gigabytes_moves_there(self):
        # At 22 bytes a millisecond the seek's offset is 28 GB, far past the end:
        # nothing follows it, and a seek back plays again.
        path = sample("sweep-11k.opg")
        lines = text(opxdec("host", path, "seek:1502", "render:4", "seek:1272987056", "render:100", "seek:1502",
                            "render:100").stdout).splitlines()
        self.assertEqual(lines[1:], ["seek 1502 -> 1502", "render 4 -> 4", "seek 1272987056 -> 1272987056",
                                     "render 100 -> 0", "seek 1502 -> 1502", "render 100 -> 30"])


class InfoTest(Folder):
    def test_json_gives_the_file_what_open_reports_and_what_the_header_says(self):
        paths = self.inputs()
        lines = text(opxdec("info", "--json", *paths).stdout).splitlines()
        self.assertEqual(len(lines), len(paths))
        for path, line in zip(paths, lines):
            with self.subTest(path=os.path.basename(path)):
                reported = json.loads(line)
                self.assertEqual(reported["file"], path)
                opened = reference(path)[0][0]
                self.assertEqual({w: reported[w] for w in INFO_WORDS}, {w: opened[w] for w in INFO_WORDS})
                self.assertEqual(reported["file_data_bytes"], os.path.getsize(path) - 28)

    def test_header_facts_and_length(self):
        # The module counts milliseconds of `rate div 1000` samples; a person is shown samples / rate.
        at_44k = self.write("at-44k.opd", stream_file(0x40, 44100, bytes(100000)))
        cases = [  # file, encoding, declared, in the file, the module's length, samples, duration
            (sample("speech-16k.opx"), "4-bit compressed", 24000, 24000, "0:00:03.000", 48000, "0:00:03.000"),
            (sample("sweep-11k.opg"), "raw 16-bit", 33074, 33074, "0:00:01.503", 16537, "0:00:01.499"),
            (self.path("long-claim.opd"), "raw 8-bit", 29784032, 10, "1:02:03.004", 10, "0:00:00.001"),
            (at_44k, "raw 8-bit", 100000, 100000, "0:00:02.272", 100000, "0:00:02.267"),
            (self.path("truncated.opx"), "4-bit compressed", 1000, 600, "0:00:00.090", 1200, "0:00:00.054"),
        ]
        for path, encoding, declared, present, length, samples, duration in cases:
            with self.subTest(path=os.path.basename(path)):
                reported = json.loads(opxdec("info", "--json", path).stdout)
                self.assertEqual((reported["encoding"], reported["declared_data_bytes"],
                                  reported["file_data_bytes"], reported["length"], reported["samples"],
                                  reported["duration"]),
                                 (encoding, declared, present, length, samples, duration))
        info_text = text(opxdec("info", self.path("long-claim.opd")).stdout)
        self.assertIn("length 0:00:00.001 (10 samples), module's length 3723004 ms (1:02:03.004)", info_text)
        self.assertIn("raw 8-bit, 29784032 data bytes declared, 10 in the file (29784022 missing)", info_text)
        self.assertIn("length 0:00:02.267 (100000 samples), module's length 2272 ms (0:00:02.272)",
                      text(opxdec("info", at_44k).stdout))


class BadInputTest(Folder):
    BAD = {  # file contents, the reason given
        "bad-magic.opx": (b"RIFF" + bytes(60), "not an Ombrin PCM stream"),
        "tiny.opx": (b"MCP", "not an Ombrin PCM stream"),
        "low-rate.opx": (stream_file(0x42, 999, bytes(100)), "sample rate of 999 Hz, below the least of 1000 Hz"),
    }

    def test_each_bad_input_is_named_and_the_rest_of_the_batch_converted(self):
        inputs = [self.path("missing.opx")] + [self.write(n, c) for n, (c, _) in self.BAD.items()]
        out = self.path("out")
        completed = opxdec("decode", "-d", out, inputs[0], inputs[1], sample("chord-8k.opd"), *inputs[2:],
                           status=1)
        errors = text(completed.stderr).splitlines()
        reasons = ["cannot open: No such file or directory"] + [reason for _, reason in self.BAD.values()]
        self.assertEqual(len(errors), len(inputs))
        for path, reason, line in zip(inputs, reasons, errors):
            self.assertTrue(line.startswith("opxdec: %s: " % path) and line.endswith(reason), line)
        self.assertEqual(os.listdir(out), ["chord-8k.wav"])

    def test_info_and_host_name_bad_inputs_too(self):
        bad = self.write("bad-magic.opx", self.BAD["bad-magic.opx"][0])
        completed = opxdec("info", bad, sample("chord-8k.opd"), status=1)
        self.assertEqual(text(completed.stderr), "opxdec: %s: not an Ombrin PCM stream\n" % bad)
        self.assertIn("chord-8k.opd", text(completed.stdout))
        completed = opxdec("host", "--dump", self.path("dump"), bad, "render:10", status=1)
        self.assertEqual(text(completed.stderr), "opxdec: %s: not an Ombrin PCM stream\n" % bad)
        self.assertEqual(os.listdir(self.folder).count("dump"), 0)

    def test_an_output_place_that_cannot_be_written_is_named(self):
        blocker = self.write("not-a-folder", b"")
        for args, named in [(["-d", os.path.join(blocker, "sub")], os.path.join(blocker, "sub")),
                            (["-o", os.path.join(self.folder, "none", "x.wav")],
                             os.path.join(self.folder, "none", "x.wav"))]:
            with self.subTest(args=args):
                completed = opxdec("decode", *args, sample("chord-8k.opd"), status=1)
                self.assertTrue(text(completed.stderr).startswith("opxdec: %s: " % named), completed.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(list(FIXTURES) + ["not-a-folder"]))

    def test_an_existing_output_is_replaced_only_with_force(self):
        out = self.write("kept.wav", b"keep me")
        completed = opxdec("decode", "-o", out, sample("chord-8k.opd"), status=1)
        self.assertEqual(text(completed.stderr), "opxdec: %s: already exists (--force replaces it)\n" % out)
        self.assertEqual(self.read("kept.wav"), b"keep me")
        opxdec("decode", "--force", "-o", out, sample("chord-8k.opd"))
        self.assertEqual(self.read("kept.wav")[:4], b"RIFF")
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])

    def test_force_onto_a_pipe_writes_into_it_and_keeps_it(self):
        if CONFIG.emulator:
            self.skipTest("named pipes are a native matter")
        fifo = self.path("pipe")
        os.mkfifo(fifo)
        received = []
        # A daemon: were the pipe replaced, its reader would wait for ever.
        reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()), daemon=True)
        reader.start()
        opxdec("decode", "--raw", "--force", "-o", fifo, sample("chord-8k.opd"))
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        reader.join(timeout=60)
        _, rendered = reference(sample("chord-8k.opd"), "render:100000")
        self.assertEqual(received, [rendered])
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])

    def test_bad_option_values_are_usage_errors(self):
        good = sample("chord-8k.opd")
        cases = [
            ["decode", "--block", "0", good], ["decode", "--start", "-1", good], ["decode", "--end", "1.5", good],
            ["decode", "--start", "4294967296", good], ["decode", "--end", "5", "--start", "10", good],
            ["decode", "-o", self.path("x.wav"), good, good], ["decode", "--bogus", good], ["decode"],
            ["host", good, "render:abc"], ["host", good, "jump:5"], ["host", good, "render:-1"],
            ["host", good, "seek"], ["info"], [],
            ["decode", "-d", "", self.path("odd-8bit.opd")],  # not "beside each input"
        ]
        for args in cases:
            with self.subTest(args=args):
                completed = opxdec(*args, status=2)
                self.assertEqual(completed.stdout, b"")
                self.assertNotEqual(completed.stderr, b"")
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(FIXTURES))

    def test_usage_errors_say_what_is_wrong(self):
        cases = [
            (["bogus", "x.opx"], 'unknown subcommand "bogus"'),
            (["--module", "m.kpi", "bogus"], 'unknown subcommand "bogus"'),
            (["decode", "--block", "abc", sample("chord-8k.opd")], '"abc" is not a number'),
            (["decode", "-d", "", self.path("odd-8bit.opd")], "--directory: the folder name is empty"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                self.assertIn(words, text(opxdec(*args, status=2).stderr).splitlines()[0])

    def test_help_and_version(self):
        self.assertEqual(text(opxdec("--version").stdout).strip(), "opxdec " + CONFIG.version)
        for command in ["info", "decode", "host"]:
            self.assertIn("Usage:", text(opxdec(command, "--help").stdout))

    def test_windows_device_names_are_not_regular_files(self):
        if not CONFIG.emulator:
            self.skipTest("the Windows programs only")
        names = ["COM1", "AUX", "aux.opd", "NUL", "nul.opx", "CON", "Lpt9.x.opx", "com1 .", "prn",
                 os.path.join(self.folder, "Aux.opx"), "\\\\.\\COM2", "\\\\.\\pipe\\opxdec-none"]
        for name in names:
            with self.subTest(name=name):
                # A port that is opened waits for ever.
                completed = subprocess.run(CONFIG.emulator + [CONFIG.opxdec, "info", name], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, timeout=30)
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(text(completed.stderr), "opxdec: %s: not a regular file\n" % name)

    def test_an_interrupted_conversion_leaves_no_output(self):
        if CONFIG.emulator:
            self.skipTest("a signal reaches only a native program")
        # Big enough, in single-byte renders, to be still running when the signal comes.
        big = self.path("big.opd")
        with open(big, "wb") as f:
            f.write(stream_file(0x40, 8000, b"", declared=0))
            f.truncate(28 + (1 << 30))
        out = self.path("out")
        os.mkdir(out)
        process = subprocess.Popen([CONFIG.opxdec, "decode", "-d", out, big], stderr=subprocess.PIPE)
        time.sleep(0.5)
        process.send_signal(signal.SIGINT)
        _, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, stderr)
        self.assertEqual(text(stderr), "opxdec: %s: interrupted; no output written\n" % big)
        self.assertEqual(os.listdir(out), [])


def native_only(case):
    if CONFIG.emulator:
        case.skipTest("links, FIFOs, devices and signals are native matters")


def wav_of(data):
    """The WAV header's RIFF and data sizes, and the frames Python's wave module reads."""
    riff_size, data_size = struct.unpack_from("<I", data, 4)[0], struct.unpack_from("<I", data, 76)[0]
    with wave.open(io.BytesIO(data), "rb") as w:
        frames = w.readframes(1 << 30)
    return riff_size, data_size, frames


def piped(args, stdin=None):
    """`opxdec ARGS` with standard output into a pipe: its status, output and error text."""
    process = subprocess.Popen(CONFIG.emulator + [CONFIG.opxdec] + [str(a) for a in args], stdin=stdin,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate(timeout=120)
    return process.returncode, out, text(err)


class OutputsTest(Folder):
    def test_inputs_that_share_an_output_are_refused_before_anything_converts(self):
        os.mkdir(self.path("one"))
        os.mkdir(self.path("two"))
        a_opx = self.write("a.opx", self.read("compressed-11k.opx"))
        a_opd = self.write("a.opd", self.read("odd-8bit.opd"))
        one = self.write("one/x.opg", self.read("extra-16bit.opg"))
        two = self.write("two/x.opg", self.read("extra-16bit.opg"))
        good = self.write("good.opd", self.read("odd-8bit.opd"))
        cases = [  # arguments, the output, (refused input, the input that keeps the output)
            (["--force", a_opx, good, a_opd], self.path("a.wav"), [(a_opd, a_opx)]),
            (["-d", self.path("out"), one, good, two], self.path("out/x.wav"), [(two, one)]),
            (["-d", self.path("out"), one, one, "%s/../one/x.opg" % self.path("two")], self.path("out/x.wav"),
             [(one, one), ("%s/../one/x.opg" % self.path("two"), one)]),
        ]
        for args, output, refused in cases:
            with self.subTest(args=args):
                shutil.rmtree(self.path("out"), ignore_errors=True)
                completed = opxdec("decode", *args, status=1)
                # The Windows program joins a folder and a name with a backslash.
                self.assertEqual(text(completed.stderr).replace("\\", "/").splitlines(), [
                    "opxdec: %s: %s is also the output of %s" % (
                        input, output if "-d" not in args else os.path.join(self.path("out"), "x.wav"), first)
                    for input, first in refused])
                self.assertEqual(self.read(output), opxdec("decode", "-o", "-", refused[0][1]).stdout)
                self.assertEqual(os.path.exists(os.path.join(os.path.dirname(output), "good.wav")), good in args)

    def test_standard_output_appended_to_an_input_is_refused_before_anything_is_written(self):
        stream = self.write("in.opx", self.read("compressed-11k.opx"))
        source = self.write("in.wav", opxdec("decode", "-o", "-", sample("chord-8k.opd")).stdout)
        cases = [  # arguments, the input that standard output is, the reason
            (["decode", "-o", "-", stream], stream, "standard output is this input file"),
            (["host", "--dump", "-", stream, "render:100"], stream, "standard output is this input file"),
            (["encode", "-o", "-", source], source, "standard output is this input file"),
        ]
        if not CONFIG.emulator:  # the same file through the link to the descriptor
            cases.append((["decode", "--force", "-o", "/dev/stdout", stream], stream,
                          "the output would replace this input"))
        for args, input, reason in cases:
            with self.subTest(args=args):
                before = self.read(input)
                with open(input, "ab") as appended, tempfile.TemporaryFile() as stderr:
                    status = subprocess.run(CONFIG.emulator + [CONFIG.opxdec] + args, stdout=appended,
                                            stderr=stderr, timeout=120).returncode
                    stderr.seek(0)
                    error = text(stderr.read())
                self.assertEqual((status, error), (1, "opxdec: %s: %s; name another output\n" % (input, reason)))
                self.assertEqual(self.read(input), before)
        # Standard output into another file still takes the stream.
        with open(self.path("other.wav"), "wb") as other:
            status = subprocess.run(CONFIG.emulator + [CONFIG.opxdec, "decode", "-o", "-", stream], stdout=other,
                                    timeout=120).returncode
        self.assertEqual(status, 0)
        self.assertEqual(self.read("other.wav"), opxdec("decode", "-o", "-", stream).stdout)

    def test_a_replaced_output_keeps_the_mode_owner_and_group_of_the_file_it_replaces(self):
        native_only(self)
        wav_input = self.write("tone.wav", opxdec("decode", "-o", "-", sample("chord-8k.opd")).stdout)
        cases = [  # arguments after --force, the output, its mode
            (["decode", "-o", self.path("a.wav"), sample("chord-8k.opd")], self.path("a.wav"), 0o640),
            (["encode", "-o", self.path("a.opx"), wav_input], self.path("a.opx"), 0o600),
            (["host", "--dump", self.path("a.dump"), sample("chord-8k.opd"), "render:10"], self.path("a.dump"),
             0o751),
        ]
        # Only a process that may give files away can show the owner kept.
        owner = (4321, 8765) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        for args, output, mode in cases:
            with self.subTest(args=args[:1]):
                with open(output, "wb") as f:
                    f.write(b"old")
                os.chmod(output, mode)
                os.chown(output, *owner)
                opxdec(args[0], "--force", *args[1:])
                kept = os.stat(output)
                self.assertNotEqual(self.read(output), b"old")
                self.assertEqual((stat.S_IMODE(kept.st_mode), kept.st_uid, kept.st_gid), (mode,) + owner)
        # A new output gets the mode the process makes files with.
        umask = os.umask(0o022)
        os.umask(umask)
        opxdec("decode", "-o", self.path("new.wav"), sample("chord-8k.opd"))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("new.wav")).st_mode), 0o666 & ~umask)

    def test_a_link_as_the_output_keeps_leading_to_the_new_file(self):
        native_only(self)
        os.mkdir(self.path("real"))
        target = self.write("real/target.wav", b"old")
        os.symlink(target, self.path("link.wav"))
        os.symlink("link.wav", self.path("chain.wav"))
        os.symlink(os.path.join("real", "new.wav"), self.path("dangling.wav"))
        expected = opxdec("decode", "-o", "-", sample("chord-8k.opd")).stdout
        for name, final in [("link.wav", target), ("chain.wav", target), ("dangling.wav", self.path("real/new.wav"))]:
            with self.subTest(name=name):
                completed = opxdec("decode", "-o", self.path(name), sample("chord-8k.opd"), status=1)
                self.assertIn("already exists (--force replaces it)", text(completed.stderr))
                opxdec("decode", "--force", "-o", self.path(name), sample("chord-8k.opd"))
                self.assertTrue(os.path.islink(self.path(name)))
                with open(final, "rb") as f:
                    self.assertEqual(f.read(), expected)
                self.assertEqual([n for n in os.listdir(self.folder) + os.listdir(self.path("real"))
                                  if n.startswith(".")], [])

    def test_a_link_into_proc_is_written_through_in_place(self):
        native_only(self)
        # What /dev/stdout is: a link to the descriptor, never to be renamed over.
        os.symlink("/proc/self/fd/1", self.path("stdout-link"))
        with open(self.path("captured.wav"), "wb") as captured:
            status = subprocess.run([CONFIG.opxdec, "decode", "--force", "-o", self.path("stdout-link"),
                                     sample("chord-8k.opd")], stdout=captured, timeout=60).returncode
        self.assertEqual(status, 0)
        self.assertTrue(os.path.islink(self.path("stdout-link")))
        self.assertEqual(self.read("captured.wav"), opxdec("decode", "-o", "-", sample("chord-8k.opd")).stdout)

    def test_a_pipe_gets_a_wav_whose_header_comes_first(self):
        native_only(self)
        fixture = self.path("compressed-11k.opx")
        cases = [  # decode arguments, the sizes in the header (None: those of the file written with -o)
            ([sample("sweep-11k.opg")], None), ([self.path("odd-8bit.opd")], None),
            (["--start", 1, "--end", 100, fixture], None), (["--block", 3, fixture], None),
            (["--start", 50, self.path("extra-16bit.opg")], None), ([self.path("truncated.opx")], None),
            (["--module", CONFIG.module, sample("chord-8k.opd")], 0xFFFFFFFF),
        ]
        for args, announced in cases:
            with self.subTest(args=args):
                options = args[:2] if args[0] == "--module" else []
                as_file = opxdec(*options, "decode", "-o", self.path("file.wav"), "--force", *args[len(options):])
                self.assertEqual(as_file.stderr, b"")
                expected = wav_of(self.read("file.wav"))[2]
                status, out, err = piped(options + ["decode", "-o", "-"] + args[len(options):])
                self.assertEqual((status, err), (0, ""))
                riff_size, data_size, frames = wav_of(out)
                self.assertEqual(frames, expected)
                if announced is None:
                    self.assertEqual(out, self.read("file.wav"))
                else:
                    self.assertEqual((riff_size, data_size), (announced, announced))
                # sox reads it from a pipe too.
                sox = subprocess.run(["sox", "-t", "wav", "-", "-t", "raw", "-"], input=out,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(sox.stdout, expected, sox.stderr)

    def test_a_fifo_named_as_the_output_gets_a_whole_wav(self):
        native_only(self)
        fifo = self.path("pipe.wav")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(open(fifo, "rb").read()), daemon=True)
        reader.start()
        opxdec("decode", "--force", "-o", fifo, sample("sweep-11k.opg"))
        reader.join(timeout=60)
        self.assertEqual(received, [opxdec("decode", "-o", "-", sample("sweep-11k.opg")).stdout])

    def test_long_output_names_fit_their_temporary_names_in_the_folder(self):
        native_only(self)
        for stem in ["x" * 251, "é" * 125]:  # names of 255 and 254 bytes with ".wav"
            with self.subTest(stem=stem[:3]):
                source = self.write(stem + ".opd", self.read("odd-8bit.opd"))
                opxdec("decode", source)
                self.assertEqual(self.read(stem + ".wav")[:4], b"RIFF")
                opxdec("decode", "--raw", "-o", self.path(stem[:-4] + ".raw"), source)
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])

    def test_output_that_standard_output_refuses_fails_the_run(self):
        native_only(self)
        wav_input = self.write("tone.wav", opxdec("decode", "-o", "-", sample("chord-8k.opd")).stdout)
        for args in [["info", sample("chord-8k.opd")], ["info", "--json", *[sample(n) for n in sample_names()]],
                     ["host", sample("chord-8k.opd"), "render:10"], ["encode", "-v", "--force", wav_input],
                     ["decode", "-o", "-", sample("chord-8k.opd")]]:
            with self.subTest(args=args[:2]):
                with open("/dev/full", "wb") as full:
                    completed = subprocess.run([CONFIG.opxdec] + args, stdout=full, stderr=subprocess.PIPE,
                                               timeout=60)
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(text(completed.stderr),
                                 "opxdec: standard output: cannot write: No space left on device\n")

    def test_error_lines_start_a_line_of_their_own_under_a_progress_bar(self):
        native_only(self)
        # A name longer than the bar's label, of two-byte characters, and an output that fails at once.
        name = self.write("é" * 40 + ".opd", FIXTURES["long-claim.opd"])
        primary, secondary = pty.openpty()
        try:
            completed = subprocess.run([CONFIG.opxdec, "decode", "--force", "-o", "/dev/full", name],
                                       stderr=secondary, timeout=60)
            os.close(secondary)
            secondary = None
            shown = b""
            while True:
                try:
                    chunk = os.read(primary, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            os.close(primary)
            if secondary is not None:
                os.close(secondary)
        self.assertEqual(completed.returncode, 1)
        shown = shown.decode("utf-8")  # no character cut in two
        self.assertIn("[", shown)  # the bar was drawn
        error = shown.index("opxdec: /dev/full: cannot write: No space left on device")
        self.assertIn(shown[error - 1], "\r\n")


def wait_until_blocked(process, seconds=20):
    """Whether `process` came to wait for a FIFO's reader or in a full pipe within `seconds`: once it
    does, a signal finds its handlers set. Any of its threads may be the one that waits."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        try:
            tasks = os.listdir("/proc/%d/task" % process.pid)
        except OSError:
            tasks = []
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/wchan" % (process.pid, task)) as f:
                    waits_in = f.read()
            except OSError:
                continue
            if any(word in waits_in for word in ("partner", "pipe", "fifo")):
                return True
        time.sleep(0.02)
    return False


class SignalsTest(Folder):
    def test_inputs_that_are_not_regular_files_are_refused_at_once(self):
        native_only(self)
        fifo = self.path("fifo.opx")
        os.mkfifo(fifo)
        for args in [["info", fifo], ["info", "--json", fifo], ["decode", "-o", self.path("x.wav"), fifo],
                     ["host", fifo, "render:10"], ["encode", "-o", self.path("x.opx"), self.folder],
                     ["info", self.folder]]:
            with self.subTest(args=args):
                completed = subprocess.run([CONFIG.opxdec] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           timeout=20)
                self.assertEqual(completed.returncode, 1)
                named = args[1] if args[0] == "host" else args[-1]
                self.assertEqual(text(completed.stderr), "opxdec: %s: not a regular file\n" % named)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(list(FIXTURES) + ["fifo.opx"]))

    def test_the_wait_for_a_blocked_child_sees_a_full_pipe_and_a_fifo_and_nothing_else(self):
        native_only(self)
        fifo = self.path("nobody-opens")
        os.mkfifo(fifo)
        cases = [  # the child, whether it comes to wait for a reader
            ("import sys\nwhile True: sys.stdout.buffer.write(bytes(65536))", True),
            ("open(%r, 'wb')" % fifo, True),
            ("import time\ntime.sleep(60)", False),
        ]
        for program, waits in cases:
            with self.subTest(program=program):
                process = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE)
                try:
                    self.assertEqual(wait_until_blocked(process, seconds=20 if waits else 1), waits)
                finally:
                    process.kill()
                    process.wait()
                    process.stdout.close()

    def test_a_request_to_stop_ends_every_subcommand(self):
        native_only(self)
        fifo = self.path("nobody-reads")
        os.mkfifo(fifo)
        wav_input = self.write("tone.wav", opxdec("decode", "-o", "-", sample("chord-8k.opd")).stdout)
        many = [sample("chord-8k.opd")] * 2000
        cases = [  # arguments, the signal; each waits: for a reader of the FIFO, or of a full pipe
            (["decode", "--force", "-o", fifo, sample("chord-8k.opd")], signal.SIGTERM),
            (["host", "--force", "--dump", fifo, sample("chord-8k.opd"), "render:10"], signal.SIGINT),
            (["encode", "--force", "-o", fifo, wav_input], signal.SIGINT),
            (["info", *many], signal.SIGTERM),
            (["host", sample("chord-8k.opd"), *["render:1"] * 20000], signal.SIGINT),
        ]
        for args, sent in cases:
            with self.subTest(args=args[:2], signal=sent):
                process = subprocess.Popen([CONFIG.opxdec] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                blocked = wait_until_blocked(process)
                process.send_signal(sent)
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
                    self.fail("still running after the signal")
                finally:
                    process.stdout.close()
                    process.stderr.close()
                self.assertTrue(blocked, "never seen waiting, so the signal may have come before its handlers")
                self.assertEqual(process.returncode, 128 + sent)
                self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
                self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])

    def test_an_interrupted_decode_to_standard_output_says_how_much_it_wrote(self):
        native_only(self)
        big = self.path("big.opd")
        with open(big, "wb") as f:
            f.write(stream_file(0x40, 8000, b"", declared=0))
            f.truncate(28 + (1 << 30))
        for options in [["--raw"], ["--format", "ogg"]]:
            with self.subTest(options=options), open(self.path("out"), "wb") as out:
                process = subprocess.Popen([CONFIG.opxdec, "decode", *options, "--block", "1", "-o", "-", big],
                                           stdout=out, stderr=subprocess.PIPE)
                deadline = time.monotonic() + 20
                while os.path.getsize(self.path("out")) == 0 and time.monotonic() < deadline:
                    time.sleep(0.05)
                process.send_signal(signal.SIGINT)
                _, stderr = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 130)
                written = os.path.getsize(self.path("out"))
                self.assertGreater(written, 0)
                self.assertEqual(text(stderr), "opxdec: %s: interrupted after writing %d bytes to standard output\n"
                                 % (big, written))


class ModuleTest(Folder):
    def test_a_module_file_converts_as_the_default_module_does(self):
        for path in [sample("speech-16k.opx"), sample("sweep-11k.opg")]:
            with self.subTest(path=os.path.basename(path)):
                expected = opxdec("decode", "-o", "-", path).stdout
                self.assertEqual(opxdec("--module", CONFIG.module, "decode", "-o", "-", path).stdout, expected)
                self.assertEqual(opxdec("info", "--module", CONFIG.module, "--json", path).stdout,
                                 opxdec("info", "--json", path).stdout)

    def test_a_module_given_by_path_gets_no_reasons_of_ours(self):
        bad = self.write("bad-magic.opx", b"RIFF" + bytes(60))
        completed = opxdec("--module", CONFIG.module, "info", bad, self.path("missing.opx"), status=1)
        self.assertEqual(text(completed.stderr).splitlines(), [
            "opxdec: %s: the module could not open it" % bad,
            "opxdec: %s: cannot open: No such file or directory" % self.path("missing.opx")])
        completed = opxdec("--module", self.path("none.kpi"), "info", bad, status=1)
        self.assertEqual(text(completed.stderr), "opxdec: %s: cannot load the module: no such file\n"
                         % self.path("none.kpi"))

    def test_a_module_of_the_other_architecture_is_named_as_such(self):
        if not CONFIG.emulator:
            self.skipTest("the Windows programs only")
        bits = {0x014C: 32, 0x8664: 64}
        own = pe_machine(CONFIG.opxdec)
        other = next(machine for machine in bits if machine != own)
        # The start of a PE file: the DOS header's pointer to the signature, the machine.
        module = self.write("other.kpi", b"MZ" + bytes(58) + struct.pack("<I", 64) + b"PE\0\0" +
                            struct.pack("<H", other) + bytes(128))
        completed = opxdec("--module", module, "info", sample("chord-8k.opd"), status=1)
        self.assertEqual(text(completed.stderr),
                         "opxdec: %s: cannot load the module: a %d-bit module; this opxdec.exe is %d-bit\n"
                         % (module, bits[other], bits[own]))


class SndfileInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


def read_with_sndfile(path):
    """The rate and the 16-bit samples of an audio file, as libsndfile reads it."""
    library = ctypes.CDLL("libsndfile.so.1")
    library.sf_open.restype = ctypes.c_void_p
    library.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SndfileInfo)]
    library.sf_readf_short.restype = ctypes.c_int64
    library.sf_readf_short.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_short), ctypes.c_int64]
    library.sf_close.argtypes = [ctypes.c_void_p]
    info = SndfileInfo()
    handle = library.sf_open(os.fsencode(path), 0x10, ctypes.byref(info))  # SFM_READ
    if not handle:
        raise AssertionError("libsndfile cannot open " + path)
    samples = array.array("h")
    block = (ctypes.c_short * 65536)()
    while True:
        read = library.sf_readf_short(handle, block, 65536)
        if read <= 0:
            break
        samples.extend(block[:read])
    library.sf_close(handle)
    return info.samplerate, samples


def read_with_ffmpeg(path):
    completed = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if completed.returncode != 0:
        raise AssertionError("ffmpeg cannot read %s: %s" % (path, text(completed.stderr)))
    return array.array("h", completed.stdout)


def as_16_bit(rendered, bits):
    """The rendered bytes as 16-bit samples, 8-bit ones (unsigned) scaled up as libsndfile scales them."""
    if bits == 16:
        return array.array("h", rendered[:len(rendered) // 2 * 2])
    return array.array("h", [(b - 128) * 256 for b in rendered])


def resampled(samples, from_rate, to_rate):
    """`samples` at another rate, by straight lines between them: a rough reference for a loose comparison."""
    out = []
    for index in range(-(-len(samples) * to_rate // from_rate)):
        position = index * from_rate / to_rate
        whole = int(position)
        after = samples[whole + 1] if whole + 1 < len(samples) else 0
        out.append(samples[whole] + (after - samples[whole]) * (position - whole))
    return out


def correlation(a, b):
    mean_a, mean_b = sum(a) / len(a), sum(b) / len(b)
    cross = sum((x - mean_a) * (y - mean_b) for x, y in zip(a, b))
    return cross / math.sqrt(sum((x - mean_a) ** 2 for x in a) * sum((y - mean_b) ** 2 for y in b))


def ogg_pages(path):
    """Each Ogg page of a file as (flags, granule position, serial, sequence, body), its checksum checked."""
    def crc(data):
        value = 0
        for byte in data:
            value ^= byte << 24
            for _ in range(8):
                value = (value << 1 ^ 0x04C11DB7 if value & 0x80000000 else value << 1) & 0xFFFFFFFF
        return value

    data, pages, at = open(path, "rb").read(), [], 0
    while at < len(data):
        assert data[at:at + 4] == b"OggS", "no page at byte %d" % at
        flags, granule, serial, sequence, checksum, count = struct.unpack("<BqIIIB", data[at + 5:at + 27])
        size = 27 + count + sum(data[at + 27:at + 27 + count])
        page = data[at:at + size]
        assert crc(page[:22] + bytes(4) + page[26:]) == checksum, "bad checksum on page %d" % sequence
        pages.append((flags, granule, serial, sequence, page[27 + count:]))
        at += size
    return pages


class FormatsTest(Folder):
    """FLAC, Ogg Vorbis and Opus, written through libsndfile and read back by libsndfile and by ffmpeg."""

    def rendered(self, path):
        lines, data = reference(path, "drain:unit")
        return lines[0]["sample_rate"], as_16_bit(data, lines[0]["bits_per_sample"])

    def test_flac_holds_exactly_the_rendered_samples(self):
        native_only(self)
        cases = [  # input, decode options
            (sample("speech-16k.opx"), []), (sample("sweep-11k.opg"), []), (sample("chord-8k.opd"), []),
            (sample("chord-44k.opx"), []), (self.path("odd-8bit.opd"), []), (self.path("truncated.opx"), []),
            (sample("sweep-11k.opg"), ["--block", 3]), (self.path("odd-8bit.opd"), ["--block", 1]),
        ]
        for path, options in cases:
            with self.subTest(path=os.path.basename(path), options=options):
                rate, expected = self.rendered(path)
                out = self.path("out.flac")
                opxdec("decode", "--force", "--format", "flac", "-o", out, *options, path)
                self.assertEqual(read_with_sndfile(out), (rate, expected))
                self.assertEqual(read_with_ffmpeg(out), expected)

    def test_ogg_and_opus_keep_the_length_and_the_shape_of_the_signal(self):
        native_only(self)
        cases = [  # format, input, the rate written (Opus takes 8, 12, 16, 24 and 48 kHz only)
            ("ogg", sample("speech-16k.opx"), 16000), ("ogg", sample("chord-44k.opx"), 44100),
            ("ogg", sample("chord-8k.opd"), 8000), ("opus", sample("speech-16k.opx"), 16000),
            ("opus", sample("chord-8k.opd"), 8000), ("opus", sample("sweep-11k.opg"), 12000),
            ("opus", sample("chord-44k.opx"), 48000),
        ]
        for name, path, written_rate in cases:
            with self.subTest(format=name, path=os.path.basename(path)):
                rate, expected = self.rendered(path)
                out = self.path("out." + name)
                opxdec("decode", "--force", "--format", name, "-o", out, path)
                got_rate, samples = read_with_sndfile(out)
                self.assertEqual(got_rate, written_rate)
                # As long as the stream, at the rate written.
                length = -(-len(expected) * written_rate // rate)
                at_written_rate = expected if rate == written_rate else resampled(expected, rate, written_rate)
                # ffmpeg decodes Opus at 48 kHz, the rate its codec runs at whatever the header says.
                ffmpeg_scale = 48000 // written_rate if name == "opus" else 1
                for reader, decoded, scale in [("libsndfile", samples, 1),
                                               ("ffmpeg", read_with_ffmpeg(out), ffmpeg_scale)]:
                    self.assertEqual(len(decoded), scale * length, reader)
                    self.assertGreater(correlation(decoded[::scale], at_written_rate), 0.95, reader)

    def test_streams_without_samples_give_complete_empty_files(self):
        native_only(self)
        inputs = [self.write("header-only.opx", stream_file(0x42, 22050, b"")),
                  self.write("empty-8bit.opd", stream_file(0x40, 8000, b""))]
        for path in inputs:
            for name in ["flac", "ogg", "opus"]:
                with self.subTest(path=os.path.basename(path), format=name):
                    out = self.path("out." + name)
                    opxdec("decode", "--force", "--format", name, "-o", out, path)
                    self.assertEqual(len(read_with_sndfile(out)[1]), 0)
                    self.assertEqual(len(read_with_ffmpeg(out)), 0)
                    if name == "flac":
                        continue
                    pages = ogg_pages(out)
                    self.assertEqual([flags & 4 for flags, *_ in pages][-1], 4, "no end-of-stream page")
                    self.assertEqual([sequence for *_, sequence, _ in pages], list(range(len(pages))))
                    if name == "opus":
                        pre_skip = struct.unpack("<H", pages[0][4][10:12])[0]
                        self.assertEqual(pages[-1][1], pre_skip, "the last granule position is not the pre-skip")

    def test_outputs_are_named_for_their_format_and_refused_where_it_cannot_hold_the_stream(self):
        stream = self.write("tone.opx", self.read("compressed-11k.opx"))
        if CONFIG.emulator:
            for name in ["flac", "ogg", "opus"]:
                with self.subTest(format=name):
                    completed = opxdec("decode", "--format", name, stream, status=1)
                    self.assertEqual(text(completed.stderr), "opxdec: --format %s: this Windows build writes wav "
                                     "and raw only (flac, ogg and opus are written through libsndfile, which it "
                                     "lacks)\n" % name)
            self.assertEqual(sorted(os.listdir(self.folder)), sorted(list(FIXTURES) + ["tone.opx"]))
            return
        for name, extension in [("flac", ".flac"), ("ogg", ".ogg"), ("opus", ".opus"), ("raw", ".raw"),
                                ("wav", ".wav")]:
            opxdec("decode", "--format", name, stream)
            self.assertTrue(os.path.exists(self.path("tone" + extension)), name)
        self.assertEqual(self.read("tone.raw"), opxdec("decode", "--raw", "-o", "-", stream).stdout)
        self.assertEqual(self.read("tone.wav"), opxdec("decode", "-o", "-", stream).stdout)
        # Ogg pages go out in order, so a pipe takes them; FLAC completes its first block last.
        status, out, err = piped(["decode", "--format", "ogg", "-o", "-", stream])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out[:4], b"OggS")
        self.assertEqual(piped(["decode", "--format", "flac", "-o", "-", stream]),
                         (1, b"", "opxdec: standard output: FLAC output needs a file it can go back in, not a pipe "
                          "or terminal (wav, raw, ogg and opus stream)\n"))
        self.assertEqual(opxdec("decode", "--raw", "--format", "wav", stream, status=2).stdout, b"")
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])

    def test_libsndfile_and_libsoxr_are_loaded_only_for_what_needs_them(self):
        native_only(self)
        stream = self.path("compressed-11k.opx")
        # Ogg Vorbis keeps the stream's 11025 Hz; Opus converts it to 12000 Hz.
        for name, sndfile, soxr in [("wav", False, False), ("raw", False, False), ("ogg", True, False),
                                    ("opus", True, True)]:
            with self.subTest(format=name):
                completed = cli_harness.run([], CONFIG.opxdec, "decode", "--force", "--format", name, stream,
                                            env=dict(os.environ, LD_DEBUG="files"), check_status=0)
                self.assertEqual(b"libsndfile.so" in completed.stderr, sndfile)
                self.assertEqual(b"libsoxr.so" in completed.stderr, soxr)


class Module2Test(Folder):
    """The tool driving a module of the newer decoder interface (opxdec2)."""

    def test_every_file_converts_as_through_the_default_module(self):
        paths = [sample(n) for n in sample_names()]
        paths += [self.write(name, data) for name, data in FIXTURES.items() if name != "long-claim.opd"]
        for path in paths:
            with self.subTest(path=os.path.basename(path)):
                expected = opxdec("decode", "-o", "-", path).stdout
                self.assertEqual(opxdec("--module", CONFIG.module2, "decode", "-o", "-", path).stdout, expected)

    def test_start_and_end_are_exact_to_the_sample(self):
        # 22050 and 11025 Hz: a millisecond is no whole number of samples.
        for name, rate in [("sweep-22k.opx", 22050), ("sweep-11k.opg", 11025)]:
            whole = opxdec("decode", "--raw", "-o", "-", sample(name)).stdout
            for start, end in [(0, 1), (333, 1000), (999, 1001), (1, 1499)]:
                with self.subTest(name=name, start=start, end=end):
                    got = opxdec("--module", CONFIG.module2, "decode", "--raw", "--start", str(start), "--end",
                                 str(end), "-o", "-", sample(name)).stdout
                    first, last = start * rate // 1000, end * rate // 1000
                    self.assertEqual(got, whole[2 * first:2 * last])

    def test_a_name_in_any_script_reaches_the_module_through_the_file(self):
        with open(sample("chord-8k.opd"), "rb") as f:
            path = self.write("\u97f3\u58f0 \u03a9mega.opd", f.read())
        self.assertEqual(opxdec("--module", CONFIG.module2, "decode", "-o", "-", path).stdout,
                         opxdec("decode", "-o", "-", sample("chord-8k.opd")).stdout)

    def test_a_file_it_refuses_gets_the_module_line(self):
        bad = self.write("bad-magic.opx", b"RIFF" + bytes(60))
        completed = opxdec("--module", CONFIG.module2, "decode", "-o", self.path("out.wav"), bad, status=1)
        self.assertEqual(text(completed.stderr), "opxdec: %s: the module could not open it\n" % bad)
        self.assertFalse(os.path.exists(self.path("out.wav")))


def pe_machine(path):
    with open(path, "rb") as f:
        header = f.read(4096)
    signature = struct.unpack_from("<I", header, 0x3C)[0]
    return struct.unpack_from("<H", header, signature + 4)[0]


class NamesTest(Folder):
    """Names beyond ASCII, which the Windows program takes from its UTF-16 command line."""

    # Each name holds a different stream, so that a mix-up shows. The last two
    # differ in one letter that the ANSI code page would turn into the other.
    NAMED = {
        os.path.join("café", "x.opx"): "speech-16k.opx",
        "ünï.opd": "chord-8k.opd",
        "€uro.opx": "sweep-22k.opx",
        "音声.opx": "chord-44k.opx",
        "Ωmega.opg": "sweep-11k.opg",
        "Omega.opg": None,  # odd-8bit.opd
    }

    def setUp(self):
        super().setUp()
        # Wine reads its arguments in the locale's encoding: names beyond ASCII need UTF-8.
        self._locale = os.environ.get("LC_ALL")
        os.environ["LC_ALL"] = "C.UTF-8"
        os.mkdir(self.path("café"))
        for name, source in self.NAMED.items():
            self.write(name, FIXTURES["odd-8bit.opd"] if source is None else open(sample(source), "rb").read())

    def tearDown(self):
        if self._locale is None:
            del os.environ["LC_ALL"]
        else:
            os.environ["LC_ALL"] = self._locale
        super().tearDown()

    def test_every_name_is_opened_created_and_reported_as_given(self):
        paths = [self.path(n) for n in self.NAMED]
        lines = text(opxdec("info", "--json", *paths).stdout).splitlines()
        self.assertEqual([json.loads(line)["file"] for line in lines], paths)
        for path, line in zip(paths, lines):
            with self.subTest(path=path):
                reported = json.loads(line)
                opened = reference(self.write("ascii", open(path, "rb").read()))[0][0]
                self.assertEqual({w: reported[w] for w in INFO_WORDS}, {w: opened[w] for w in INFO_WORDS})
                self.assertEqual(reported["file_data_bytes"], os.path.getsize(path) - 28)
        opxdec("decode", *paths)
        for path in paths:
            with self.subTest(path=path):
                expected = opxdec("decode", "-o", "-", self.write("ascii", open(path, "rb").read())).stdout
                with open(os.path.splitext(path)[0] + ".wav", "rb") as f:
                    self.assertEqual(f.read(), expected)

    def test_a_program_in_a_folder_named_beyond_ascii_finds_its_module(self):
        folder = self.path("Tools – 2026")
        os.mkdir(folder)
        program = os.path.join(folder, os.path.basename(CONFIG.opxdec))
        for part in [CONFIG.opxdec] + ([CONFIG.module] if CONFIG.emulator else []):
            with open(part, "rb") as f, open(os.path.join(folder, os.path.basename(part)), "wb") as copy:
                copy.write(f.read())
        os.chmod(program, 0o755)
        completed = run(program, "info", "--json", self.path("音声.opx"), check_status=0)
        self.assertEqual(json.loads(completed.stdout)["sample_rate"], 44100)
        if CONFIG.emulator:  # and a module named by such a path
            completed = opxdec("--module", os.path.join(folder, "opxdec.kpi"), "info", "--json",
                               self.path("音声.opx"))
            self.assertEqual(json.loads(completed.stdout)["sample_rate"], 44100)

    def test_json_is_utf8_whatever_bytes_a_native_name_holds(self):
        if CONFIG.emulator:
            self.skipTest("Windows names are UTF-16, so always convert")
        name = os.fsdecode(b"bad-\xff\xc3(-\xed\xa0\x80.opd")  # not UTF-8: a stray byte, a cut, a surrogate
        path = self.write(name, FIXTURES["odd-8bit.opd"])
        completed = opxdec("info", "--json", path)
        self.assertEqual(json.loads(completed.stdout.decode("utf-8"))["file"],
                         os.path.join(self.folder, "bad-\ufffd\ufffd(-\ufffd\ufffd\ufffd.opd"))
        completed = opxdec("host", "--json", path, "render:1")
        self.assertEqual(json.loads(completed.stdout.decode("utf-8").splitlines()[0])["call"], "open")

    def test_an_output_that_is_its_own_input_is_refused(self):
        stream = self.path("音声.opx")
        source = self.path("ünï.wav")
        with wave.open(source, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(seeded_bytes(2000, 5))
        # Digests, not contents: a failure message shows them, not a diff of kilobytes.
        def digests():
            return {n: hashlib.sha256(self.read(n)).hexdigest() for n in ["音声.opx", "ünï.wav"]}
        before = digests()
        cases = [(["encode", "-o", source, "--force", source], source),
                 (["encode", "-o", os.path.join(self.folder, ".", "ünï.wav"), "--force", source], source),
                 (["decode", "--raw", "-o", stream, "--force", stream], stream),
                 (["host", "--dump", stream, "--force", stream, "render:10"], stream)]
        if CONFIG.emulator:  # one file under names that differ in case
            cases.append((["encode", "-o", self.path("ÜNÏ.WAV"), "--force", source], source))
        for args, input in cases:
            with self.subTest(args=args):
                completed = opxdec(*args, status=1)
                self.assertEqual(text(completed.stderr),
                                 "opxdec: %s: the output would replace this input; name another output\n" % input)
        self.assertEqual(digests(), before)
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])

    def test_a_folder_named_beyond_ascii_is_not_a_regular_file(self):
        folders = [self.path("café"), self.path("音声-folder.opx")]
        os.mkdir(folders[1])
        for command in [["info"], ["decode", "-d", self.path("out")]]:
            with self.subTest(command=command[0]):
                completed = opxdec(*command, *folders, status=1)
                self.assertEqual(text(completed.stderr).splitlines(),
                                 ["opxdec: %s: not a regular file" % f for f in folders])

    def test_outputs_whose_names_differ_only_in_case_are_one_file_on_windows(self):
        upper = self.write("ÜNÏ.opd", FIXTURES["odd-8bit.opd"])
        lower = self.path("ünï.opd")
        out = self.path("out")
        completed = opxdec("decode", "-d", out, lower, upper, status=1 if CONFIG.emulator else 0)
        if CONFIG.emulator:
            self.assertEqual(text(completed.stderr), "opxdec: %s: %s\\ÜNÏ.wav is also the output of %s\n"
                             % (upper, out, lower))
            self.assertEqual(os.listdir(out), ["ünï.wav"])
        else:
            self.assertEqual(sorted(os.listdir(out)), ["ÜNÏ.wav", "ünï.wav"])

    def test_a_device_is_written_in_place(self):
        # Every folder holds NUL on Windows: a temporary file would show up here.
        device = self.path("NUL") if CONFIG.emulator else os.devnull
        opxdec("decode", "--force", "-o", device, self.path("音声.opx"))
        completed = opxdec("decode", "-o", device, self.path("音声.opx"), status=1)
        self.assertEqual(text(completed.stderr), "opxdec: %s: already exists (--force replaces it)\n" % device)
        self.assertEqual([n for n in os.listdir(self.folder) if n.startswith(".")], [])


def read_digests(path):
    digests = {}
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                digest, name = line.split()
                digests[name] = digest
    return digests


def write_digests(path):
    with tempfile.TemporaryDirectory() as folder:
        opxdec("decode", "-d", folder, *[sample(n) for n in sample_names()])
        with open(path, "w") as f:
            f.write("# SHA-256 of `opxdec decode` of each bundled sample; every build must write these bytes.\n")
            f.write("# Regenerate: tests/tool_cli_test.py ... --write-digests\n")
            for name in sorted(os.listdir(folder)):
                with open(os.path.join(folder, name), "rb") as wav:
                    f.write("%s  %s\n" % (hashlib.sha256(wav.read()).hexdigest(), name))


def main():
    global CONFIG
    parser = argparse.ArgumentParser()
    for option in ["opxdec", "reference", "make-samples", "samples", "digests", "module", "module2", "version"]:
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--write-digests", action="store_true")
    CONFIG, rest = parser.parse_known_args()
    CONFIG.emulator = [part for part in CONFIG.emulator.split("|") if part]
    if CONFIG.write_digests:
        write_digests(CONFIG.digests)
        return
    cli_harness.main(CONFIG.emulator, rest)


if __name__ == "__main__":
    main()
