"""Internet radio as a station sends it: an MP3 stream with ICY titles in
it, from a loopback server, as Icecast sends them."""

import json
import os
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


class Radio(PlayerTest):
    def mp3(self, seconds):
        mp3 = self.path("radio.mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "sine=f=440:d=%s" % seconds, "-c:a", "libmp3lame", "-b:a", "128k", mp3],
                       check=True)
        return mp3

    def test_the_stream_url_itself_plays(self):
        # Icecast's burst begins anywhere in a frame: the server's type tells
        # it is sound, not a list to read to its end.
        server = IcyServer(self.mp3(4), [(0, "Artist One - Song One")], skip=1001)
        self.addCleanup(server.close)
        result = run("tarvolin", [server.url("/radio.mp3"), "--pause", "0", "--no-config"],
                     timeout=60)
        self.assertEqual(result.status, 0, result.err)
        self.assertIn("Playing: ", result.out)
        self.assertIn("Now playing: Artist One - Song One\n", result.out)
        self.assertNotIn("XML", result.out)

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
            # The second title, split for the desktop, with the station's name.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and player.poll() is None:
                got = bus.ctl("metadata", "--format", "{{xesam:artist}}|{{xesam:title}}|{{xesam:album}}")
                if got.stdout.strip() == "Artist Two|Song Two|Station":
                    told_desktop.append(True)
                    return
                time.sleep(0.2)

        watcher = threading.Thread(target=watch_desktop)
        watcher.start()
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
