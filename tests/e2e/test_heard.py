"""Every sample of every track reaches the audio server, also of short
tracks, as recorded by a sink paced by the system clock."""

import os
import subprocess
import time

from harness import PipeSink, PlayerTest, environment, run, seconds_heard

TONES = (440, 550, 660, 880)
# Sets of tracks: how many, how long each.
SETS = ((4, 0.3), (4, 1.0), (1, 1.0), (4, 3.0))
TOLERANCE = 0.03


class Heard(PlayerTest):
    """One player's table, on a recording sink of the test's own."""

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
    def test_without_a_reachable_server_libvlc_chooses_the_output(self):
        self.wav("a.wav", 0.3)
        playlist = self.playlist([{"location": "a.wav"}])
        # (setting, what libVLC's own output says on standard error)
        for setting, said in (({"PULSE_SERVER": "unix:" + self.path("nobody-listens")},
                               "PulseAudio server connection failure"),
                              ({"PULSE_SINK": "no-such-sink"}, "")):
            with self.subTest(setting=setting):
                result = run("tarvolin-rt", [playlist, "--pause", "0"], **setting)
                self.assertEqual((result.status, result.out),
                                 (0, "Reading playlist: %s\nReady for playing\n"
                                     "Playing a.wav \nWaiting for 0 seconds...\nFinished\n"
                                     % playlist))
                self.assertIn(said, result.err)
