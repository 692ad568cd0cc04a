"""The full player's keys on a real terminal: the player runs on a
pseudo-terminal as the job of a small job-control shell, as it would
under bash, so that Ctrl-Z stops it and `fg` brings it back. What is heard
is recorded on a sink of the test's own, and the terminal's flags are
read after every way out."""

import os
import re
import signal
import subprocess
import time
import urllib.parse

from harness import BIN, PipeSink, PlayerTest, PrivateBus, Terminal, environment, seconds_heard

SANITIZED = bool(os.environ.get("TARVOLIN_SANITIZED"))


class Controls(PlayerTest):
    def setUp(self):
        super().setUp()
        self.sink = PipeSink(self.dir, "controls-%d" % os.getpid())
        self.env = environment(PULSE_SINK=self.sink.name, TERM="xterm")
        self.env.pop("DISPLAY", None)

    def tearDown(self):
        self.sink.close()
        super().tearDown()

    def terminal(self, tracks, pause="0", playlist=None):
        if tracks:
            playlist = self.playlist([{"location": self.wav("t%d.wav" % f, s, f)}
                                      for s, f in tracks])
        self.sink.take()
        shell = Terminal([os.path.join(BIN, "tarvolin"), playlist, "--pause", pause], self.env)
        self.addCleanup(shell.close)
        return shell

    def ended(self, shell, status=0):
        """The run's end: its status, and the terminal given back as it was."""
        end = shell.report()
        self.assertEqual(end["status"], status, bytes(shell.out[-1000:]))
        self.assertEqual(end["flags"], shell.flags)
        time.sleep(0.5)  # the sink plays what it still holds
        return self.sink.take()

    def test_pause_and_ctrl_z_lose_nothing(self):
        shell = self.terminal([(3.0, 440)])
        shell.wait_for("Time left: 00:02")
        shell.type(b" ")
        shell.wait_for("(paused)")
        time.sleep(1.5)
        shell.type(b" ")
        time.sleep(0.5)
        shell.type(b"\x1a")  # Ctrl-Z
        stop = shell.report()
        self.assertEqual(stop["stopped"], signal.SIGTSTP)
        self.assertEqual(stop["flags"], shell.flags)  # given back while stopped
        time.sleep(1.5)
        shell.resume("fg")
        heard = seconds_heard(self.ended(shell), (440,))[440]
        self.assertAlmostEqual(heard, 3.0, delta=0.05)
        self.assertIn(b"Finished.", shell.out)

    def test_a_narrow_window_keeps_each_rewritten_line_on_one_line(self):
        shell = self.terminal([(4.0, 440), (1.0, 660)], pause="3")
        shell.resize(20)
        shell.wait_for("Time left: 00:03")
        shell.type(b" 9")  # paused, and the volume: both cut to the width
        time.sleep(0.6)
        narrow = len(shell.out)
        shell.resize(80)
        shell.wait_for("(paused)")
        shell.type(b" ")
        shell.resize(20)
        shell.wait_for("Waiting for 3 seconds...")
        shell.type(b" ")  # the pause held
        time.sleep(0.6)
        shell.type(b"q")
        self.ended(shell)
        lines = re.split(rb"[\r\n]", bytes(shell.out[:narrow]))
        counted = [l for l in lines if l.startswith(b"Time left")]
        self.assertTrue(counted)
        for line in counted:
            self.assertLessEqual(len(line), 19, line)
        self.assertIn(b"Time left: 00:03 (p\r", bytes(shell.out[:narrow]))
        # The plain waiting line is as wide as it is; nothing is added to it.
        waiting = [l for l in re.split(rb"[\r\n]", bytes(shell.out[narrow:]))
                   if l.startswith(b"Waiting")]
        self.assertTrue(waiting)
        self.assertEqual(set(l.rstrip(b" ") for l in waiting), {b"Waiting for 3 seconds..."})

    def test_in_the_background_it_plays_on_and_reads_no_keys(self):
        shell = self.terminal([(3.0, 440)])
        shell.wait_for("Time left: 00:02")
        shell.type(b"\x1a")  # Ctrl-Z, then `bg`
        self.assertEqual(shell.report()["stopped"], signal.SIGTSTP)
        shell.resume("bg")
        time.sleep(0.5)
        drawn = len(shell.out)
        shell.type(b"q")  # the shell's now, not the player's
        time.sleep(0.5)
        # Nothing is drawn over the shell's prompt meanwhile.
        self.assertNotIn(b"Time left", shell.out[drawn:])
        heard = seconds_heard(self.ended(shell), (440,))[440]
        self.assertIn(b"Finished.", shell.out)
        self.assertAlmostEqual(heard, 3.0, delta=0.05)

    def test_the_keys_work_again_after_bg_then_fg(self):
        # bash's `fg` of a job that runs sends it no signal: the player
        # finds the terminal its own again by itself.
        shell = self.terminal([(30.0, 440)])
        shell.wait_for("Time left: 00:29")
        for _ in range(3):
            shell.type(b"\x1a")
            self.assertEqual(shell.report()["stopped"], signal.SIGTSTP)
            shell.resume("bg")
            time.sleep(0.5)
            shell.resume("fg")
            time.sleep(0.5)
        shell.type(b"9")
        shell.wait_for("vol 95%")
        shell.type(b"q")
        self.ended(shell)

    def test_a_seek_forward_is_heard_5_s_shorter(self):
        shell = self.terminal([(8.0, 440)])
        shell.wait_for("Time left: 00:07")
        shell.type(b"\x1b[C")  # right
        heard = seconds_heard(self.ended(shell), (440,))[440]
        self.assertAlmostEqual(heard, 3.0, delta=0.3)

    def test_volume_mute_and_quit(self):
        shell = self.terminal([(8.0, 440)])
        shell.wait_for("Time left: 00:07")
        time.sleep(0.5)
        shell.type(b"99")  # two steps down: 90 %
        shell.wait_for("vol 90%")
        time.sleep(1.0)
        shell.type(b"m")
        shell.wait_for("muted")
        muted_at = time.time()
        time.sleep(1.0)
        quit_at = time.time()
        shell.type(b"q")
        arrivals = list(self.sink.arrivals)
        samples = self.ended(shell)
        self.assertNotIn(b"Finished", shell.out)
        window = PipeSink.RATE // 10
        peaks = [max(abs(s) for s in samples[i:i + window])
                 for i in range(0, len(samples) - window, window)]
        loudest = max(peaks)
        self.assertTrue([p for p in peaks if 1000 < p < 0.93 * loudest],
                        "no lower level after 9 9: %s" % peaks)

        def at(moment):
            return next(i for i, t in arrivals if t >= moment)
        hushed = samples[at(muted_at + 0.4):at(quit_at - 0.1)]
        self.assertTrue(hushed)
        self.assertLess(max(abs(s) for s in hushed), 100)

    def test_h_shows_the_keys_above_the_line_it_rewrites(self):
        """In a track and in the pause after it; the line goes on below,
        and nothing of the sound is lost."""
        shell = self.terminal([(3.0, 440), (0.5, 660)], pause="2")
        shell.wait_for("Time left: 00:02")
        shell.type(b"h")
        shell.wait_for("fg plays on\r\n")
        shell.wait_for("Waiting for 2 seconds...")
        shell.type(b"?")
        shell.wait_for("fg plays on\r\n", times=2)
        heard = seconds_heard(self.ended(shell), (440, 660))
        out = bytes(shell.out).decode("utf-8", "replace")
        during, pause = out.split("Keys:")[1:3]
        # The countdown and the waiting line each drawn again after the table.
        self.assertIn("Time left: 00:0", during.split("fg plays on")[1])
        self.assertIn("Waiting for 2 seconds...", pause.split("fg plays on")[1])
        self.assertAlmostEqual(heard[440], 3.0, delta=0.03)
        self.assertAlmostEqual(heard[660], 0.5, delta=0.03)

    def test_the_keys_act_in_the_pause(self):
        shell = self.terminal([(1.0, 440), (1.0, 660)], pause="2")
        shell.wait_for("Waiting for 2 seconds...")
        shell.type(b" ")
        shell.wait_for("Waiting for 2 seconds... (paused)")
        time.sleep(3.0)  # longer than the pause: it is held
        self.assertNotIn(b"t660.wav", shell.out)
        shell.type(b"b")  # the track that just ended, again
        shell.wait_for("t440.wav", times=2)
        shell.wait_for("Waiting for 2 seconds...\r", times=2)
        shell.type(b"9999")  # four steps down, for the next track: 80 %
        shell.wait_for("Waiting for 2 seconds... vol 80%")
        shell.type(b"\x1a")  # Ctrl-Z in the pause
        stop = shell.report()
        self.assertEqual(stop["stopped"], signal.SIGTSTP)
        self.assertEqual(stop["flags"], shell.flags)
        time.sleep(3.0)  # the rest of the pause waits for `fg`
        self.assertNotIn(b"t660.wav", shell.out)
        shell.resume("fg")
        shell.wait_for("t660.wav")
        samples = self.ended(shell)
        heard = seconds_heard(samples, (440, 660))
        self.assertAlmostEqual(heard[440], 2.0, delta=0.06)
        self.assertAlmostEqual(heard[660], 1.0, delta=0.03)
        loud = [i for i, s in enumerate(samples) if abs(s) > 1000]
        half = PipeSink.RATE // 2
        first = max(abs(s) for s in samples[loud[0]:loud[0] + half])
        last = max(abs(s) for s in samples[loud[-1] - half:loud[-1]])
        # 80 % on the server's scale, which sound settings show: 0.8 cubed.
        self.assertAlmostEqual(last / first, 0.8 ** 3, delta=0.05)

    # Each key that changes what the line shows, and what it then shows.
    SHOWN = [(b"9", "vol 95%"), (b"/", "vol 90%"), (b"0", "vol 95%"), (b"*", "vol 100%"),
             (b"m", "muted"), (b"m", "vol 100%"), (b"s", "shuffle on"), (b"s", "shuffle off"),
             (b"r", "repeat list"), (b"r", "repeat track"), (b"r", "repeat off")]

    def test_every_key_in_every_state(self):
        """Playing, paused, between two tracks and held there: each key does
        what it does in the others where it means something, and one that
        means nothing (a seek in the pause) is taken and changes nothing."""
        shell = self.terminal([(8.0, 440), (1.0, 660)], pause="30")
        states = [("Time left: 00:0", b""), ("(paused)", b" "),
                  ("Waiting for 30 seconds...", None), ("Waiting for 30 seconds... (paused)", b" ")]
        helps = 0
        for line, into in states:
            with self.subTest(state=line):
                if into is not None:
                    shell.type(into)
                shell.wait_for(line)
                for key, shown in self.SHOWN:
                    mark = len(shell.out)
                    shell.type(key)
                    self.wait_after(shell, mark, shown)
                    self.assertIn(line.split(" (")[0].encode(), shell.out[mark:])
                for key in (b"h", b"?"):
                    shell.type(key)
                    helps += 1
                    shell.wait_for("fg plays on\r\n", times=helps)
                if line.startswith("Waiting"):
                    mark = len(shell.out)
                    shell.type(b"\x1b[C\x1b[A\x1b[D\x1b[B")  # no track to move
                    time.sleep(0.5)
                    self.assertNotIn(b"t660.wav", shell.out[mark:])
                if line == "(paused)":
                    shell.type(b" ")  # plays on to its end, into the pause
        mark = len(shell.out)
        shell.type(b"n")  # the held pause ends at once
        self.wait_after(shell, mark, "t660.wav")
        self.wait_after(shell, shell.out.find(b"t660.wav", mark), "Waiting for 30 seconds...")
        time.sleep(0.5)  # q silences at once: what the server still holds plays first
        shell.type(b"q")
        # The controls set in the pause hold for the next track: all of it
        # heard, at full volume again.
        heard = seconds_heard(self.ended(shell), (660,))
        self.assertAlmostEqual(heard[660], 1.0, delta=0.05)

    @staticmethod
    def wait_after(shell, mark, text, seconds=10):
        deadline = time.monotonic() + seconds
        while text.encode() not in shell.out[mark:]:
            if time.monotonic() > deadline:
                raise AssertionError("%r never shown after %r" % (text, bytes(shell.out[mark:])))
            time.sleep(0.02)

    def test_a_stop_it_cannot_catch_loses_nothing(self):
        # SIGSTOP, as a machine that sleeps: libVLC's clock runs on meanwhile.
        self.wav("stopped.wav", 6.0, 440)
        playlist = self.playlist([{"location": "stopped.wav"}])
        for player in ("tarvolin", "tarvolin-rt"):
            with self.subTest(player):
                self.sink.take()
                process = subprocess.Popen([os.path.join(BIN, player), playlist, "--pause", "0"],
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, env=self.env,
                                           process_group=0)
                time.sleep(2.0)
                process.send_signal(signal.SIGSTOP)
                time.sleep(2.0)
                process.send_signal(signal.SIGCONT)
                self.assertEqual(process.wait(timeout=30), 0)
                time.sleep(0.5)
                heard = seconds_heard(self.sink.take(), (440,))[440]
                # Every sample, and at most a little twice.
                self.assertGreaterEqual(heard, 5.97)
                self.assertLess(heard, 6.6)

    def test_next_previous_and_the_ways_out(self):
        shell = self.terminal([(2.0, 440), (2.0, 660)])
        shell.wait_for("Playing: ")
        time.sleep(0.5)
        shell.type(b"n")
        shell.wait_for("t660.wav")
        time.sleep(0.5)
        shell.type(b"b")
        shell.wait_for("t440.wav", times=2)  # the first track again
        self.assertEqual(shell.out.count(b"Playing: "), 3)
        shell.type(b"q")
        self.ended(shell)

        def ctrl_c_twice(shell):
            shell.type(b"\x03")
            time.sleep(0.3)  # two at once would be one signal
            shell.type(b"\x03")

        ways = [("the end of the list", None, 0),
                ("Ctrl-C twice", ctrl_c_twice, -signal.SIGINT),
                ("SIGTERM", lambda s: os.kill(s.player_pid(), signal.SIGTERM), -signal.SIGTERM),
                ("SIGHUP", lambda s: os.kill(s.player_pid(), signal.SIGHUP), -signal.SIGHUP)]
        # A sanitizer reports the crash itself, as it should.
        if not SANITIZED:
            ways.append(("a crash", lambda s: os.kill(s.player_pid(), signal.SIGSEGV),
                         -signal.SIGSEGV))
        for what, act, status in ways:
            with self.subTest(what):
                shell = self.terminal([(1.0, 440), (1.0, 550)])
                shell.wait_for("Time left")
                if act:
                    act(shell)
                self.ended(shell, status)


    def test_every_signal_that_ends_it_gives_the_terminal_back(self):
        # Sent from outside, and raised as a thread would bring it on itself.
        names = ["SIGQUIT", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGIO",
                 "SIGPWR", "SIGSTKFLT", "SIGPIPE", "SIGXCPU", "SIGXFSZ", "SIGSYS", "SIGTRAP"]
        numbers = [getattr(signal, name) for name in names] + [signal.SIGRTMIN, signal.SIGRTMAX]
        if not SANITIZED:
            numbers += [signal.SIGABRT, signal.SIGBUS, signal.SIGFPE, signal.SIGILL]
        for number in numbers:
            with self.subTest(signal=number):
                shell = self.terminal([(3.0, 440)])
                shell.wait_for("Time left")
                os.kill(shell.player_pid(), number)
                self.ended(shell, -number)
        # Ctrl-\ among the keys is SIGQUIT from the terminal itself.
        shell = self.terminal([(3.0, 440)])
        shell.wait_for("Time left")
        shell.type(b"0000\x1c9999")
        self.ended(shell, -signal.SIGQUIT)


    def test_a_stop_continued_at_once_never_stops_it_for_good(self):
        """SIGCONT soon after SIGTSTP, before or after the player could
        hold its sound: it runs on, whenever the SIGCONT came."""
        fifo = self.path("list.fifo")
        os.mkfifo(fifo)
        listed = self.playlist([{"location": self.wav("a.wav", 0.5)}], name="piped.xspf")
        places = {"mid-track": ([(2.0, 440)], "0", None, "Time left"),
                  "in the pause": ([(0.5, 440), (0.5, 550)], "2", None, "Waiting for"),
                  "while a pipe is read": (None, "0", fifo, "Reading playlist")}
        for place, (tracks, pause, playlist, shown) in places.items():
            for gap in (0.001, 0.005, 0.02, 0.1, 0.5):
                with self.subTest(place=place, gap=gap):
                    shell = self.terminal(tracks, pause, playlist)
                    shell.wait_for(shown)
                    pid = shell.player_pid()
                    os.kill(pid, signal.SIGTSTP)
                    time.sleep(gap)
                    os.kill(pid, signal.SIGCONT)
                    time.sleep(0.8)  # beyond the longest wait for the sound to be held
                    with open("/proc/%d/stat" % pid) as stat:
                        state = stat.read().rsplit(")", 1)[1].split()[0]
                    self.assertNotEqual(state, "T", "stopped after it was continued")
                    if playlist:
                        with open(fifo, "wb") as out, open(listed, "rb") as source:
                            out.write(source.read())
                    end = shell.report()
                    if "stopped" in end:  # a stop made before the SIGCONT came
                        shell.resume("bg")
                        end = shell.report()
                    self.assertEqual(end["status"], 0, bytes(shell.out[-500:]))
        # SIGTERM ends it at once, also while it waits for the sound to be held.
        shell = self.terminal(None, "0", fifo)
        shell.wait_for("Reading playlist")
        pid = shell.player_pid()
        os.kill(pid, signal.SIGTSTP)
        time.sleep(0.005)
        started = time.monotonic()
        os.kill(pid, signal.SIGTERM)
        self.assertEqual(shell.report()["status"], -signal.SIGTERM)
        self.assertLess(time.monotonic() - started, 1.0)


class Desktop(PlayerTest):
    """MPRIS through playerctl, the real client, on a private session bus."""

    def setUp(self):
        super().setUp()
        self.bus = PrivateBus(self.dir)
        self.env = environment(DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        self.players = []

    def tearDown(self):
        for player in self.players:
            if player.poll() is None:
                player.kill()
            player.communicate()
        self.bus.close()
        super().tearDown()

    def start(self, tracks, *options, stdin=subprocess.DEVNULL, pause="0"):
        playlist = self.playlist(tracks, name="list%d.xspf" % len(self.players))
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--pause", pause]
                                  + list(options),
                                  stdin=stdin, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=self.env)
        self.players.append(player)
        return "tarvolin.instance%d" % player.pid

    def ctl(self, name, *args):
        done = subprocess.run(["playerctl", "-p", name] + list(args), capture_output=True,
                              text=True, env=self.env, timeout=10)
        return done.stdout.strip()

    def until(self, name, args, wanted, seconds=10):
        deadline = time.monotonic() + seconds
        while (got := self.ctl(name, *args)) != wanted:
            if time.monotonic() > deadline:
                self.fail("%s %s: %r, not %r" % (name, args, got, wanted))
            time.sleep(0.05)

    def test_playerctl(self):
        first = self.start([{"location": self.wav("one.wav", 8, 440), "title": "One",
                             "creator": "Ann", "album": "Disc"},
                            {"location": self.wav("two.wav", 8, 550), "title": "Two"}])
        second = self.start([{"location": self.wav("three.wav", 8, 660)}])
        self.until(first, ["status"], "Playing")
        self.until(second, ["status"], "Playing")
        listed = subprocess.run(["playerctl", "-l"], capture_output=True, text=True,
                                env=self.env).stdout.split()
        self.assertEqual(sorted(listed), sorted([first, second]))
        self.assertEqual(self.ctl(first, "metadata", "--format",
                                  "{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|"
                                  "{{xesam:album}}|{{mpris:length}}|{{xesam:url}}"),
                         "'/org/tarvolin/track/1'|One|Ann|Disc|8000000|file://%s"
                         % self.path("one.wav"))
        self.assertEqual(self.ctl(second, "metadata", "title"), self.path("three.wav"))
        self.ctl(first, "pause")
        self.until(first, ["status"], "Paused")
        held = float(self.ctl(first, "position"))
        time.sleep(0.5)
        self.assertAlmostEqual(float(self.ctl(first, "position")), held, delta=0.05)
        self.assertEqual(self.ctl(second, "status"), "Playing")  # the other plays on
        self.ctl(first, "play")
        self.until(first, ["status"], "Playing")
        self.ctl(first, "position", "5")
        time.sleep(0.3)
        self.assertGreater(float(self.ctl(first, "position")), 4.9)
        # Past the end: nothing happens, as MPRIS asks.
        self.ctl(first, "position", "100")
        time.sleep(0.3)
        self.assertEqual(self.ctl(first, "metadata", "title"), "One")
        self.assertLess(float(self.ctl(first, "position")), 6.5)
        self.ctl(first, "volume", "0.5")
        self.until(first, ["volume"], "0.500000")
        self.ctl(first, "next")
        self.until(first, ["metadata", "title"], "Two")
        self.ctl(first, "stop")
        self.assertEqual(self.players[0].wait(timeout=10), 0)
        self.assertNotIn(b"Finished", self.players[0].stdout.read())
        self.ctl(second, "stop")
        self.assertEqual(self.players[1].wait(timeout=10), 0)

    def test_seeks_and_changes_are_signalled(self):
        monitor = subprocess.Popen(
            ["dbus-monitor", "--address", self.bus.address,
             "type='signal',member='Seeked'", "type='signal',member='PropertiesChanged'"],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: monitor.kill() or monitor.communicate())
        playlist = self.playlist([{"location": self.wav("one.wav", 20, 440), "title": "One",
                                   "creator": "Ann"}])
        shell = Terminal([os.path.join(BIN, "tarvolin"), playlist], dict(self.env, TERM="xterm"))
        self.addCleanup(shell.close)
        shell.wait_for("Time left: 00:19")
        name = "tarvolin.instance%d" % shell.player_pid()
        self.until(name, ["status"], "Playing")

        def player(interface, what):
            return subprocess.run(["busctl", "--user", "get-property",
                                   "org.mpris.MediaPlayer2." + name, "/org/mpris/MediaPlayer2",
                                   interface, what], capture_output=True, text=True,
                                  env=self.env, timeout=10).stdout.split()

        for rate in ("Rate", "MinimumRate", "MaximumRate"):
            self.assertEqual(player("org.mpris.MediaPlayer2.Player", rate), ["d", "1"])
        metadata = " ".join(player("org.mpris.MediaPlayer2.Player", "Metadata"))
        self.assertIn('"xesam:artist" as 1 "Ann"', metadata)
        shell.type(b"\x1b[C")  # a key
        time.sleep(0.3)
        self.ctl(name, "position", "3")  # SetPosition
        time.sleep(0.3)
        self.ctl(name, "position", "2+")  # Seek
        time.sleep(0.3)
        shell.type(b"9")
        shell.wait_for(" vol 95%")
        time.sleep(0.5)
        shell.type(b"q")
        self.assertEqual(shell.finish(15)[0], 0)
        monitor.terminate()
        seen = monitor.communicate(timeout=10)[0]
        self.assertEqual(seen.count("member=Seeked"), 3, seen[-3000:])
        changes = seen.split("member=PropertiesChanged")[1:]
        self.assertTrue(any('string "Volume"' in c and "double 0.95" in c for c in changes),
                        seen[-3000:])

    def test_track_number_comment_and_picture(self):
        os.mkdir(self.path("art"))
        one = self.wav("one.wav", 8, 440)
        embedded = self.path("embedded.mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=d=8",
                        "-f", "lavfi", "-i", "color=c=red:s=32x32:d=1", "-map", "0", "-map",
                        "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic", embedded],
                       check=True)
        playlist = self.path("art.xspf")
        with open(playlist, "w") as out:
            out.write("<playlist xmlns='http://xspf.org/ns/0/'><image>https://h/cover.png</image>"
                      "<trackList><track><location>one.wav</location><title>One</title>"
                      "<trackNum>7</trackNum><annotation> Live\n  at home </annotation>"
                      "<image>art/one.jpg</image><duration>3000</duration></track>"
                      "<track><location>one.wav</location><title>Two</title></track>"
                      "</trackList></playlist>")
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--pause", "0"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=self.env)
        self.players.append(player)
        name = "tarvolin.instance%d" % player.pid
        self.until(name, ["metadata", "title"], "One")
        fields = "{{xesam:trackNumber}}|{{xesam:comment}}|{{mpris:artUrl}}|{{mpris:length}}"
        # The file's own length, not the list's, which is only a hint.
        self.assertEqual(self.ctl(name, "metadata", "--format", fields),
                         "7|Live at home|file://%s/art/one.jpg|8000000" % self.dir)
        self.ctl(name, "next")
        self.until(name, ["metadata", "title"], "Two")
        self.assertEqual(self.ctl(name, "metadata", "--format", fields),
                         "||https://h/cover.png|8000000")
        self.ctl(name, "stop")
        # A file's own picture, where the list names none.
        second = self.start([{"location": embedded, "title": "Three"}])
        self.until(second, ["metadata", "title"], "Three")
        art = self.ctl(second, "metadata", "mpris:artUrl")
        self.assertTrue(art.startswith("file://"), art)
        self.assertTrue(os.path.isfile(urllib.parse.unquote(art[len("file://"):])), art)
        self.ctl(second, "stop")
        # The album's picture beside a WAV file, which the player finds
        # itself, and the length of its header.
        os.mkdir(self.path("my album"))
        with open(self.path("my album/cover.jpg"), "wb") as out:
            out.write(b"\xff\xd8\xff\xe0")
        tone = self.wav("my album/tone.wav", 2.5)
        third = self.start([{"location": tone, "title": "Four"}])
        self.until(third, ["metadata", "title"], "Four")
        self.assertEqual(self.ctl(third, "metadata", "--format", fields),
                         "||file://%s/my%%20album/cover.jpg|2500000" % self.dir)

    def test_the_pause_between_tracks_shows_the_track_before_and_takes_the_controls(self):
        name = self.start([{"location": self.wav("one.wav", 0.5, 440), "title": "One"},
                           {"location": self.wav("two.wav", 1.0, 550), "title": "Two"}],
                          pause="4")
        self.until(name, ["metadata", "title"], "One")
        time.sleep(1.5)  # in the pause
        self.assertEqual(self.ctl(name, "status"), "Playing")
        self.ctl(name, "pause")
        self.until(name, ["status"], "Paused")
        self.ctl(name, "volume", "0.5")
        self.until(name, ["volume"], "0.500000")
        time.sleep(4.0)  # longer than the pause: it is held
        self.assertEqual(self.ctl(name, "metadata", "title"), "One")
        self.ctl(name, "play")
        self.until(name, ["metadata", "title"], "Two", seconds=20)
        self.assertEqual(self.ctl(name, "status"), "Playing")
        self.assertEqual(self.ctl(name, "volume"), "0.500000")
        self.assertEqual(self.players[-1].wait(timeout=20), 0)

    def test_the_blank_after_a_track_covers_what_the_line_held(self):
        """A change shown at the end of a track makes the countdown wider
        than its plain form; the blank after the track covers all of it."""
        name = self.start([{"location": self.wav("one.wav", 2.0, 440), "title": "One"}])
        self.until(name, ["metadata", "title"], "One")
        time.sleep(1.2)
        # " repeat track" stays on the line for 1.5 s, past the end, and the
        # track plays again.
        self.ctl(name, "loop", "Track")
        time.sleep(2.0)
        self.ctl(name, "stop")
        out, _ = self.players[-1].communicate(timeout=20)
        first = out.decode().split("Playing: One")[1]
        widest = max(len(line) for line in first.split("\r") if line.startswith("Time left:"))
        self.assertGreater(widest, 28, first)
        self.assertIn("\r" + " " * widest + "\r", first)

    def test_the_prompt_takes_play_and_stop_and_keeps_nothing_else(self):
        track = [{"location": self.wav("one.wav", 8, 440), "title": "One"}]
        # Enter is never pressed: the desktop starts the list, or ends it.
        for start in ("play", "play-pause"):
            with self.subTest(start=start):
                name = self.start(track, "--wait", stdin=subprocess.PIPE)
                self.until(name, ["status"], "Stopped")
                for _ in range(10):
                    self.ctl(name, "position", "5+")
                self.ctl(name, "pause")
                self.ctl(name, start)
                self.until(name, ["status"], "Playing")
                time.sleep(0.3)
                self.assertLess(float(self.ctl(name, "position")), 2.0)
                self.assertEqual(self.ctl(name, "status"), "Playing")
                self.ctl(name, "stop")
                self.assertEqual(self.players[-1].wait(timeout=10), 0)
        for end in ("stop", "quit"):
            with self.subTest(end=end):
                name = self.start(track, "--wait", stdin=subprocess.PIPE)
                self.until(name, ["status"], "Stopped")
                if end == "quit":
                    subprocess.run(["busctl", "--user", "call", "org.mpris.MediaPlayer2." + name,
                                    "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", "Quit"],
                                   env=self.env, capture_output=True, timeout=10)
                else:
                    self.ctl(name, end)
                self.assertEqual(self.players[-1].wait(timeout=10), 0)
                out = self.players[-1].stdout.read().decode()
                self.assertTrue(out.endswith("Press enter to start!\n"), out)
