#!/usr/bin/env python3
"""The plugin under GStreamer's own command-line tools, as a user runs them.

    gst_tools_test.py --opxdec PATH --samples DIR [unittest arguments]

GST_PLUGIN_PATH must name the folder of libgstopxdec.so and GST_REGISTRY a
file of the build, so that the user's registry is never touched.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stream_files import FLAG_16BIT, FLAG_COMPRESSED, FLAG_HAS_RATE, noise, stream_file  # noqa: E402

ARGS = None


# Every encoding at a few rates; any byte is a valid 4-bit code pair. The odd
# sizes end between two samples of a 16-bit stream and between two codes of
# a stored byte.
GENERATED = {
    "raw8-8000.opd": stream_file(0, 8000, noise(1, 8001)),
    "raw8-44100.opd": stream_file(0, 44100, noise(2, 30000)),
    "raw16-11025.opg": stream_file(FLAG_16BIT, 11025, noise(3, 22051)),
    "raw16-48000.opg": stream_file(FLAG_16BIT, 48000, noise(4, 96000)),
    "adpcm-1000.opx": stream_file(FLAG_COMPRESSED, 1000, noise(5, 777)),
    "adpcm-22050.opx": stream_file(FLAG_COMPRESSED | FLAG_16BIT, 22050, noise(6, 40001)),
    "adpcm-65535.opx": stream_file(FLAG_COMPRESSED, 65535, noise(7, 70000)),
    # Declares more than it holds: both play what is there.
    "adpcm-truncated.opx": stream_file(FLAG_COMPRESSED, 16000, noise(8, 5000), declared=9000),
}


def run(command, stdin=None):
    return subprocess.run(command, stdin=stdin, capture_output=True, text=True, timeout=120)


def wav_chunks(path):
    with open(path, "rb") as wav:
        data = wav.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    chunks = {}
    offset = 12
    while offset + 8 <= len(data):
        name, size = data[offset:offset + 4], struct.unpack("<I", data[offset + 4:offset + 8])[0]
        chunks[name] = data[offset + 8:offset + 8 + size]
        offset += 8 + size + (size & 1)
    return chunks


class Case(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="opx-gst-")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def streams(self):
        """Every bundled sample and every generated stream, as (name, path);
        each named .bin, so only the content tells what it is."""
        found = []
        for name in sorted(os.listdir(ARGS.samples)):
            path = os.path.join(self.folder, name + ".bin")
            shutil.copyfile(os.path.join(ARGS.samples, name), path)
            found.append((name, path))
        for name, content in GENERATED.items():
            path = os.path.join(self.folder, name + ".bin")
            with open(path, "wb") as out:
                out.write(content)
            found.append((name, path))
        return found

    def tool_decode(self, path):
        raw = path + ".tool.raw"
        result = run([ARGS.opxdec, "decode", "--raw", path, "-o", raw])
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(raw, "rb") as out:
            return out.read()

    def info(self, path):
        """The rate and bits of the stream, from its header."""
        with open(path, "rb") as stream:
            header = stream.read(28)
        flags = header[9]
        rate = struct.unpack("<H", header[10:12])[0] if flags & FLAG_HAS_RATE else 16000
        return rate, 16 if flags & (FLAG_16BIT | FLAG_COMPRESSED) else 8


class DecodeTest(Case):
    def check_launch(self, name, path, source):
        wav = path + ".gst.wav"
        command = ["gst-launch-1.0", "-q"] + source + ["!", "decodebin", "!", "wavenc", "!", "filesink",
                                                       "location=" + wav]
        if source[0] == "fdsrc":
            with open(path, "rb") as stdin:
                result = run(command, stdin=stdin)
        else:
            result = run(command)
        self.assertEqual(result.returncode, 0, name + ": " + result.stderr)
        chunks = wav_chunks(wav)
        channels, rate, _, _, bits = struct.unpack("<HIIHH", chunks[b"fmt "][2:16])
        self.assertEqual((channels, rate, bits), (1,) + self.info(path), name)
        # Whole frames only: a 16-bit stream's lone last byte is no sample.
        decoded = self.tool_decode(path)
        self.assertEqual(chunks[b"data"], decoded[:len(decoded) - len(decoded) % (bits // 8)], name)

    def test_filesrc_writes_what_the_tool_writes(self):
        for name, path in self.streams():
            with self.subTest(name):
                self.check_launch(name, path, ["filesrc", "location=" + path])

    def test_a_pipe_writes_what_the_tool_writes(self):
        for name, path in self.streams():
            with self.subTest(name):
                self.check_launch(name, path, ["fdsrc"])

    def test_an_encoder_takes_a_16_bit_stream_with_a_lone_last_byte(self):
        # An encoder refuses a buffer that ends inside a frame.
        for size in (5, 22051):
            path = os.path.join(self.folder, "odd.opg")
            with open(path, "wb") as out:
                out.write(stream_file(FLAG_16BIT, 44100, noise(9, size)))
            tail = ["!", "decodebin", "!", "audioconvert", "!", "flacenc", "!", "fakesink"]
            for source in (["filesrc", "location=" + path], ["fdsrc"]):
                with self.subTest(size=size, source=source[0]), open(path, "rb") as stdin:
                    result = subprocess.run(["gst-launch-1.0", "-q"] + source + tail, stdin=stdin,
                                            capture_output=True, text=True, timeout=120)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertNotIn("multiple", result.stderr)


class DiscovererTest(Case):
    def test_inspect_names_the_package_and_a_local_origin(self):
        result = run(["gst-inspect-1.0", "opxdec"])
        self.assertEqual(result.returncode, 0, result.stderr)
        # "  Binary package           gstreamer1.0-opxdec": a name, two spaces or more, a value.
        fields = dict(re.findall(r"^  (\S.*?)  +(\S.*)$", result.stdout, re.M))
        self.assertEqual(fields.get("Binary package"), "gstreamer1.0-opxdec")
        self.assertEqual(fields.get("Source module"), "opxdec")
        self.assertEqual(fields.get("Origin URL"), "file:///usr/share/doc/gstreamer1.0-opxdec/")

    def test_duration_rate_and_seekability(self):
        for name, path in self.streams():
            with self.subTest(name):
                result = run(["gst-discoverer-1.0", path])
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                rate, bits = self.info(path)
                samples = len(self.tool_decode(path)) // (bits // 8)
                nanoseconds = samples * 1000000000 // rate
                expected = "%d:%02d:%02d.%09d" % (nanoseconds // 3600000000000, nanoseconds // 60000000000 % 60,
                                                  nanoseconds // 1000000000 % 60, nanoseconds % 1000000000)
                self.assertIn("Duration: " + expected, result.stdout)
                self.assertIn("Sample rate: %d" % rate, result.stdout)
                self.assertIn("Seekable: yes", result.stdout)


class PlayTest(Case):
    def test_plays_every_sample_to_the_end(self):
        paths = [path for name, path in self.streams() if name in os.listdir(ARGS.samples)]
        result = run(["gst-play-1.0", "--no-interactive", "--audiosink=fakesink sync=false"] + paths)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Reached end of play list.", result.stdout)
        self.assertNotIn("ERROR", result.stdout + result.stderr)


class BadInputTest(Case):
    def launch(self, content):
        path = os.path.join(self.folder, "input.bin")
        with open(path, "wb") as out:
            out.write(content)
        return run(["gst-launch-1.0", "filesrc", "location=" + path, "!", "opxdecdec", "!", "fakesink"])

    # A refused stream's one error is checked in gst_element_test.cpp: the
    # gst-launch-1.0 of this GStreamer (1.22) now and then waits forever when
    # an error comes while the pipeline prerolls, with wavparse as well.

    def test_a_short_stream_plays_what_it_holds_and_warns(self):
        cases = {
            "header only, data declared": (stream_file(0, 8000, b"", declared=100), 0),
            "half the data": (stream_file(FLAG_16BIT, 8000, bytes(100), declared=200), 100),
        }
        for case, (content, held) in cases.items():
            with self.subTest(case):
                result = self.launch(content)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("truncated: the file holds %d of the" % held, result.stdout)
                self.assertNotIn("ERROR", result.stdout)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--opxdec", required=True)
    parser.add_argument("--samples", required=True)
    ARGS, rest = parser.parse_known_args()
    for variable in ("GST_PLUGIN_PATH", "GST_REGISTRY"):
        if not os.environ.get(variable):
            sys.exit(variable + " must be set")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
