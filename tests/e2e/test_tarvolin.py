"""The full player, run on generated media through real libVLC."""

import os
import re
import signal
import subprocess
import threading
import time
import unittest

import concurrent.futures

from harness import (BLANK_COUNTDOWN, BLANK_WAITING, PlayerTest, PrivateAudio,
                     SoundServer, StalledServer, environment, run)

COUNTDOWN = re.compile(r"(?:Time left|Live): (-?\d+):(-?\d+)\r")


def split_countdown(out):
    """The output without its countdown lines, and those lines' times."""
    times = [int(m) * 60 + int(s) for m, s in COUNTDOWN.findall(out)]
    return COUNTDOWN.sub("", out), times


def pause(seconds):
    return "Waiting for %d seconds...\r%s" % (seconds, BLANK_WAITING)


class Playing(PlayerTest):
    def test_no_arguments_print_nothing(self):
        result = run("tarvolin", [])
        self.assertEqual((result.status, result.out), (0, ""))

    def test_two_tracks_with_countdown_and_pauses(self):
        self.wav("one.wav", 1.2)
        self.wav("two.wav", 0.6, 660)
        tracks = [{"location": "one.wav", "title": "One", "creator": "Ann"},
                  {"location": "two.wav"}]
        for seconds in (0, 1):
            with self.subTest(pause=seconds):
                playlist = self.playlist(tracks)
                result = run("tarvolin", [playlist, "--pause", str(seconds)])
                self.assertEqual(result.status, 0, result.err)
                out, times = split_countdown(result.out)
                self.assertEqual(
                    out,
                    "Reading playlist: %s -> Done.\n" % playlist +
                    "Playing: One - Ann (00:01)\n" + BLANK_COUNTDOWN +
                    pause(seconds) +
                    "Playing: two.wav (00:00)\n" + BLANK_COUNTDOWN +
                    pause(seconds) + "Finished.\n")
                # Rewritten in place about ten times a second, counting down.
                self.assertGreaterEqual(len(times), 3)
                self.assertTrue(all(a >= b for a, b in zip(times, times[1:])),
                                times)
                # Without a working audio output libVLC races through the
                # tracks in a fraction of their length.
                self.assertGreaterEqual(result.seconds, 2 * seconds + 1.0)
                self.assertEqual(result.err, "")

    def test_relative_and_scheme_less_absolute_locations_play(self):
        os.mkdir(self.path("sub dir"))
        self.wav("sub dir/rel #1.wav", 0.3)
        absolute = self.wav("abs.wav", 0.3)
        playlist = self.playlist([{"location": "sub dir/rel #1.wav"},
                                  {"location": absolute}], "lists.xspf")
        # Run from elsewhere: relative means relative to the playlist.
        result = run("tarvolin", [playlist, "--pause", "0"], cwd="/")
        out, _ = split_countdown(result.out)
        self.assertEqual(
            out,
            "Reading playlist: %s -> Done.\n" % playlist +
            "Playing: sub dir/rel #1.wav (00:00)\n" + BLANK_COUNTDOWN +
            pause(0) + "Playing: %s (00:00)\n" % absolute +
            BLANK_COUNTDOWN + pause(0) + "Finished.\n")

    def test_an_ogg_countdown_never_runs_back(self):
        # libVLC's time of an Ogg track drops back near its end; on a null
        # sink, which renders ahead, the output also moves a track back to
        # what was heard when the server held it up at the start. Twenty
        # at once, as the null sink gave a rise in most runs of a suite; on
        # a server of their own, as PulseAudio takes 64 clients at most and
        # the suite's other cases share its server.
        self.wav("tone.wav", 5)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", self.path("tone.wav"),
                        "-c:a", "libvorbis", self.path("tone.ogg")], check=True)
        playlist = self.playlist([{"location": "tone.ogg"}])
        audio = PrivateAudio(self.dir)
        self.addCleanup(audio.close)
        subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=null"],
                       capture_output=True, env=environment(**audio.env), check=True)
        with concurrent.futures.ThreadPoolExecutor(20) as pool:
            results = list(pool.map(lambda _: run("tarvolin", [playlist, "--pause", "0"],
                                                  PULSE_SINK="null", **audio.env), range(20)))
        for result in results:
            _, times = split_countdown(result.out)
            self.assertEqual(result.status, 0, result.err)
            self.assertGreaterEqual(len(times), 30, result.out + result.err)
            self.assertTrue(all(a >= b for a, b in zip(times, times[1:])), times)

    def test_untrusted_text_cannot_drive_the_terminal(self):
        self.wav("a.wav", 0.2)
        playlist = self.playlist([{"location": "a.wav",
                                   "title": "Red\x1b[31m\x1b]0;owned\x07",
                                   "album": "\u00e9t\u00e9"}])
        result = run("tarvolin", [playlist, "--pause", "0"])
        self.assertIn("Playing: Red?[31m?]0;owned? - \u00e9t\u00e9 (00:00)\n",
                      result.out)
        self.assertNotIn("\x1b", result.out)


class Failing(PlayerTest):
    def test_missing_playlist_is_reported_and_the_run_ends_normally(self):
        missing = self.path("nowhere.xspf")
        result = run("tarvolin", [missing])
        self.assertEqual(result.status, 0)
        self.assertEqual(
            result.out,
            "Reading playlist: %s -> Done.\n" % missing +
            "XML [%s] parsed with errors!\n" % missing +
            "Error description: File was not found\n"
            "Error offset: 0\n"
            "Finished.\n")

    def test_missing_media_and_empty_locations_do_not_stop_the_list(self):
        self.wav("ok.wav", 0.3)
        playlist = self.playlist([{"location": "missing.wav"},
                                  {"title": "No location"},
                                  {"location": "", "title": "Empty"},
                                  {"location": "ok.wav"}])
        result = run("tarvolin", [playlist, "--pause", "0"], timeout=30)
        out, _ = split_countdown(result.out)
        missing_uri = "file://" + self.path("missing.wav")
        # The error comes from libVLC's thread, but is shown after the
        # track's own line.
        self.assertRegex(
            out,
            re.escape("Reading playlist: %s -> Done.\n" % playlist +
                      "Playing: missing.wav (00:00)\n" +
                      "Error during play: VLC is unable to open the MRL '%s'."
                      " Check the log for details.\n" % missing_uri +
                      BLANK_COUNTDOWN + pause(0) +
                      "Error during play: track 2 (No location): the track has no location\n" +
                      pause(0) +
                      "Error during play: track 3 (Empty): the track has no location\n" +
                      pause(0) +
                      "Playing: ok.wav (00:00)\n" + BLANK_COUNTDOWN +
                      pause(0) + "Finished.\n") + "$")
        # libVLC's own errors go to standard error, each once.
        lines = result.err.splitlines()
        self.assertTrue(lines)
        self.assertEqual(len(lines), len(set(lines)), result.err)


class Stalling(PlayerTest):
    def test_a_server_that_never_answers_is_given_up(self):
        server = StalledServer()
        self.wav("after.wav", 0.3)
        try:
            playlist = self.playlist([{"location": server.url()},
                                      {"location": "after.wav"}])
            result = run("tarvolin", [playlist, "--pause", "0"], timeout=60)
        finally:
            server.close()
        out, _ = split_countdown(result.out)
        self.assertEqual(
            out,
            "Reading playlist: %s -> Done.\n" % playlist +
            "Playing: %s (00:00)\n" % server.url() +
            "Error during play: the track did not start within 30 s\n" +
            BLANK_COUNTDOWN + pause(0) +
            "Playing: after.wav (00:00)\n" + BLANK_COUNTDOWN + pause(0) +
            "Finished.\n")


    def test_a_track_that_stops_making_progress_is_given_up(self):
        # A stream that sends 2 s of its 10 and then holds the connection
        # (libVLC cannot tell a stream's length in advance), and a source
        # that never advances: both stay "playing" for good.
        stalled = SoundServer(header_seconds=10, send_seconds=2, hold=True, paced=False)
        self.wav("after.wav", 0.3)
        stop = "Error during play: the track stopped making progress for 30 s\n"
        cases = [("tarvolin", stalled.url(),
                  "Playing: %s (00:00)\n" % stalled.url() + stop + BLANK_COUNTDOWN + pause(0) +
                  "Playing: after.wav (00:00)\n" + BLANK_COUNTDOWN + pause(0) + "Finished.\n"),
                 ("tarvolin-std", "/dev/zero",
                  "Playing /dev/zero \n" + stop + "Waiting for 0 seconds...\n"
                  "Playing after.wav \nWaiting for 0 seconds...\nFinished\n")]

        def play(case):
            player, location, _ = case
            playlist = self.playlist([{"location": location}, {"location": "after.wav"}],
                                     player + ".xspf")
            return playlist, run(player, [playlist, "--pause", "0"], timeout=90)

        try:
            with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
                results = list(pool.map(play, cases))
        finally:
            stalled.close()
        for (player, _, expected), (playlist, result) in zip(cases, results):
            with self.subTest(player=player):
                out, _ = split_countdown(result.out)
                first = ("Reading playlist: %s -> Done.\n" % playlist if player == "tarvolin"
                         else "Reading playlist: %s\nReady for playing\n" % playlist)
                self.assertEqual((result.status, out), (0, first + expected))
                self.assertGreater(result.seconds, 30)

class LiveStream(PlayerTest):
    def test_a_live_stream_that_plays_on_is_never_cut(self):
        # 42 s at real-time pace, no length anywhere: no limit cuts it while
        # it plays on. (Once its server ends it, it is opened again.)
        live = SoundServer(header_seconds=None, send_seconds=42, hold=False, paced=True)
        self.addCleanup(live.close)
        playlist = self.playlist([{"location": live.url(), "title": "Radio"},
                                  {"location": self.wav("after.wav", 0.3)}])
        player = subprocess.Popen([os.path.join(os.environ["TARVOLIN_BIN"], "tarvolin"),
                                   playlist, "--pause", "0", "--no-config"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=environment())
        self.addCleanup(lambda: player.poll() is not None or player.kill() or player.wait())
        time.sleep(41)
        player.send_signal(signal.SIGTERM)
        out, err = player.communicate(timeout=10)
        out = out.decode("utf-8", "replace")
        # It counts up what it played, never a time left below zero.
        self.assertIn("Live: 00:39\r", out)
        self.assertNotRegex(out, r"Time left: -|Time left: \d+:-")
        out, times = split_countdown(out)
        self.assertNotIn("Error", out)
        self.assertNotIn("after.wav", out)
        self.assertRegex(out, r"Playing: Radio \(\d+:\d\d\)\n")
        self.assertEqual(err.decode(), "")


class WaitingForEnter(PlayerTest):
    def test_nothing_plays_before_a_line_is_written(self):
        self.wav("a.wav", 0.3)
        playlist = self.playlist([{"location": "a.wav"}])
        player = subprocess.Popen(
            [os.path.join(os.environ["TARVOLIN_BIN"], "tarvolin"), playlist,
             "--wait", "--pause", "0"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, env=environment())
        seen = bytearray()

        def read_all():
            for chunk in iter(lambda: player.stdout.read1(4096), b""):
                seen.extend(chunk)

        reader = threading.Thread(target=read_all)
        reader.start()
        try:
            prompt = ("Reading playlist: %s -> Done.\nPress enter to start!"
                      % playlist).encode()
            deadline = time.monotonic() + 20
            while bytes(seen) != prompt and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(1.0)
            self.assertEqual(bytes(seen), prompt)
            self.assertIsNone(player.poll())
            player.stdin.write(b"\n")
            player.stdin.close()
            self.assertEqual(player.wait(timeout=20), 0)
        finally:
            if player.poll() is None:
                player.kill()
            reader.join()
        out, _ = split_countdown(bytes(seen).decode())
        self.assertEqual(out, prompt.decode() + "Playing: a.wav (00:00)\n" +
                         BLANK_COUNTDOWN + pause(0) + "Finished.\n")

    def test_the_end_of_input_ends_the_prompt_line(self):
        self.wav("a.wav", 0.3)
        playlist = self.playlist([{"location": "a.wav"}])
        result = run("tarvolin", [playlist, "--wait", "--pause", "0"], stdin=b"")
        out, _ = split_countdown(result.out)
        self.assertEqual(out, "Reading playlist: %s -> Done.\nPress enter to start!\n" % playlist +
                         "Playing: a.wav (00:00)\n" + BLANK_COUNTDOWN + pause(0) + "Finished.\n")


if __name__ == "__main__":
    unittest.main()
