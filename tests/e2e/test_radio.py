"""Internet radio as a station sends it: an MP3 stream with ICY titles in
it, from a loopback server, as Icecast sends them."""

import json
import os
import signal
import socket
import subprocess
import threading
import time

from harness import BIN, LoopbackServer, PlayerTest, PrivateBus, environment, run


class IcyServer(LoopbackServer):
    """An MP3 stream at real-time pace, `every` bytes of sound between two
    blocks of metadata, each of which names the title that plays then."""

    EVERY = 8192

    def __init__(self, mp3, titles, skip=0):
        with open(mp3, "rb") as f:
            self.sound = f.read()[skip:]
        self.titles = titles  # (from seconds, title)
        self.done = False  # the station has gone off the air
        super().__init__()

    def accepted(self, connection):
        threading.Thread(target=self.stream, args=(connection,), daemon=True).start()

    def title_at(self, seconds):
        return [t for at, t in self.titles if at <= seconds][-1]

    def stream(self, connection):
        try:
            asked = connection.recv(65536).lower()
            if self.done:  # what comes after the end of the broadcast
                connection.close()
                return
            meta = b"icy-metadata: 1" in asked
            connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n"
                               b"icy-name: Loopback Radio\r\n" +
                               (b"icy-metaint: %d\r\n" % self.EVERY if meta else b"") + b"\r\n")
            start = time.monotonic()
            per_second = 128000 // 8
            for at in range(0, len(self.sound), self.EVERY):
                if not self.running:
                    return
                time.sleep(max(0, start + at / per_second - 0.5 - time.monotonic()))
                connection.sendall(self.sound[at:at + self.EVERY])
                if meta:
                    text = ("StreamTitle='%s';" % self.title_at(at / per_second)).encode()
                    text += b"\0" * (-len(text) % 16)
                    connection.sendall(bytes([len(text) // 16]) + text)
            self.done = self.done or meta
            connection.close()
        except OSError:
            pass


class Station(IcyServer):
    """A station on the air in `windows` of (from, to, title) seconds after
    it starts, looping its sound with that title, and off the air between
    them: a connection then is closed at once."""

    def __init__(self, mp3, windows):
        self.windows, self.start = windows, time.monotonic()
        super().__init__(mp3, [(0, "")])

    def stream(self, connection):
        try:
            asked = connection.recv(65536).lower()
            now = time.monotonic() - self.start
            window = [w for w in self.windows if w[0] <= now < w[1]]
            if not window:
                connection.close()
                return
            _, until, title = window[0]
            meta = b"icy-metadata: 1" in asked
            connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n"
                               b"icy-name: Loopback Radio\r\n" +
                               (b"icy-metaint: %d\r\n" % self.EVERY if meta else b"") + b"\r\n")
            sent, began = 0, time.monotonic()
            while self.running and time.monotonic() - self.start < until:
                at = sent % len(self.sound)
                time.sleep(max(0, began + sent / 16000 - 0.5 - time.monotonic()))
                connection.sendall(self.sound[at:at + self.EVERY])
                sent += self.EVERY
                if meta:
                    text = ("StreamTitle='%s';" % title).encode()
                    text += b"\0" * (-len(text) % 16)
                    connection.sendall(bytes([len(text) // 16]) + text)
            connection.close()
        except OSError:
            pass


class StationTest(PlayerTest):
    def mp3(self, seconds):
        mp3 = self.path("radio.mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=f=440:d=%s" % seconds, "-c:a", "libmp3lame", "-b:a", "128k", mp3],
                       check=True)
        return mp3

    def station(self, windows):
        server = Station(self.mp3(2), windows)
        self.addCleanup(server.close)
        return self.playlist([{"location": server.url("/radio.mp3"), "title": "Station"},
                              {"location": self.wav("after.wav", 0.3), "title": "After"}])


class Radio(StationTest):
    def test_the_stream_url_itself_plays(self):
        # Icecast's burst begins anywhere in a frame: the server's type tells
        # it is sound, not a list to read to its end.
        server = IcyServer(self.mp3(4), [(0, "Artist One - Song One")], skip=1001)
        self.addCleanup(server.close)
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), server.url("/radio.mp3"),
                                   "--pause", "0", "--no-config"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=environment())
        self.addCleanup(lambda: player.poll() is not None or player.kill() or player.wait())
        time.sleep(3)  # a live stream plays until it is ended
        player.send_signal(signal.SIGTERM)
        out, err = player.communicate(timeout=10)
        out = out.decode("utf-8", "replace")
        self.assertEqual(player.returncode, -signal.SIGTERM, err)
        self.assertIn("Playing: ", out)
        self.assertIn("Now playing: Artist One - Song One\n", out)
        self.assertNotIn("XML", out)

    def test_each_title_the_station_sends_is_shown_and_told(self):
        mp3 = self.mp3(9)
        titles = [(0, "Artist One - Song One"), (3, "Artist Two - Song Two"),
                  (6, "\x1b[2JEvil\x07 - \x1b]0;pwned\x07Song")]
        server = IcyServer(mp3, titles)
        self.addCleanup(server.close)
        bus = PrivateBus(self.dir)
        self.addCleanup(bus.close)
        sock = self.path("radio.sock")
        playlist = self.playlist([{"location": server.url("/radio.mp3"), "title": "Station"}])
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--pause", "0",
                                   "--wait", "--ipc", sock, "--no-config"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE,
                                  env=environment(DBUS_SESSION_BUS_ADDRESS=bus.address))
        self.addCleanup(lambda: player.poll() is not None or player.kill() or player.wait())
        deadline = time.monotonic() + 10
        while not os.path.exists(sock) and time.monotonic() < deadline:
            time.sleep(0.05)
        client = socket.socket(socket.AF_UNIX)
        client.connect(sock)
        self.addCleanup(client.close)
        client.sendall(b'{"command": ["play"]}\n')
        told_desktop = []

        def watch_desktop():
            # The second title, split for the desktop, with the name the
            # station gives itself.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and player.poll() is None:
                got = bus.ctl("metadata", "--format", "{{xesam:artist}}|{{xesam:title}}|{{xesam:album}}")
                if got.stdout.strip() == "Artist Two|Song Two|Loopback Radio":
                    told_desktop.append(True)
                    return
                time.sleep(0.2)

        watcher = threading.Thread(target=watch_desktop)
        watcher.start()
        # The station goes off the air after 9 s; a quit then, as it tries again.
        time.sleep(11)
        client.sendall(b'{"command": ["quit"]}\n')
        out, err = player.communicate(timeout=60)
        watcher.join()
        out = out.decode("utf-8", "replace")
        self.assertEqual(player.returncode, 0, err)
        shown = [line.split("\r")[-1] for line in out.split("\n") if "Now playing: " in line]
        self.assertEqual(shown, ["Now playing: Artist One - Song One",
                                 "Now playing: Artist Two - Song Two",
                                 "Now playing: ?[2JEvil? - ?]0;pwned?Song"], out)
        self.assertNotIn("\x1b", out)
        self.assertTrue(told_desktop, "the desktop was never told Artist Two - Song Two")
        self.assertIn("Live: 00:0", out)
        client.settimeout(5)
        told = b""
        while True:
            chunk = client.recv(65536)
            if not chunk:
                break
            told += chunk
        events = [json.loads(line) for line in told.decode().splitlines()]
        self.assertEqual([e["title"] for e in events if e.get("event") == "title-change"],
                         ["Artist One - Song One", "Artist Two - Song Two",
                          "?[2JEvil? - ?]0;pwned?Song"])

    def test_a_stream_that_drops_is_opened_again_until_a_quit(self):
        playlist = self.station([(0, 3, "Before"), (11, 16, "Back")])
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--pause", "0",
                                   "--no-config"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=environment())
        self.addCleanup(lambda: player.poll() is not None or player.kill() or player.wait())
        time.sleep(19)  # off the air again since 16 s: it waits to try again
        asked = time.monotonic()
        player.send_signal(signal.SIGTERM)
        out, err = player.communicate(timeout=10)
        self.assertLess(time.monotonic() - asked, 1.0)
        self.assertEqual(player.returncode, -signal.SIGTERM)
        out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
        tries = err.count("The stream stopped: opening it again")
        self.assertGreaterEqual(tries, 4, err)  # every 2 s while it was off
        # Heard again after its return, and the list never moved on.
        self.assertIn("Now playing: Back\n", out)
        self.assertNotIn("Playing: After", out)
        self.assertIn("Live: 00:0", out)


class CutFile(LoopbackServer):
    """A WAV file over HTTP/1.0 whose connection drops halfway, its whole
    length told."""

    def __init__(self, body):
        self.body = body
        super().__init__()

    def accepted(self, connection):
        try:
            connection.recv(65536)
            connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n"
                               b"Content-Length: %d\r\n\r\n" % len(self.body) +
                               self.body[:len(self.body) // 2])
        except OSError:
            pass
        connection.close()


class FileOverHttp(PlayerTest):
    def test_a_file_that_drops_is_never_opened_again(self):
        with open(self.wav("long.wav", 4), "rb") as f:
            server = CutFile(f.read())
        self.addCleanup(server.close)
        self.wav("after.wav", 0.3)
        playlist = self.playlist([{"location": server.url("/long.wav"), "title": "Cut"},
                                  {"location": "after.wav", "title": "After"}])
        result = run("tarvolin", [playlist, "--pause", "0", "--no-config"], timeout=60)
        self.assertEqual(result.status, 0, result.err)
        self.assertNotIn("opening it again", result.err)
        self.assertNotIn("Live:", result.out)
        self.assertIn("Playing: After", result.out)


class GoneForGood(StationTest):
    # Two minutes: started first, beside the rest; the tries it makes are
    # the drop case's, which the sanitizer builds run.
    TIMEOUT = 600
    PLAIN = True

    def test_a_station_gone_for_good_fails_after_2_minutes(self):
        playlist = self.station([(0, 3, "Before")])
        result = run("tarvolin", [playlist, "--pause", "0", "--no-config"], timeout=200)
        self.assertEqual(result.status, 0, result.err)
        self.assertIn("Error during play: the stream was lost for 2 minutes\n", result.out)
        self.assertIn("Playing: After", result.out)
        waits = [int(line.split("(")[1].split(" ")[0]) for line in result.err.splitlines()
                 if line.startswith("The stream stopped")]
        # At once, every 2 s for 30 s, then waits that double up to 30 s.
        gaps = [b - a for a, b in zip(waits, waits[1:])]
        self.assertTrue(all(g <= 3 for g in gaps[:10]), waits)
        self.assertIn(30, [round(g / 10) * 10 for g in gaps[-3:]], waits)
        self.assertGreater(result.seconds, 120)
