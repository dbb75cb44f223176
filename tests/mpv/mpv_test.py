#!/usr/bin/env python3
"""The plugin in the real mpv, headless, writing WAV files through its PCM
audio output.

    mpv_test.py --plugin opxdec.so --opxdec TOOL --source-dir DIR [unittest arguments]

mpv loads the built plugin through --script, with no configuration of the
user's (--no-config); it needs no other option to open the streams.
"""

import concurrent.futures
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import unittest
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import player_streams  # noqa: E402
from folder_case import FolderCase  # noqa: E402

ARGS = None
# mpv's exit status when some files of the playlist could not be played.
SOME_FILES_FAILED = 3


class MpvCase(FolderCase):
    def setUp(self):
        super().setUp()
        self.streams = self.path("streams")
        os.makedirs(self.streams)

    def mpv(self, arguments, statuses=(0,)):
        """Runs mpv on `arguments`; returns its output and log."""
        command = ["mpv", "--no-config", "--vo=null", "--script=" + ARGS.plugin,
                   "--term-playing-msg=opx-duration=${=duration}"] + arguments
        result = subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=120,
                                cwd=self.folder)
        log = result.stdout + result.stderr
        self.assertIn(result.returncode, statuses, log[-4000:])
        self.assertNotIn("C plugin error", log)
        return log

    def decode(self, path, options=()):
        """Plays `path` into a WAV file; returns its (channels, rate, bits,
        data) and the duration mpv reported."""
        output = path + ".mpv.wav"
        log = self.mpv(["--ao=pcm", "--ao-pcm-file=" + output] + list(options) + [path])
        durations = re.findall(r"^opx-duration=([0-9.]+)$", log, re.MULTILINE)
        self.assertEqual(len(durations), 1, log)
        return player_streams.wav_file(output), float(durations[0])


class PlayTest(MpvCase):
    def test_every_stream_plays_the_tools_samples_with_its_duration(self):
        paths = player_streams.write_streams(ARGS.samples, self.streams)
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(self.decode, paths))
        for path, (written, duration) in zip(paths, results):
            with self.subTest(os.path.basename(path)):
                rate, expected = player_streams.tool_samples(ARGS.opxdec, path)
                self.assertEqual(written, (1, rate, 16, expected))
                self.assertAlmostEqual(duration, len(expected) // 2 / rate, places=5)

    def test_the_start_lands_on_its_exact_sample(self):
        for name, seconds in [("speech-16k.opx", 1), ("sweep-11k.opg", 1), ("chord-8k.opd", 0.5)]:
            with self.subTest(name):
                path = shutil.copy(os.path.join(ARGS.samples, name), self.streams)
                (_, rate, _, data), _ = self.decode(path, ["--start=%s" % seconds])
                expected = player_streams.tool_samples(ARGS.opxdec, path)[1]
                first = int(seconds * rate)
                # mpv itself starts a plain WAV one sample early now and then.
                self.assertIn(data, (expected[first * 2:], expected[(first - 1) * 2:]))

    @staticmethod
    def feed_pipe(source, pipe):
        with open(source, "rb") as data, open(pipe, "wb") as writer:
            try:
                writer.write(data.read())
            except BrokenPipeError:
                pass  # the reader went early: the test sees what it got

    def test_a_pipe_of_another_format_plays_untouched(self):
        # The load hook judges a file by its first bytes: from a pipe those
        # would be taken from the player, and the pipe's writer gone.
        samples = struct.pack("<64h", *range(-3200, 3200, 100))
        wav = self.path("input.wav")
        with wave.open(wav, "wb") as writer:
            writer.setnchannels(1)
            writer.setsampwidth(2)
            writer.setframerate(8000)
            writer.writeframes(samples)
        pipe = self.path("pipe")
        os.mkfifo(pipe)
        feeder = threading.Thread(target=self.feed_pipe, args=(wav, pipe))
        feeder.start()
        try:
            output = self.path("output.wav")
            self.mpv(["--ao=pcm", "--ao-pcm-file=" + output, pipe])
        finally:
            if feeder.is_alive():
                with open(pipe, "rb") as drain:  # lets the writer end when mpv never opened the pipe
                    drain.read()
            feeder.join()
        self.assertEqual(player_streams.wav_file(output), (1, 8000, 16, samples))


class RefusalTest(MpvCase):
    def test_refused_files_report_the_players_error_and_the_playlist_goes_on(self):
        paths = [player_streams.write(os.path.join(self.streams, name), content)
                 for name, content in player_streams.REFUSED.items()]
        # One of them under a name no plugin claims: sent to the plugin by its content.
        paths[1] = shutil.move(paths[1], paths[1][:-4] + ".bin")
        good = shutil.copy(os.path.join(ARGS.samples, "sweep-11k.opg"), self.streams)
        output = self.path("playlist.wav")
        log = self.mpv(["--ao=pcm", "--ao-pcm-file=" + output] + paths + [good], statuses=(SOME_FILES_FAILED,))
        for path, reason in zip(paths, ["no MCPO magic", "sample rate below 1000", "no MCPO magic"]):
            with self.subTest(os.path.basename(path)):
                self.assertIn("Failed to open opxdec://" + path, log)
                self.assertIn("opxdec: %s: " % path, log)
                self.assertIn(reason, log)
        self.assertEqual(player_streams.wav_file(output)[3], player_streams.tool_samples(ARGS.opxdec, good)[1])

    def test_the_fuzz_corpus_plays_without_a_crash(self):
        # Under their own names, so that the load hook judges each by its content.
        paths = [shutil.copyfile(source, os.path.join(self.streams, "%03d" % number))
                 for number, source in enumerate(player_streams.corpus_files(ARGS.source_dir))]
        self.mpv(["--ao=null"] + paths, statuses=(0, SOME_FILES_FAILED))


def main():
    global ARGS
    ARGS, argv = player_streams.arguments()
    ARGS.plugin, ARGS.opxdec = os.path.abspath(ARGS.plugin), os.path.abspath(ARGS.opxdec)
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
