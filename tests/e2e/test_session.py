"""A listening session on the full player: the order changed from the keys
and from the desktop while a list plays, and one volume scale shared by
the countdown, MPRIS and what sound settings show for the stream."""

import math
import os
import re
import signal
import subprocess
import time

from harness import (BIN, EVERY_SERVER, PipeSink, PlayerTest, PrivateBus, Terminal, environment,
                     run, seconds_heard)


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

    def test_previous_under_shuffle_goes_back_the_way_they_played(self):
        shell = self.terminal([(8.0, 440 + 110 * i) for i in range(6)])
        shell.wait_for("t440.wav")
        self.shows(shell, lambda: shell.type(b"s"), " shuffle on")
        played = [self.path("t440.wav")]
        for _ in range(3):
            self.ctl("next")
            deadline = time.monotonic() + 10
            while self.ctl("metadata", "xesam:url").endswith(played[-1]):
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
            played.append(self.ctl("metadata", "xesam:url")[len("file://"):])
        self.assertEqual(len(set(played)), 4, played)  # each track once a pass
        for back in (played[2], played[1]):
            self.ctl("previous")
            self.until(["metadata", "xesam:url"], "file://" + back)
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
    SERVERS = EVERY_SERVER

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


class Resume(PlayerTest):
    """--resume: where a run stopped, kept under a state folder of the
    test's own, and heard going on from there."""

    def setUp(self):
        super().setUp()
        self.sink = PipeSink(self.dir, "resume-%d" % os.getpid())
        self.state = self.path("state")
        self.env = environment(PULSE_SINK=self.sink.name, XDG_STATE_HOME=self.state)
        self.env.pop("DISPLAY", None)

    def tearDown(self):
        self.sink.close()
        super().tearDown()

    def play(self, playlist, stop_after=None, how=signal.SIGTERM, stdin=None, env=None,
             until=None, pause="0"):
        """One run with --resume, stopped by `how` `stop_after` s after it
        printed `until` (its first "Playing" line); gives its status,
        output, errors and what was heard."""
        self.sink.take()
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--resume",
                                   "--pause", pause], stdin=stdin or subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=env or self.env)
        if stop_after is not None:
            out = b""
            while (until or "Playing").encode() not in out:
                chunk = os.read(player.stdout.fileno(), 4096)
                self.assertTrue(chunk, "the run ended before it played")
                out += chunk
            time.sleep(stop_after)
            for number in how if isinstance(how, tuple) else (how,):
                player.send_signal(number)
                time.sleep(0.1)
        else:
            out = b""
        rest, err = player.communicate(timeout=60)
        time.sleep(0.5)
        return player.returncode, (out + rest).decode(), err.decode(), self.sink.take()

    def kept(self):
        """The state folder's files, by name."""
        folder = os.path.join(self.state, "tarvolin")
        kept = {}
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name)) as text:
                kept[name] = text.read()
        return kept

    def test_a_run_goes_on_2_s_before_what_was_heard_last(self):
        self.wav("a.wav", 10.0, 440)
        self.wav("b.wav", 2.0, 660)
        playlist = self.playlist([{"location": "a.wav"}, {"location": "b.wav"}])
        # Each way out keeps the place. Ctrl-C skips the track, and a second
        # one in the pause after it quits.
        for how in (signal.SIGTERM, (signal.SIGINT, signal.SIGINT), signal.SIGHUP):
            with self.subTest(how=how):
                pause = "2" if isinstance(how, tuple) else "0"
                _, _, _, samples = self.play(playlist, 4.0, how, pause=pause)
                first = seconds_heard(samples, (440,))[440]
                self.assertEqual(len(self.kept()), 1)
                _, out, err, samples = self.play(playlist)
                self.assertEqual(err, "")
                heard = seconds_heard(samples, (440, 660))
                self.assertAlmostEqual(heard[440], 10.0 - first + 2.0, delta=0.3)
                self.assertAlmostEqual(heard[660], 2.0, delta=0.05)
                self.assertEqual(self.kept(), {})  # the list's end takes the place away

    def test_q_on_a_terminal_keeps_the_place(self):
        self.wav("a.wav", 10.0, 440)
        playlist = self.playlist([{"location": "a.wav"}])
        self.sink.take()
        shell = Terminal([os.path.join(BIN, "tarvolin"), playlist, "--resume", "--pause", "0"],
                         dict(self.env, TERM="xterm"))
        self.addCleanup(shell.close)
        shell.wait_for("Time left: 00:07")
        shell.type(b"q")
        self.assertEqual(shell.report()["status"], 0)
        time.sleep(0.5)
        heard = seconds_heard(self.sink.take(), (440,))[440]
        (text,) = self.kept().values()
        kept_ms = int(re.search(r"^time (\d+)$", text, re.M).group(1))
        self.assertAlmostEqual(kept_ms / 1000, heard - 2.0, delta=0.3)

    def test_after_a_kill_at_most_10_s_is_lost(self):
        self.wav("long.wav", 40.0, 440)
        playlist = self.playlist([{"location": "long.wav"}])
        _, _, _, samples = self.play(playlist, 14.0, signal.SIGKILL)
        heard = seconds_heard(samples, (440,))[440]
        (text,) = self.kept().values()
        kept_ms = int(re.search(r"^time (\d+)$", text, re.M).group(1))
        self.assertLessEqual(kept_ms / 1000, heard - 2.0 + 0.2)
        self.assertGreaterEqual(kept_ms / 1000, heard - 12.0)
        # The next run counts down from there.
        _, out, _, _ = self.play(playlist, 1.0, until="Time left")
        left = [int(m) * 60 + int(s) for m, s in re.findall(r"Time left: (\d\d):(\d\d)", out)]
        self.assertTrue(left, out)
        self.assertAlmostEqual(left[0], 40 - kept_ms / 1000, delta=1.5)

    def test_a_changed_list_finds_the_track_by_its_location(self):
        for name, frequency in (("a", 440), ("b", 550), ("c", 660)):
            self.wav(name + ".wav", 6.0, frequency)
        playlist = self.playlist([{"location": "a.wav"}, {"location": "b.wav"}])
        self.play(playlist, 0.5, until="b.wav")
        self.playlist([{"location": "c.wav"}, {"location": "a.wav"}, {"location": "b.wav"}])
        _, out, err, _ = self.play(playlist, 0.5)
        self.assertEqual(err, "")
        self.assertRegex(out, r"^Reading playlist: .*\nPlaying: b\.wav")
        # Gone from the list: the top, with a line that says so.
        self.playlist([{"location": "c.wav"}, {"location": "a.wav"}])
        _, out, err, _ = self.play(playlist, 0.5)
        self.assertIn("Playing: c.wav", out)
        self.assertEqual(err, "--resume: the track it stopped at is no longer in the list; it "
                              "plays from the top\n")

    def test_what_is_not_kept_and_what_cannot_be(self):
        self.wav("a.wav", 3.0, 440)
        playlist = self.playlist([{"location": "a.wav"}])
        # Damaged, or from another version: one line, and the list from the top.
        self.play(playlist, 1.0)
        (name,) = self.kept()
        file = os.path.join(self.state, "tarvolin", name)
        for text, why in (("\x00garbage", "is damaged"),
                          ("tarvolin resume 7\n", "is from another version of tarvolin")):
            with open(file, "w") as out:
                out.write(text)
            status, _, err, samples = self.play(playlist, 1.0)
            self.assertEqual(err, "--resume: %s %s; the list plays from the top\n" % (file, why))
            self.assertAlmostEqual(seconds_heard(samples, (440,))[440], 1.0, delta=0.3)
        # Two players on one list, stopped together, leave a whole file.
        players = [subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--resume"],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, env=self.env) for _ in range(2)]
        time.sleep(1.5)
        for player in players:
            player.terminate()
        for player in players:
            self.assertEqual(player.communicate(timeout=20)[1], b"")
        _, _, err, _ = self.play(playlist, 0.5)
        self.assertEqual(err, "")
        # Standard input is no list to come back to.
        os.remove(file)
        with open(playlist) as stdin:
            self.play("/dev/stdin", 1.0, stdin=stdin)
        self.assertEqual(self.kept(), {})
        # A state folder that cannot be made: one line, and the list plays.
        blocked = self.path("blocked")
        open(blocked, "w").close()
        env = dict(self.env, XDG_STATE_HOME=blocked)
        status, out, err, samples = self.play(playlist, 1.0, env=env)
        self.assertEqual(err, "--resume: cannot keep the place in %s/tarvolin: Not a directory\n"
                         % blocked)
        self.assertEqual(status, -signal.SIGTERM)  # ended by it, as it asked


class Loudness(PlayerTest):
    """--replaygain heard: each tagged file's level against the same file
    played with no gain, tracks told apart by the pause between them."""

    FILES = (  # name, frequency, tags, and the dB heard in track, album, track +2 dB
        ("plain.flac", 440, {}, (0, 0, 0)),
        ("down.flac", 550, {"REPLAYGAIN_TRACK_GAIN": "-6.00 dB", "REPLAYGAIN_TRACK_PEAK": "0.2",
                            "REPLAYGAIN_ALBUM_GAIN": "-10.00 dB",
                            "REPLAYGAIN_ALBUM_PEAK": "0.2"}, (-6, -10, -4)),
        ("up.flac", 660, {"REPLAYGAIN_TRACK_GAIN": "+3.00 dB", "REPLAYGAIN_TRACK_PEAK": "0.2"},
         (3, 3, 5)),
        # The peak allows 1 / 0.7 of the level, 3.1 dB, of the 6 asked for.
        ("peak.flac", 770, {"REPLAYGAIN_TRACK_GAIN": "+6.00 dB", "REPLAYGAIN_TRACK_PEAK": "0.7"},
         (3.1, 3.1, 3.1)),
        ("down.mp3", 880, {"REPLAYGAIN_TRACK_GAIN": "-6.00 dB", "REPLAYGAIN_TRACK_PEAK": "0.2"},
         (-6, -6, -4)),
    )

    def setUp(self):
        super().setUp()
        self.sink = PipeSink(self.dir, "loudness-%d" % os.getpid())

    def tearDown(self):
        self.sink.close()
        super().tearDown()

    def levels(self, playlist, *options):
        """The RMS level of each track heard, in order."""
        self.sink.take()
        result = run("tarvolin", [playlist, "--pause", "1"] + list(options),
                     PULSE_SINK=self.sink.name)
        time.sleep(0.5)
        samples = self.sink.take()
        window = PipeSink.RATE // 20
        tracks, current = [], []
        for i in range(0, len(samples) - window, window):
            power = sum(s * s for s in samples[i:i + window]) / window
            if power > 400:
                current.append(power)
            elif current:
                tracks.append(current)
                current = []
        levels = [10 * math.log10(sorted(t)[len(t) // 2]) for t in tracks]  # the median window
        return result, levels

    def test_tags_set_the_level_heard(self):
        for name, frequency, tags, _ in self.FILES:
            tagged = sum((["-metadata", "%s=%s" % item] for item in tags.items()), [])
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=f=%d:d=1" % frequency] + tagged + [self.path(name)],
                           check=True)
        playlist = self.playlist([{"location": f[0]} for f in self.FILES])
        _, plain = self.levels(playlist)
        self.assertEqual(len(plain), len(self.FILES), plain)
        runs = (("--replaygain", "track"), ("--replaygain", "album"),
                ("--replaygain", "track", "--replaygain-preamp", "2"))
        for column, options in enumerate(runs):
            with self.subTest(options=options):
                result, levels = self.levels(playlist, *options)
                self.assertEqual(result.err, "")
                heard = [round(level - base, 1) for level, base in zip(levels, plain)]
                wanted = [f[3][column] for f in self.FILES]
                self.assertEqual(len(heard), len(wanted), heard)
                for got, want in zip(heard, wanted):
                    self.assertAlmostEqual(got, want, delta=0.3, msg=(heard, wanted))
        # A value it does not know: one line, and no gain.
        result, levels = self.levels(playlist, "--replaygain", "loud")
        self.assertEqual(result.err, "--replaygain: it takes track or album; no gain is applied\n")
        for level, base in zip(levels, plain):
            self.assertAlmostEqual(level, base, delta=0.3)


class LoudnessOwnOutput(Loudness):
    """The formats whose tags libVLC leaves alone, which the player's own
    output applies."""

    FILES = (
        ("plain.ogg", 440, {}, (0, 0, 0)),
        ("down.ogg", 990, {"REPLAYGAIN_TRACK_GAIN": "-6.00 dB", "REPLAYGAIN_TRACK_PEAK": "0.2",
                           "REPLAYGAIN_ALBUM_GAIN": "-8.00 dB",
                           "REPLAYGAIN_ALBUM_PEAK": "0.2"}, (-6, -8, -4)),
        ("peak.ogg", 1100, {"REPLAYGAIN_TRACK_GAIN": "+6.00 dB", "REPLAYGAIN_TRACK_PEAK": "0.7"},
         (3.1, 3.1, 3.1)),
        # Opus's R128 gains are against -23 LUFS, 5 dB below ReplayGain's.
        ("down.opus", 1210, {"R128_TRACK_GAIN": str(-11 * 256), "R128_ALBUM_GAIN": str(-13 * 256)},
         (-6, -8, -4)),
    )
