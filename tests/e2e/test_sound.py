"""Sound and picture where users are: no display, a sound server that
freezes or dies, a quit that must silence at once, tracks that follow each
other with no gap."""

import concurrent.futures
import os
import signal
import subprocess
import threading
import time

from harness import (BIN, EVERY_SERVER, PipeSink, PlayerTest, PrivateAudio, environment,
                     make_video, run, run_watched, seconds_heard)

PLAYERS = ("tarvolin", "tarvolin-rt", "tarvolin-std", "tarvolin-bare")


def arguments(player, playlist):
    return [playlist] if player == "tarvolin-bare" else [playlist, "--pause", "0"]


class NoDisplay(PlayerTest):
    def test_video_tracks_play_their_sound_without_a_display(self):
        mp4 = make_video(self.path("v.mp4"))
        webm = make_video(self.path("v.webm"))
        self.wav("after.wav", 0.3)
        playlist = self.playlist([{"location": mp4}, {"location": webm},
                                  {"location": "after.wav"}])
        # No display at all, and one that is named but gone (a closed SSH
        # session's): libVLC would draw into the terminal and crash.
        cases = [(player, display) for player in PLAYERS for display in (None, ":97")]

        def play(case):
            player, display = case
            env = environment()
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            if display:
                env["DISPLAY"] = display
            start = time.monotonic()
            done = subprocess.run([os.path.join(BIN, player)] + arguments(player, playlist),
                                  capture_output=True, timeout=90, env=env, stdin=subprocess.DEVNULL)
            return done, time.monotonic() - start

        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(play, cases))
        for (player, display), (done, seconds) in zip(cases, results):
            with self.subTest(player=player, display=display):
                out = done.stdout.decode("utf-8", "replace")
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                self.assertEqual(out.count("Playing"), 3, out)
                self.assertNotIn("Error", out)
                self.assertNotIn("\x1b", out)
                self.assertTrue(out.endswith("Finished\n") or out.endswith("Finished.\n"), out)
                # The sound of both videos is played, not raced through.
                self.assertGreater(seconds, 2.0)


class FrozenServer(PlayerTest):
    """A private daemon, frozen with SIGSTOP or killed: each track is given
    up with a reason and the run ends."""

    SERVERS = EVERY_SERVER

    def setUp(self):
        super().setUp()
        self.audio = PrivateAudio(self.dir)

    def tearDown(self):
        self.audio.close()
        super().tearDown()

    def test_a_server_that_freezes_or_dies(self):
        self.wav("long.wav", 10)
        self.wav("short.wav", 0.5, 660)
        playlist = self.playlist([{"location": "long.wav", "title": "Long"},
                                  {"location": "short.wav"}])
        for what, number, before in (("frozen mid-track", signal.SIGSTOP, False),
                                     ("killed mid-track", signal.SIGKILL, False),
                                     ("frozen before the start", signal.SIGSTOP, True)):
            with self.subTest(what=what):
                shown = []
                if before:
                    os.kill(self.audio.pid, number)
                    started = time.monotonic()
                    when = ("Ready for playing", lambda: shown.append(time.monotonic() - started))
                else:
                    when = ("Playing Long", lambda: threading.Timer(
                        2, os.kill, (self.audio.pid, number)).start())
                result = run_watched("tarvolin-rt", [playlist, "--pause", "0"], when=when,
                                     timeout=80, **self.audio.env)
                self.assertFalse(result.hung, result.out)
                self.assertEqual(result.status, 0, result.err[-2000:])
                lines = result.out.splitlines()
                self.assertEqual(lines[-1], "Finished", result.out)
                # Each track is given up with a reason, the first one early.
                self.assertEqual(result.out.count("Error during play: "), 2, result.out)
                # Killed, it is looked for again within the limit first.
                self.assertRegex(result.out, "Error during play: (the|no) sound server")
                self.assertLess(result.seconds, 40, result.out)
                if before:
                    # The first track waits for the server, not the
                    # reading of the list; and the tracks' errors say it
                    # all, without libVLC's about its audio modules.
                    self.assertLess(shown[0], 3, result.out)
                    self.assertNotIn("audio output", result.err)
                self.audio.close()
                self.audio = PrivateAudio(self.dir)


class Silencing(PlayerTest):
    """What is heard after a quit or a skip, recorded from a sink paced by
    the system clock."""

    SERVERS = EVERY_SERVER

    def test_a_quit_or_a_skip_silences_at_once(self):
        sink = PipeSink(self.dir, "silence-%d" % os.getpid())
        try:
            self.wav("long.wav", 20)
            self.wav("next.wav", 20, 880)
            playlist = self.playlist([{"location": "long.wav", "title": "Long"},
                                      {"location": "next.wav", "title": "Next"}])
            for name, signals in (("SIGTERM", [signal.SIGTERM]),
                                  ("Ctrl-C twice", [signal.SIGINT, signal.SIGINT]),
                                  ("Ctrl-C", [signal.SIGINT])):
                with self.subTest(name):
                    sink.take()
                    process = subprocess.Popen(
                        [os.path.join(BIN, "tarvolin-rt"), playlist, "--pause", "0"],
                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, env=environment(PULSE_SINK=sink.name))
                    for _ in range(3):
                        process.stdout.readline()
                    time.sleep(1.0)
                    at = len(sink.data) // 2
                    for number in signals:
                        process.send_signal(number)
                    if len(signals) == 1 and signals[0] == signal.SIGINT:
                        process.stdout.readline()
                        process.stdout.readline()
                        time.sleep(0.5)
                        process.send_signal(signal.SIGTERM)
                    process.communicate(timeout=30)
                    time.sleep(0.3)
                    samples = sink.take()
                    after = samples[at:]
                    heard = seconds_heard(after, (440, 880))
                    # Sound of the track under way that is heard after the
                    # signal: the sink's own block, not the server's buffer.
                    self.assertLess(heard[440], 0.06, heard)
        finally:
            sink.close()


class NoGap(PlayerTest):
    SERVERS = EVERY_SERVER

    def test_tracks_with_no_pause_follow_without_a_gap(self):
        sink = PipeSink(self.dir, "gap-%d" % os.getpid())
        tones = (440, 550, 660, 770, 880)
        try:
            files = [self.wav("t%d.wav" % f, 0.3, f) for f in tones]
            playlist = self.playlist([{"location": f} for f in files])
            for player, pause in (("tarvolin", "0"), ("tarvolin-std", "-1")):
                with self.subTest(player=player, pause=pause):
                    sink.take()
                    result = run(player, [playlist, "--pause", pause], PULSE_SINK=sink.name)
                    time.sleep(0.5)
                    samples = sink.take()
                    self.assertEqual(result.status, 0, result.err)
                    heard = seconds_heard(samples, tones)
                    for f in tones:
                        self.assertLess(abs(heard[f] - 0.3), 0.03, heard)
                    # Silence between the first and the last sound heard.
                    loud = [i for i, x in enumerate(samples) if abs(x) > 1000]
                    span = (loud[-1] - loud[0]) / PipeSink.RATE
                    self.assertLess(span - 5 * 0.3, 4 * 0.025, span)
        finally:
            sink.close()
