"""Ctrl-C skips the track or the pause, twice quits, SIGTERM quits; a quit
leaves the terminal on a fresh line and ends by the signal itself."""

import os
import re
import signal
import subprocess
import threading
import time

from harness import BIN, PlayerTest, environment

COUNTDOWN = re.compile(r"Time left: -?\d+:-?\d+\r")


class Interrupts(PlayerTest):
    def signalled(self, player, args, when, signals, stdin=subprocess.DEVNULL):
        """Runs a player; once `when` has been printed, sends each
        (delay, signal) in turn. Gives (status, output)."""
        process = subprocess.Popen([os.path.join(BIN, player)] + args,
                                   stdin=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=environment())
        out = bytearray()
        shown = threading.Event()

        def read():
            for chunk in iter(lambda: process.stdout.read1(4096), b""):
                out.extend(chunk)
                if when.encode() in out:
                    shown.set()

        reader = threading.Thread(target=read)
        reader.start()
        try:
            self.assertTrue(shown.wait(30), out)
            for delay, number in signals:
                time.sleep(delay)
                process.send_signal(number)
            status = process.wait(timeout=30)
        finally:
            if process.poll() is None:
                process.kill()
            reader.join()
            process.stdout.close()
            if process.stdin:
                process.stdin.close()
        return status, COUNTDOWN.sub("", out.decode())

    def test_skip_quit_and_terminate(self):
        self.wav("long.wav", 20)
        self.wav("short.wav", 0.3, 660)
        # Long tracks first: a quit must come while a track still plays.
        longs = [{"location": "long.wav", "title": "Long"}] * 2
        two = self.playlist(longs, "two.xspf")
        three = self.playlist(longs + [{"location": "short.wav"}], "three.xspf")
        blank, waiting = " " * 28 + "\r", "Waiting for 0 seconds...\r" + " " * 34 + "\r"

        def full(playlist):
            return "Reading playlist: %s -> Done.\n" % playlist

        def reduced(playlist):
            return "Reading playlist: %s\nReady for playing\n" % playlist

        once = [(0.5, signal.SIGINT)]
        twice_fast = once + [(0.3, signal.SIGINT)]
        twice_slow, term = [(0.5, signal.SIGINT), (1.5, signal.SIGINT)], [(0.5, signal.SIGTERM)]
        cases = [
            # (player, playlist, signals, status, output)
            # One skip, then SIGTERM while the second long track plays.
            ("tarvolin", three, once + [(1.5, signal.SIGTERM)], -signal.SIGTERM,
             full(three) + "Playing: Long (00:20)\n" + blank + waiting +
             "Playing: Long (00:20)\n" + blank + "\n"),
            ("tarvolin", two, twice_fast, -signal.SIGINT,
             full(two) + "Playing: Long (00:20)\n" + blank + waiting +
             "Playing: Long (00:20)\n" + blank + "\n"),
            ("tarvolin", two, term, -signal.SIGTERM,
             full(two) + "Playing: Long (00:20)\n" + blank + "\n"),
            ("tarvolin-rt", three, twice_slow, 0,
             reduced(three) + "Playing Long \nWaiting for 0 seconds...\n" * 2 +
             "Playing short.wav \nWaiting for 0 seconds...\nFinished\n"),
            ("tarvolin-rt", two, twice_fast, -signal.SIGINT,
             reduced(two) + "Playing Long \nWaiting for 0 seconds...\nPlaying Long \n"),
            ("tarvolin-rt", two, term, -signal.SIGTERM, reduced(two) + "Playing Long \n"),
        ]
        for player, playlist, signals, status, expected in cases:
            with self.subTest(player=player, signals=signals):
                got, out = self.signalled(player, [playlist, "--pause", "0"],
                                          "Playing" if player != "tarvolin" else "Playing:",
                                          signals)
                self.assertEqual((got, out), (status, expected))
                if status < 0:
                    self.assertNotIn("Finished", out)

    def test_a_signal_during_the_pause_or_the_prompt(self):
        self.wav("a.wav", 0.3)
        playlist = self.playlist([{"location": "a.wav"}])
        started = time.monotonic()
        status, out = self.signalled("tarvolin", [playlist, "--pause", "30"],
                                     "Waiting for 30", [(0.3, signal.SIGINT)])
        self.assertEqual(status, 0)
        self.assertTrue(out.endswith("Waiting for 30 seconds...\r" + " " * 34 + "\rFinished.\n"),
                        repr(out))
        self.assertLess(time.monotonic() - started, 20)
        status, out = self.signalled("tarvolin", [playlist, "--wait"],
                                     "Press enter to start!", [(0.3, signal.SIGINT)],
                                     stdin=subprocess.PIPE)
        self.assertEqual((status, out),
                         (-signal.SIGINT,
                          "Reading playlist: %s -> Done.\nPress enter to start!\n" % playlist))


class Shell(PlayerTest):
    """What a shell does to a player: closed descriptors, Ctrl-Z."""

    def test_a_closed_standard_input_ends_the_prompt(self):
        self.wav("a.wav", 0.3)
        playlist = self.playlist([{"location": "a.wav"}])
        # `tarvolin list.xspf --wait <&-`: the prompt meets the end of input.
        done = subprocess.run(["sh", "-c", 'exec "$0" "$@" <&-', os.path.join(BIN, "tarvolin"),
                               playlist, "--wait", "--pause", "0"],
                              capture_output=True, timeout=30, env=environment())
        self.assertEqual(done.returncode, 0)
        self.assertEqual(COUNTDOWN.sub("", done.stdout.decode()),
                         "Reading playlist: %s -> Done.\nPress enter to start!\n" % playlist +
                         "Playing: a.wav (00:00)\n" + " " * 28 + "\r" +
                         "Waiting for 0 seconds...\r" + " " * 34 + "\rFinished.\n")

    def test_time_stopped_by_ctrl_z_does_not_count(self):
        self.wav("a.wav", 3)
        playlist = self.playlist([{"location": "a.wav", "title": "A"}])
        # A group of its own, as a shell's job: a stopped process whose group
        # has no parent in the session gets SIGHUP from the kernel.
        process = subprocess.Popen([os.path.join(BIN, "tarvolin-rt"), playlist, "--pause", "0"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=environment(),
                                   process_group=0)
        try:
            self.assertEqual(process.stdout.readline(), b"Reading playlist: %s\n" % playlist.encode())
            process.stdout.readline()
            self.assertEqual(process.stdout.readline(), b"Playing A \n")
            time.sleep(1)
            # Stopped for longer than the limit for a track that stands still.
            process.send_signal(signal.SIGSTOP)
            time.sleep(32)
            process.send_signal(signal.SIGCONT)
            out = process.communicate(timeout=30)[0].decode()
        finally:
            if process.poll() is None:
                process.kill()
        self.assertEqual((process.returncode, out), (0, "Waiting for 0 seconds...\nFinished\n"))
