#!/usr/bin/env python3
"""The module in the real VLC, headless: cvlc writing WAV files through its
file audio output, libvlc reporting durations.

    vlc_test.py --plugin libopxdec_plugin.so --library libopxdec.so.0 --duration vlc_duration --opxdec TOOL
                --source-dir DIR
                [unittest arguments]

VLC refuses to run as root, so as root cvlc runs as nobody, on files in a
folder it can read. Its file output plays in real time: the streams are a
few seconds at most, several played at once.
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import player_streams  # noqa: E402
from folder_case import FolderCase  # noqa: E402

ARGS = None
# VLC's audio output takes no slower rate: the module holds each sample of a
# slower stream for several frames.
LOWEST_OUTPUT_RATE = 4000


def as_played(rate, samples):
    """(rate, samples) as the module sends a stream to VLC's audio output."""
    repeat = -(-LOWEST_OUTPUT_RATE // rate)
    if repeat == 1:
        return rate, samples
    return rate * repeat, b"".join(samples[i:i + 2] * repeat for i in range(0, len(samples), 2))


class VlcCase(FolderCase):
    def setUp(self):
        super().setUp()
        # Readable by the user cvlc runs as; the outputs go to a folder it may write.
        os.chmod(self.folder, 0o755)
        self.plugins = self.path("plugins")
        os.makedirs(self.plugins)
        shutil.copy2(ARGS.plugin, self.plugins)
        # The module's run path names the build tree, which that user may
        # not be able to read: the library goes beside it.
        shutil.copy2(ARGS.library, os.path.join(self.plugins, "libopxdec.so.0"))
        for folder in ("home", "out"):
            os.makedirs(self.path(folder))
            os.chmod(self.path(folder), 0o777)
        self.streams = self.path("streams")
        os.makedirs(self.streams)

    def cvlc(self, arguments, stdin=None):
        """Runs cvlc with `arguments`; returns its log."""
        command = ["env", "HOME=" + self.path("home"), "VLC_PLUGIN_PATH=" + self.plugins,
                   "LD_LIBRARY_PATH=" + self.plugins, "cvlc", "--intf", "dummy",
                   "--no-video", "--play-and-exit"] + arguments
        if os.geteuid() == 0:
            command = ["runuser", "-u", "nobody", "--"] + command
        result = subprocess.run(command, stdin=stdin, capture_output=True, text=True, errors="replace", timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        return result.stderr

    def decode(self, inputs, name, options=(), stdin=None):
        """Plays `inputs` into the WAV file out/`name`; returns its
        (channels, rate, bits, data) and cvlc's log."""
        output = self.path("out/" + name)
        log = self.cvlc(["--aout", "afile", "--audiofile-file=" + output, "--audiofile-format=s16",
                         "--audiofile-channels=1"] + list(options) + inputs, stdin=stdin)
        return player_streams.wav_file(output), log

    def decode_each(self, cases):
        """Plays each (input, options) into a WAV of its own, several at once."""
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            futures = [pool.submit(self.decode, [path], "%d.wav" % number, options)
                       for number, (path, options) in enumerate(cases)]
            return [future.result()[0] for future in futures]


class PlayTest(VlcCase):
    def test_every_stream_plays_the_tools_samples(self):
        paths = player_streams.write_streams(ARGS.samples, self.streams)
        for path, written in zip(paths, self.decode_each([(path, []) for path in paths])):
            with self.subTest(os.path.basename(path)):
                rate, expected = as_played(*player_streams.tool_samples(ARGS.opxdec, path))
                self.assertEqual(written, (1, rate, 16, expected))

    def test_a_forward_only_source_plays_from_start_to_end(self):
        path = os.path.join(ARGS.samples, "chord-44k.opx")
        with open(path, "rb") as stdin:
            written, _ = self.decode(["-"], "pipe.wav", stdin=stdin)
        self.assertEqual(written[3], player_streams.tool_samples(ARGS.opxdec, path)[1])

    def test_the_start_time_lands_on_its_exact_sample(self):
        # (sample, seconds): a compressed stream, a raw 16-bit one, and a
        # start between two blocks of an 8-bit one.
        cases = [("speech-16k.opx", "1"), ("sweep-11k.opg", "1"), ("chord-8k.opd", "0.5")]
        paths = [os.path.join(ARGS.samples, name) for name, _ in cases]
        written = self.decode_each([(path, ["--start-time=" + seconds]) for path, (_, seconds) in zip(paths, cases)])
        for path, (name, seconds), (_, rate, _, data) in zip(paths, cases, written):
            with self.subTest(name):
                expected = player_streams.tool_samples(ARGS.opxdec, path)[1]
                self.assertEqual(data, expected[int(float(seconds) * rate) * 2:])

    def test_libvlc_reports_each_streams_length(self):
        paths = player_streams.write_streams(ARGS.samples, self.streams)
        result = subprocess.run([ARGS.duration] + paths, env=dict(os.environ, VLC_PLUGIN_PATH=self.plugins),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        for path, reported in zip(paths, result.stdout.split()):
            with self.subTest(os.path.basename(path)):
                rate, expected = player_streams.tool_samples(ARGS.opxdec, path)
                # The module's microseconds, rounded to milliseconds by libvlc.
                microseconds = len(expected) // 2 * 1000000 // rate
                self.assertEqual(int(reported), (microseconds + 500) // 1000)


class RefusalTest(VlcCase):
    def test_refused_files_and_the_playlist_goes_on(self):
        paths = {name: player_streams.write(os.path.join(self.streams, name), content)
                 for name, content in player_streams.REFUSED.items()}
        good = shutil.copy(os.path.join(ARGS.samples, "sweep-11k.opg"), self.streams)
        written, log = self.decode(list(paths.values()) + [good], "playlist.wav")
        # The output holds the last file of the playlist: the good one.
        self.assertEqual(written[3], player_streams.tool_samples(ARGS.opxdec, good)[1])
        # A file that begins as a stream is ours, and its refusal is the
        # input's error; an empty one VLC refuses itself. Anything else is
        # left to VLC's other demuxers, untouched by the module.
        self.assertIn("opxdec demux error: cannot play this Ombrin PCM file: sample rate below 1000", log)
        self.assertIn("VLC is unable to open the MRL 'file://%s'" % paths["empty.opx"], log)
        self.assertEqual(log.count("opxdec demux error"), 1, log)

    def test_the_fuzz_corpus_plays_without_a_crash(self):
        # Every file through the module's decoding, as fast as the stream
        # output takes it (no sound output paces it). One cvlc a file: with a
        # stream output, VLC 3.0 now and then fails to quit at the end of a
        # longer playlist, whatever its files.
        paths = [shutil.copyfile(source, os.path.join(self.streams, "%03d.opx" % number))
                 for number, source in enumerate(player_streams.corpus_files(ARGS.source_dir))]
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            for future in [pool.submit(self.cvlc, ["--sout", "#dummy", path]) for path in paths]:
                future.result()


def main():
    global ARGS
    ARGS, argv = player_streams.arguments("--library", "--duration")
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
