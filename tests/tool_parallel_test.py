#!/usr/bin/env python3
"""Tests of `opxdec decode -j` and `encode -j`, run as a user runs them.

A batch converted on several threads must write the same files and print the
same bytes, on standard output and standard error, with the same exit status,
as the same batch converted one file after another (-j 1); an interruption
leaves nothing behind.

    tool_parallel_test.py --opxdec EXE --module FILE --samples DIR
                          [--serial-module FILE] [--emulator 'PROGRAM|ARG...']
                          [unittest arguments]
"""

import argparse
import os
import re
import signal
import struct
import subprocess
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tool_cli_test as cli  # noqa: E402
from tool_cli_test import Folder, opxdec, sample, sample_names, seeded_bytes, stream_file, text  # noqa: E402


def snapshot(folder):
    """Every file in `folder` with its bytes."""
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return files


def wav(path, rate, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    return path


def tone(count, seed):
    state, out = seed, []
    for n in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(((n * 37) % 2000 - 1000) * 8 + ((state >> 16) % 200 - 100))
    return out


class ParallelTest(Folder):
    def assert_same_as_one_after_another(self, args, out):
        """Runs `args` with -j 1, -j 3 and the default; each run must print and write what -j 1 does."""
        runs = {}
        command = next(i for i, word in enumerate(args) if word in ("decode", "encode")) + 1
        for jobs in [["-j", "1"], ["-j", "3"], []]:
            before = set(os.listdir(out))
            completed = opxdec(*args[:command], *jobs, *args[command:], status=None)
            made = {n: c for n, c in snapshot(out).items() if n not in before}
            for name in made:
                os.remove(os.path.join(out, name))
            runs[" ".join(jobs) or "default"] = (completed.returncode, completed.stdout, completed.stderr, made)
        expected = runs.pop("-j 1")
        self.assertEqual(expected[0], 1)
        for jobs, got in runs.items():
            with self.subTest(jobs=jobs):
                self.assertEqual(got[:3], expected[:3])
                self.assertEqual(sorted(got[3]), sorted(expected[3]))
                self.assertTrue(got[3] == expected[3], "the outputs differ")
        return expected

    def test_a_decode_batch_prints_and_writes_what_one_after_another_does(self):
        # The first input takes longest (a raw stream renders a byte per call):
        # on several threads the lines of those after it are ready first.
        slow = self.write("slow.opd", stream_file(0x40, 8000, seeded_bytes(300000, 5)))
        self.write("bad-magic.opx", b"RIFF" + bytes(60))
        self.write("tiny.opx", b"MCP")
        self.write("low-rate.opx", stream_file(0x42, 999, bytes(100)))
        # Two inputs that would write one output, and an input named twice:
        # refused before anything converts, whatever the number of threads.
        same_output = self.write("slow.opx", stream_file(0x42, 8000, seeded_bytes(100, 6)))
        inputs = [slow, self.path("bad-magic.opx"), self.path("missing.opx"),
                  *[sample(n) for n in sample_names()], self.path("tiny.opx"), self.path("compressed-11k.opx"),
                  self.path("low-rate.opx"), same_output, self.path("truncated.opx"), sample("chord-8k.opd")]
        out = self.path("out")
        os.mkdir(out)
        for module in [[], ["--module", cli.CONFIG.module]]:
            with self.subTest(module=module):
                status, _, stderr, made = self.assert_same_as_one_after_another(
                    [*module, "decode", "-d", out, *inputs], out)
                lines = text(stderr).splitlines()
                self.assertEqual(len(lines), 6)
                self.assertEqual(sum("is also the output of" in line for line in lines), 2)
                self.assertIn("slow.wav", made)

    def test_an_encode_batch_prints_and_writes_what_one_after_another_does(self):
        long_input = wav(self.path("long.wav"), 16000, tone(48000, 1))
        inputs = [long_input, self.write("noise.wav", seeded_bytes(5000, 2)), wav(self.path("a.wav"), 8000, tone(800, 3)),
                  self.path("missing.wav"), wav(self.path("low.wav"), 500, tone(100, 4)),
                  wav(self.path("b.wav"), 22050, tone(3000, 5))]
        status, stdout, stderr, made = self.assert_same_as_one_after_another(
            ["encode", "-v", "--quality", "2", *inputs], self.folder)
        self.assertEqual([line.split(" -> ")[0] for line in text(stdout).splitlines()],
                         [long_input, self.path("a.wav"), self.path("b.wav")])
        self.assertEqual(len(text(stderr).splitlines()), 3)
        self.assertEqual(sorted(made), ["a.opx", "b.opx", "long.opx"])

    def test_ogg_and_opus_batches_write_the_same_bytes_at_any_number_of_threads(self):
        cli.native_only(self)
        inputs = [sample(n) for n in sample_names()] + [self.path("missing.opx")]
        out = self.path("out")
        os.mkdir(out)
        for name in ["ogg", "opus"]:
            with self.subTest(format=name):
                made = self.assert_same_as_one_after_another(["decode", "--format", name, "-d", out, *inputs], out)[3]
                self.assertEqual(len(made), len(sample_names()))

    def test_merged_output_holds_each_inputs_lines_in_the_order_of_the_inputs(self):
        # Reports on standard output and errors on standard error, alternating, into one file.
        inputs = [wav(self.path("a.wav"), 8000, tone(800, 3)), self.path("missing-1.wav"),
                  wav(self.path("b.wav"), 8000, tone(900, 4)), self.write("noise.wav", seeded_bytes(500, 2)),
                  wav(self.path("c.wav"), 8000, tone(700, 5)), self.path("missing-2.wav")]
        for jobs in ["1", "3"]:
            with self.subTest(jobs=jobs):
                status, merged = cli.cli_harness.run_merged(cli.CONFIG.emulator, cli.CONFIG.opxdec, "encode", "-v",
                                                            "--force", "--quality", "0", "-j", jobs, *inputs)
                self.assertEqual(status, 1)
                named = [re.match(r"(?:opxdec: )?(.*?)(?::| ->) ", line).group(1)
                         for line in text(merged).splitlines()]
                self.assertEqual(named, inputs)

    def test_an_interrupted_parallel_batch_leaves_no_output(self):
        if cli.CONFIG.emulator:
            self.skipTest("a signal reaches only a native program")
        # Big enough, in single-byte renders, to be still running when the signal comes.
        bigs = []
        for i in range(4):
            bigs.append(self.path("big-%d.opd" % i))
            with open(bigs[-1], "wb") as f:
                f.write(stream_file(0x40, 8000, b"", declared=0))
                f.truncate(28 + (1 << 30))
        out = self.path("out")
        os.mkdir(out)
        for sent, status in [(signal.SIGINT, 130), (signal.SIGTERM, 143)]:
            with self.subTest(signal=sent):
                process = subprocess.Popen([cli.CONFIG.opxdec, "decode", "-j", "3", "-d", out, *bigs,
                                            sample("chord-8k.opd")], stderr=subprocess.PIPE)
                time.sleep(0.5)
                process.send_signal(sent)
                _, stderr = process.communicate(timeout=60)
                self.assertEqual(process.returncode, status, stderr)
                lines = text(stderr).splitlines()
                # Each input under way is named, in order; none after them starts.
                self.assertGreaterEqual(len(lines), 1)
                self.assertEqual(lines, ["opxdec: %s: interrupted; no output written" % b for b in bigs[:len(lines)]])
                self.assertEqual(os.listdir(out), [])

    def test_a_second_request_ends_at_once_and_leaves_no_temporary_file(self):
        # Under Wine, SIGINT reaches the Windows program as a Ctrl-C.
        bigs = []
        for i in range(15):
            bigs.append(self.path("f%02d.opd" % i))
            with open(bigs[-1], "wb") as f:
                f.write(stream_file(0x40, 8000, b"", declared=0))
                f.truncate(28 + (1 << 30))
        out = self.path("out")
        os.mkdir(out)
        process = subprocess.Popen(cli.CONFIG.emulator + [cli.CONFIG.opxdec, "decode", "-j", "15", "-d", out, *bigs],
                                   stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while len(os.listdir(out)) < len(bigs) and time.monotonic() < deadline:
            time.sleep(0.01)
        # The second comes while the first is still being answered.
        process.send_signal(signal.SIGINT)
        time.sleep(0.001)
        process.send_signal(signal.SIGINT)
        process.wait(timeout=60)
        self.assertEqual(process.returncode, 130)
        # Wine's server removes a file deleted while open when it closes the
        # ended process's handles, which may come just after the exit is
        # seen; Windows itself has closed them by then.
        deadline = time.monotonic() + (5 if cli.CONFIG.emulator else 0)
        while os.listdir(out) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(os.listdir(out), [])

    def test_a_module_that_is_not_reentrant_converts_one_file_at_a_time(self):
        if not cli.CONFIG.serial_module:
            self.skipTest("the test module is built natively only")
        inputs = [self.write("in-%d.bin" % i, seeded_bytes(2000 + i, i)) for i in range(4)]
        out = self.path("out")
        opxdec("--module", cli.CONFIG.serial_module, "decode", "--raw", "-j", "4", "-d", out, *inputs)
        self.assertEqual(snapshot(out), {"in-%d.raw" % i: seeded_bytes(2000 + i, i) for i in range(4)})
        self.assertIn("reentrant", text(opxdec("decode", "--help").stdout))

    def test_a_write_that_fails_behind_the_render_is_named(self):
        if cli.CONFIG.emulator or not os.path.exists("/dev/full"):
            self.skipTest("/dev/full is a native device")
        completed = opxdec("decode", "--force", "-o", "/dev/full", sample("chord-44k.opx"), status=1)
        self.assertEqual(text(completed.stderr), "opxdec: /dev/full: cannot write: No space left on device\n")


def main():
    parser = argparse.ArgumentParser()
    for option in ["opxdec", "module", "samples"]:
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--serial-module", default="")
    parser.add_argument("--emulator", default="")
    cli.CONFIG, rest = parser.parse_known_args()
    cli.CONFIG.emulator = [part for part in cli.CONFIG.emulator.split("|") if part]
    cli.cli_harness.main(cli.CONFIG.emulator, rest)


if __name__ == "__main__":
    main()
