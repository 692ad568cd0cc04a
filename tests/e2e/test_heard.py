"""Every sample of every track reaches the audio server, also of short
tracks, as recorded by a sink paced by the system clock."""

import os
import subprocess
import time

from harness import EVERY_SERVER, PipeSink, PlayerTest, environment, run, seconds_heard

TONES = (440, 550, 660, 880)
# Sets of tracks: how many, how long each.
SETS = ((4, 0.3), (4, 1.0), (1, 1.0), (4, 3.0))
TOLERANCE = 0.03


class Heard(PlayerTest):
    """One player's table, on a recording sink of the test's own."""

    SERVERS = EVERY_SERVER

    player = None

    def setUp(self):
        super().setUp()
        self.sink = PipeSink(self.dir, "heard-%s-%d" % (self.player, os.getpid()))

    def tearDown(self):
        self.sink.close()
        super().tearDown()

    def tones(self, count, seconds):
        return [self.wav("tone%d.wav" % f, seconds, f) for f in TONES[:count]]

    def recorded(self, play):
        """The seconds of each tone heard while `play` runs."""
        self.sink.take()
        play()
        time.sleep(0.5)  # the sink plays what it holds in real time
        return seconds_heard(self.sink.take(), TONES)

    def check_method(self):
        """paplay, one tone after the other, must be heard in full, or the
        recording cannot judge a player."""
        files = self.tones(4, 0.3)
        env = environment(PULSE_SINK=self.sink.name)
        heard = self.recorded(lambda: [subprocess.run(["paplay", f], env=env, check=True)
                                       for f in files])
        if not all(abs(heard[f] - 0.3) <= TOLERANCE + 1e-9 for f in TONES):
            self.fail("the recording method is broken: paplay's four 0.3 s tones "
                      "were heard as %s" % heard)

    def play_sets(self):
        self.check_method()
        for count, seconds in SETS:
            for pause in ("0", "1"):
                what = "%s, %d x %.1f s, --pause %s" % (self.player, count, seconds, pause)
                with self.subTest(what):
                    playlist = self.playlist([{"location": f}
                                              for f in self.tones(count, seconds)])
                    result = None

                    def play():
                        nonlocal result
                        result = run(self.player, [playlist, "--pause", pause],
                                     PULSE_SINK=self.sink.name)

                    heard = self.recorded(play)
                    self.assertEqual(result.status, 0, result.err)
                    self.assertNotIn("Error", result.out)
                    expected = {f: (seconds if i < count else 0) for i, f in enumerate(TONES)}
                    for f in TONES:
                        self.assertLess(abs(heard[f] - expected[f]), TOLERANCE + 1e-9,
                                        "%s: heard %s, expected %s" % (what, heard, expected))


class HeardFull(Heard):
    player = "tarvolin"

    def test_every_track_heard_in_full(self):
        self.play_sets()


class HeardReduced(Heard):
    player = "tarvolin-std"

    def test_every_track_heard_in_full(self):
        self.play_sets()


class AudioFallback(PlayerTest):
    def test_without_a_server_or_its_sink(self):
        self.wav("a.wav", 0.3)
        self.wav("b.wav", 0.3, 660)
        playlist = self.playlist([{"location": "a.wav"}, {"location": "b.wav"}])
        header = "Reading playlist: %s\nReady for playing\n" % playlist
        # No server: libVLC chooses its own output; there is no sound card
        # either, and each track says so at once instead of racing through.
        # A PULSE_SINK that names no sink: the server's default one plays.
        none = "Error during play: no audio output could be opened\nWaiting for 0 seconds...\n"
        ok = " \nWaiting for 0 seconds...\n"
        for setting, out in (({"PULSE_SERVER": "unix:" + self.path("nobody-listens")},
                              "Playing a.wav \n" + none + "Playing b.wav \n" + none),
                             ({"PULSE_SINK": "no-such-sink"},
                              "Playing a.wav" + ok + "Playing b.wav" + ok)):
            with self.subTest(setting=setting):
                result = run("tarvolin-rt", [playlist, "--pause", "0"], **setting)
                self.assertEqual((result.status, result.out), (0, header + out + "Finished\n"))
                # Not ALSA's own hundreds of lines: libVLC's few, each once.
                self.assertLess(len(result.err.splitlines()), 20, result.err)
                self.assertNotIn("ALSA lib", result.err)
