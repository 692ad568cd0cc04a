"""A listening session on the full player: the order changed from the keys
and from the desktop while a list plays, and one volume scale shared by
the countdown, MPRIS and what sound settings show for the stream."""

import os
import re
import subprocess
import time

from harness import BIN, PipeSink, PlayerTest, PrivateBus, Terminal, environment, seconds_heard


class Session(PlayerTest):
    """The player on a pty, with a recording sink and a bus of its own."""

    def setUp(self):
        super().setUp()
        self.sink = PipeSink(self.dir, "session-%d" % os.getpid())
        self.bus = PrivateBus(self.dir)
        self.env = environment(PULSE_SINK=self.sink.name, TERM="xterm",
                               DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        self.env.pop("DISPLAY", None)

    def tearDown(self):
        self.sink.close()
        self.bus.close()
        super().tearDown()

    def terminal(self, tracks, *options):
        playlist = self.playlist([{"location": self.wav("t%d.wav" % f, s, f)}
                                  for s, f in tracks])
        self.sink.take()
        shell = Terminal([os.path.join(BIN, "tarvolin"), playlist, "--pause", "0"]
                         + list(options), self.env)
        self.addCleanup(shell.close)
        return shell

    def ctl(self, *args):
        return self.bus.ctl(*args).stdout.strip()

    def until(self, args, wanted, seconds=10):
        deadline = time.monotonic() + seconds
        while (got := self.ctl(*args)) != wanted:
            if time.monotonic() > deadline:
                self.fail("%s: %r, not %r" % (args, got, wanted))
            time.sleep(0.05)

    def can(self, shell, what):
        """CanGoNext or CanGoPrevious, as the desktop reads it."""
        name = "org.mpris.MediaPlayer2.tarvolin.instance%d" % shell.player_pid()
        got = subprocess.run(["busctl", "--user", "get-property", name, "/org/mpris/MediaPlayer2",
                              "org.mpris.MediaPlayer2.Player", what], capture_output=True,
                             text=True, env=self.env, timeout=10).stdout.strip()
        return {"b true": True, "b false": False}[got]

    def shows(self, shell, act, text):
        """Does `act`, then waits until the terminal shows `text` anew."""
        mark = len(shell.out)
        act()
        deadline = time.monotonic() + 10
        while text.encode() not in shell.out[mark:]:
            if time.monotonic() > deadline:
                self.fail("%r never shown after %r" % (text, bytes(shell.out[mark:][-300:])))
            time.sleep(0.02)

    def ended(self, shell):
        end = shell.report()
        self.assertEqual(end["status"], 0, bytes(shell.out[-1000:]))
        self.assertEqual(end["flags"], shell.flags)
        time.sleep(0.5)  # the sink plays what it still holds
        return self.sink.take()

    def stream_volume(self, pid):
        """The percent that sound settings show for the player's stream."""
        listed = subprocess.run(["pactl", "list", "sink-inputs"], capture_output=True, text=True,
                                env=self.env, check=True).stdout
        for block in listed.split("Sink Input #")[1:]:
            if re.search(r'application\.process\.id = "%d"' % pid, block):
                return [int(p) for p in re.findall(r"(\d+)%", block.split("Volume:")[1]
                                                   .split("\n")[0])]
        self.fail("no stream of %d in %s" % (pid, listed))


class Order(Session):
    def test_keys_and_desktop_set_shuffle_and_repeat(self):
        shell = self.terminal([(8.0, 440), (8.0, 550), (8.0, 660)])
        shell.wait_for("Time left: 00:07")
        self.until(["status"], "Playing")
        self.assertEqual((self.ctl("shuffle"), self.ctl("loop")), ("Off", "None"))
        self.assertEqual((self.can(shell, "CanGoNext"), self.can(shell, "CanGoPrevious")),
                         (True, False))
        # The keys, each change on the countdown line for a moment.
        for key, note, desktop in ((b"s", " shuffle on", ("shuffle", "On")),
                                   (b"s", " shuffle off", ("shuffle", "Off")),
                                   (b"r", " repeat list", ("loop", "Playlist")),
                                   (b"r", " repeat track", ("loop", "Track")),
                                   (b"r", " repeat off", ("loop", "None"))):
            self.shows(shell, lambda: shell.type(key), note)
            self.until([desktop[0]], desktop[1])
        # The desktop's changes, shown on the line as the keys' are.
        for args, note in ((("loop", "Playlist"), " repeat list"),
                           (("shuffle", "On"), " shuffle on"),
                           (("shuffle", "Off"), " shuffle off")):
            self.shows(shell, lambda: self.ctl(*args), note)
        # At the last track, Next changes nothing once the repeat is off.
        self.ctl("next")
        shell.wait_for("t550.wav")
        self.ctl("next")
        shell.wait_for("t660.wav")
        self.until(["loop"], "Playlist")
        self.assertTrue(self.can(shell, "CanGoNext"))
        self.ctl("loop", "None")
        self.until(["loop"], "None")
        deadline = time.monotonic() + 5
        while self.can(shell, "CanGoNext") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(self.can(shell, "CanGoNext"))
        self.assertTrue(self.can(shell, "CanGoPrevious"))
        # A name the desktop has no mode of is refused.
        bad = self.bus.ctl("loop", "Sometimes")
        self.assertEqual(self.ctl("loop"), "None", bad.stderr)
        shell.type(b"q")
        self.ended(shell)

    def test_a_track_repeated_is_heard_again_until_repeat_is_off(self):
        shell = self.terminal([(1.5, 440), (1.0, 660)])
        shell.wait_for("t440.wav")
        self.ctl("loop", "Track")
        shell.wait_for("t440.wav", times=3, seconds=20)
        self.ctl("loop", "None")
        samples = self.ended(shell)
        heard = seconds_heard(samples, (440, 660))
        plays = bytes(shell.out).count(b"t440.wav")
        self.assertGreaterEqual(plays, 3)
        self.assertAlmostEqual(heard[440], 1.5 * plays, delta=0.1 * plays)
        self.assertAlmostEqual(heard[660], 1.0, delta=0.05)


class VolumeScale(Session):
    def test_the_countdown_the_desktop_and_sound_settings_agree(self):
        shell = self.terminal([(10.0, 440)])
        shell.wait_for("Time left: 00:09")
        pid = shell.player_pid()
        self.assertEqual(self.stream_volume(pid)[0], 100)
        self.shows(shell, lambda: shell.type(b"99"), "vol 90%")
        deadline = time.monotonic() + 5
        while self.stream_volume(pid)[0] != 90 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(all(abs(p - 90) <= 1 for p in self.stream_volume(pid)))
        self.assertEqual(self.ctl("volume"), "0.900000")
        self.shows(shell, lambda: self.ctl("volume", "0.6"), "vol 60%")
        deadline = time.monotonic() + 5
        while self.stream_volume(pid)[0] != 60 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(all(abs(p - 60) <= 1 for p in self.stream_volume(pid)))
        shell.type(b"q")
        self.ended(shell)
