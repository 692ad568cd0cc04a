"""What people really have: a display that never answers or dies
mid-video, broken videos whose decoders complain, an MP3 whose header lies
about its length, a playlist pipe that stays open, and options typed
before the playlist."""

import os
import re
import signal
import socket
import subprocess
import threading
import time

from harness import (BIN, PipeSink, PlayerTest, Terminal, environment, make_video, run,
                     seconds_heard)
from sync import Screen

PLAYERS = ("tarvolin", "tarvolin-rt", "tarvolin-std", "tarvolin-bare")


def arguments(player, playlist):
    return [playlist] if player == "tarvolin-bare" else [playlist, "--pause", "0"]


def no_bus(env):
    """No session bus, as over SSH or in a service: nothing names one and
    the runtime folder holds none."""
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


class SilentListener:
    """A socket that accepts connections and never says a word: a stuck
    `ssh -X` forward, or a compositor that hangs."""

    def __init__(self, family, address):
        self.socket = socket.socket(family, socket.SOCK_STREAM)
        self.socket.bind(address)
        self.socket.listen(16)
        self.held, self.running = [], True
        self.socket.settimeout(0.2)
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                connection = self.socket.accept()[0]
            except OSError:
                continue
            self.held.append(connection)
            self.answer(connection)

    def answer(self, connection):
        pass

    def close(self):
        self.running = False
        self.thread.join()
        for connection in self.held:
            connection.close()
        self.socket.close()


class SlowX(SilentListener):
    """A display that forwards to a real X server, its first answer on
    each connection held back `delay` seconds: a busy X server, or a
    forward over a slow link, at the moment it is asked."""

    def __init__(self, display, delay, address):
        self.target = "/tmp/.X11-unix/X" + display.lstrip(":")
        self.delay = delay
        super().__init__(socket.AF_INET, address)

    def answer(self, client):
        server = socket.socket(socket.AF_UNIX)
        server.connect(self.target)
        self.held.append(server)
        threading.Thread(target=self.pass_on, args=(client, server, 0), daemon=True).start()
        threading.Thread(target=self.pass_on, args=(server, client, self.delay),
                         daemon=True).start()

    @staticmethod
    def pass_on(source, target, first_delay):
        try:
            while data := source.recv(65536):
                time.sleep(first_delay)
                first_delay = 0
                target.sendall(data)
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def x_display(make):
    """A display number on loopback, and what `make` puts on its port."""
    for number in range(50, 100):
        try:
            return number, make(("127.0.0.1", 6000 + number))
        except OSError:
            continue
    raise RuntimeError("no free X port on loopback")


def silent_x_display():
    """A display number on loopback whose port only listens."""
    return x_display(lambda address: SilentListener(socket.AF_INET, address))


def window_names(display, process):
    """The names of the windows on `display` while `process` runs, as a
    window list shows them, each change once."""
    names = []
    while process.poll() is None:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True,
                              env=dict(os.environ, DISPLAY=display)).stdout
        for name in re.findall(rb'0x[0-9a-f]+ "([^"]*)": \("vlc"', tree):
            if not names or names[-1] != name.decode():
                names.append(name.decode())
        time.sleep(0.05)
    return names


def on_pty(command, env, seconds, after=None):
    """Runs `command` on a pseudo-terminal, as in a terminal window, and
    gives its status and what it wrote. `after`: (delay, signal) sent to it."""
    shell = Terminal(command, env)
    try:
        return shell.finish(seconds, after)
    finally:
        shell.close()


class Displays(PlayerTest):
    def test_a_display_that_never_answers_counts_as_none(self):
        number, x = silent_x_display()
        wayland = SilentListener(socket.AF_UNIX, self.path("wayland-9"))
        try:
            self.wav("a.wav", 0.5)
            video = make_video(self.path("v.mp4"))
            playlist = self.playlist([{"location": "a.wav"}, {"location": video}])
            for player in PLAYERS:
                for name, env in (("X", {"DISPLAY": "127.0.0.1:%d" % number}),
                                  ("Wayland", {"WAYLAND_DISPLAY": self.path("wayland-9")})):
                    with self.subTest(player=player, display=name):
                        result = run(player, arguments(player, playlist), timeout=40, **env)
                        self.assertEqual(result.status, 0, result.err[-2000:])
                        self.assertEqual(result.out.count("Playing"), 2, result.out)
                        self.assertIn("Finished", result.out)
                        self.assertNotIn("Error", result.out)
        finally:
            x.close()
            wayland.close()

    def test_a_display_slow_to_answer_shows_the_picture(self):
        make_video(self.path("film.mp4"), 2)
        playlist = self.playlist([{"location": "film.mp4"}])
        screen = Screen()
        number, slow = x_display(lambda address: SlowX(screen.display, 1.0, address))
        try:
            env = no_bus(environment(DISPLAY="127.0.0.1:%d" % number))
            process = subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--pause", "0"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       env=env)
            # (Named "VLC media player": over TCP the X server cannot tell
            # whose its windows are, and the player leaves the name alone.)
            self.assertNotEqual(window_names(screen.display, process), [])
            self.assertEqual(process.returncode, 0)
        finally:
            slow.close()
            screen.close()

    def test_a_display_that_dies_mid_video(self):
        video = self.path("long.mp4")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=duration=8:size=320x240:rate=25", "-f", "lavfi", "-i",
                        "sine=f=440:d=8", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                        "-c:a", "aac", "-shortest", video], check=True)
        self.wav("after.wav", 1.0, 660)
        playlist = self.playlist([{"location": video}, {"location": "after.wav"}])
        screen = Screen()
        sink = PipeSink(self.dir, "dying-%d" % os.getpid())
        try:
            env = no_bus(environment(DISPLAY=screen.display, PULSE_SINK=sink.name))
            killer = threading.Timer(2.5, screen.server.kill)
            killer.start()
            status, out = on_pty([os.path.join(BIN, "tarvolin"), playlist, "--pause", "0"],
                                 env, 60)
            killer.join()
            time.sleep(0.5)
            heard = seconds_heard(sink.take(), (660,))[660]
        finally:
            sink.close()
            screen.close()
        self.assertEqual(status, 0, out[-2000:])
        self.assertIn("Finished.", out)
        self.assertEqual(out.count("Playing:"), 2, out)
        self.assertNotIn("XIO", out)
        self.assertAlmostEqual(heard, 1.0, delta=0.05)

    def test_every_line_is_ours_or_cleaned(self):
        good = make_video(self.path("good.mp4"), 4)
        with open(good, "rb") as source:
            data = bytearray(source.read())
        for i in range(len(data) // 3, len(data) * 2 // 3, 97):
            data[i] = (data[i] * 7 + 13) % 256
        with open(self.path("broken.mp4"), "wb") as broken:
            broken.write(data)
        screen = Screen()
        try:
            env = no_bus(environment(DISPLAY=screen.display))
            cases = (("a broken video", "broken.mp4", None),
                     ("a video cut by SIGTERM", "good.mp4", (1.5, signal.SIGTERM)))
            for what, name, after in cases:
                with self.subTest(what):
                    playlist = self.playlist([{"location": name}])
                    status, out = on_pty([os.path.join(BIN, "tarvolin"), playlist,
                                          "--pause", "0"], env, 60, after)
                    self.assertEqual(status, -signal.SIGTERM if after else 0, out[-2000:])
                    self.assertNotIn("\x1b", out)
                    lines = [line.strip("\r ") for line in out.replace("\r", "\n").split("\n")]
                    ours = ("Reading playlist:", "Playing:", "Time left:", "Waiting for",
                            "Finished.", "libVLC: ")
                    foreign = [line for line in lines if line and not line.startswith(ours)]
                    self.assertEqual(foreign, [], out[-3000:])
                    self.assertNotIn("VDPAU", out)
                    self.assertNotIn("session bus", out)
        finally:
            screen.close()


    def test_the_video_window_bears_the_tracks_name(self):
        make_video(self.path("film.mp4"), 3)
        playlist = self.playlist([{"location": "film.mp4", "title": "My Film", "creator": "Ann"},
                                  {"location": "film.mp4", "title": "Zweiter Teil \u00fc"}])
        screen = Screen()
        try:
            env = no_bus(environment(DISPLAY=screen.display))
            for player in ("tarvolin", "tarvolin-std"):
                with self.subTest(player=player):
                    process = subprocess.Popen([os.path.join(BIN, player), playlist, "--pause",
                                                "0"], stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, env=env)
                    titles = window_names(screen.display, process)
                    self.assertEqual(process.returncode, 0)
                    named = [t for t in titles if t != "VLC media player"]
                    if player == "tarvolin":
                        self.assertEqual(named, ["My Film - Ann", "Zweiter Teil \u00fc"], titles)
                    else:  # the reduced players keep libVLC's own
                        self.assertEqual(named, [], titles)
                        self.assertIn("VLC media player", titles)
        finally:
            screen.close()


class Lengths(PlayerTest):
    def test_an_mp3_whose_first_frame_lies(self):
        # FFmpeg's defaults: a 64 kb/s Info frame before 128 kb/s sound,
        # from which libVLC alone estimates 4 s; the same file cut to 60 %,
        # as a download that stopped, whose Info frame still counts 2 s.
        whole = self.path("t550.mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=f=550:d=2", "-ac", "2", "-c:a", "libmp3lame", whole], check=True)
        cut = self.path("cut.mp3")
        with open(whole, "rb") as source, open(cut, "wb") as into:
            into.write(source.read()[:os.path.getsize(whole) * 6 // 10])
        for mp3, length in ((whole, "00:02"), (cut, "00:01")):
            with self.subTest(mp3=mp3):
                result = run("tarvolin", [self.playlist([{"location": mp3}]), "--pause", "0"])
                self.assertEqual(result.status, 0, result.err)
                self.assertIn("Playing: %s (%s)\n" % (mp3, length), result.out)
                shown = [part[len("Time left: "):] for part in result.out.split("\r")
                         if part.startswith("Time left: ")]
                self.assertTrue(shown, result.out)
                self.assertIn(shown[-1], ("00:00", "00:01"), shown)


class CommandLine(PlayerTest):
    def test_a_playlist_pipe_that_stays_open_never_holds_a_quit_back(self):
        playlist = self.playlist([{"location": self.wav("a.wav", 0.3)}])
        with open(playlist, "rb") as source:
            text = source.read()
        for number, times in ((signal.SIGTERM, 1), (signal.SIGINT, 2)):
            with self.subTest(signal=number.name):
                read, write = os.pipe()
                os.write(write, text)
                process = subprocess.Popen(
                    [os.path.join(BIN, "tarvolin"), "/dev/fd/%d" % read],
                    pass_fds=(read,), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, env=environment())
                os.close(read)
                time.sleep(1.0)
                start = time.monotonic()
                for _ in range(times):
                    process.send_signal(number)
                    time.sleep(0.05)
                try:
                    status = process.wait(timeout=10)
                finally:
                    os.close(write)
                    process.communicate()
                self.assertEqual(status, -number)
                self.assertLess(time.monotonic() - start, 2.0)

    def test_argument_orders(self):
        self.wav("a.wav", 0.2)
        self.playlist([{"location": "a.wav"}], name="list.xspf")
        rows = (
            ("tarvolin", ["list.xspf", "--pause", "0"], "Waiting for 0 seconds"),
            ("tarvolin", ["--pause", "0", "list.xspf"], "Waiting for 0 seconds"),
            ("tarvolin", ["list.xspf", "--pause=0"], "Waiting for 0 seconds"),
            ("tarvolin", ["--pause=0", "--unknown", "list.xspf"], "Waiting for 0 seconds"),
            ("tarvolin-rt", ["--pause", "0", "list.xspf"], "Waiting for 0 seconds"),
            ("tarvolin-std", ["list.xspf", "--pause=0"], "Waiting for 0 seconds"),
        )
        for player, args, shown in rows:
            with self.subTest(player=player, args=args):
                result = run(player, args, cwd=self.dir)
                self.assertEqual(result.status, 0, result.err)
                self.assertIn("list.xspf", result.out.split("\n")[0])
                self.assertIn("Playing", result.out)
                self.assertIn(shown, result.out)
                self.assertNotIn("parsed with errors", result.out)
