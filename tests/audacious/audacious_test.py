#!/usr/bin/env python3
"""The plugin in the real Audacious, headless, writing WAV files through its
file writer.

    audacious_test.py --plugin opxdec.so --opxdec TOOL --source-dir DIR [unittest arguments]

Audacious finds its plugins beside its own executable, so each test runs a
copy of it in a temporary tree where the system's plugin folders are linked
and the built plugin sits in Input/.
"""

import glob
import os
import shutil
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import player_streams  # noqa: E402
from folder_case import FolderCase  # noqa: E402

ARGS = None
SYSTEM_PLUGINS = "/usr/lib/x86_64-linux-gnu/audacious"


class AudaciousCase(FolderCase):
    def setUp(self):
        super().setUp()
        plugins = self.path("root/lib/x86_64-linux-gnu/audacious")
        os.makedirs(self.path("root/bin"))
        os.makedirs(os.path.join(plugins, "Input"))
        shutil.copy2(shutil.which("audacious"), self.path("root/bin/audacious"))
        for kind in os.listdir(SYSTEM_PLUGINS):
            if kind != "Input":
                os.symlink(os.path.join(SYSTEM_PLUGINS, kind), os.path.join(plugins, kind))
        for plugin in glob.glob(os.path.join(SYSTEM_PLUGINS, "Input", "*.so")):
            os.symlink(plugin, os.path.join(plugins, "Input", os.path.basename(plugin)))
        shutil.copy2(ARGS.plugin, os.path.join(plugins, "Input", "opxdec.so"))
        self.output = self.path("out")
        os.makedirs(self.output)
        os.makedirs(self.path("cfg/audacious"))
        # The file writer is chosen by being the one output enabled in the
        # registry; Audacious fills in the rest of the registry itself.
        player_streams.write(self.path("cfg/audacious/plugin-registry"),
                             ("format 2\noutput %s/Output/filewriter.so\nenabled 1\n" % SYSTEM_PLUGINS).encode())
        player_streams.write(self.path("cfg/audacious/config"), (
            "[audacious]\noutput_bit_depth=16\nresume_playback_on_startup=FALSE\n\n"
            "[filewriter]\nfile_path=file://%s\nfileext=0\nfilenamefromtags=FALSE\n" % self.output).encode())
        self.streams = self.path("streams")
        os.makedirs(self.streams)

    def play(self, paths):
        """Plays `paths` as one playlist; returns Audacious's log."""
        environment = dict(os.environ, XDG_CONFIG_HOME=self.path("cfg"), HOME=self.folder)
        result = subprocess.run([self.path("root/bin/audacious"), "-H", "-q", "-V"] + paths, env=environment,
                                capture_output=True, text=True, errors="replace", timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        return result.stderr

    def written(self, name):
        """The WAV the file writer made of the input `name`."""
        return player_streams.wav_file(os.path.join(self.output, os.path.splitext(name)[0] + ".wav"))

    def saved_playlist(self):
        """The saved playlist's entries: for each file, the fields read_tag gave."""
        entries = {}
        with open(glob.glob(self.path("cfg/audacious/playlists/*.audpl"))[0]) as playlist:
            for line in playlist:
                key, _, value = line.rstrip("\n").partition("=")
                if key == "uri":
                    current = entries.setdefault(os.path.basename(urllib.parse.unquote(value)), {})
                elif key != "title":
                    current[key] = urllib.parse.unquote(value)
        return entries


class PlayTest(AudaciousCase):
    def test_every_stream_plays_the_tools_samples_with_its_length_and_format(self):
        paths = player_streams.write_streams(ARGS.samples, self.streams)
        log = self.play(paths)
        self.assertIn("Matched Ombrin PCM Decoder by content", log)
        entries = self.saved_playlist()
        for path in paths:
            name = os.path.basename(path)
            with self.subTest(name):
                rate, expected = player_streams.tool_samples(ARGS.opxdec, path)
                self.assertEqual(self.written(name), (1, rate, 16, expected))
                self.assertEqual(int(entries[name]["length"]), len(expected) // 2 * 1000 // rate)
                self.assertEqual(entries[name]["channels"], "1")
                self.assertTrue(entries[name]["codec"].startswith("Ombrin PCM, "), entries[name])

    def test_a_cue_sheet_track_starts_at_its_exact_sample(self):
        path = shutil.copy(os.path.join(ARGS.samples, "speech-16k.opx"), self.streams)
        cue = player_streams.write(os.path.join(self.streams, "speech.cue"), (
            'FILE "speech-16k.opx" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n'
            '  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n').encode())
        self.play([cue])
        _, expected = player_streams.tool_samples(ARGS.opxdec, path)
        # The second track is written after the first, under the same name.
        channels, rate, bits, data = self.written("speech-16k-1")
        self.assertEqual((channels, rate, bits), (1, 16000, 16))
        self.assertEqual(data, expected[16000 * 2:])


class RefusalTest(AudaciousCase):
    def test_refused_files_report_the_players_error_and_the_playlist_goes_on(self):
        paths = [player_streams.write(os.path.join(self.streams, name), content)
                 for name, content in player_streams.REFUSED.items()]
        good = shutil.copy(os.path.join(ARGS.samples, "sweep-11k.opg"), self.streams)
        log = self.play(paths + [good])
        for path in paths:
            with self.subTest(os.path.basename(path)):
                self.assertIn("Error playing file://" + path, log)
                self.assertFalse(os.path.exists(os.path.join(self.output, os.path.basename(path)[:-4] + ".wav")))
        self.assertEqual(self.written("sweep-11k.opg")[3], player_streams.tool_samples(ARGS.opxdec, good)[1])

    def test_the_fuzz_corpus_plays_without_a_crash(self):
        # Each file under our extension, so that our plugin reads it whatever it holds.
        paths = [shutil.copyfile(source, os.path.join(self.streams, "%03d.opx" % number))
                 for number, source in enumerate(player_streams.corpus_files(ARGS.source_dir))]
        self.play(paths)


def main():
    global ARGS
    ARGS, argv = player_streams.arguments()
    unittest.main(argv=argv, verbosity=2)


if __name__ == "__main__":
    main()
