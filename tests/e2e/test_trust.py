"""What a list hands the player is bounded and shown safely: a field of
hundreds of megabytes, a list that does not fit in memory, lengths beyond
32 bits, a password in a URL, and a list from the network that names this
machine."""

import glob
import os
import re
import resource
import signal
import subprocess
import threading

from harness import (BIN, FileServer, PlayerTest, PrivateBus, Run, SiteServer, environment,
                     own_address, run, run_watched)

SANITIZED = bool(os.environ.get("TARVOLIN_SANITIZED"))
FIELD = 200 << 20


def restore_signals():
    # What a user's shell gives its children.
    for sig in (signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(sig, signal.SIG_DFL)


class HugeFields(PlayerTest):
    """One field of 200 MiB: one line, cut, and at most twice the
    document's size plus 32 MB, read from a file or a pipe."""

    def write_list(self, name, head, tail):
        path = self.path(name)
        with open(path, "w") as out:
            out.write(head)
            piece = "a" * (1 << 20)
            for _ in range(FIELD >> 20):
                out.write(piece)
            out.write(tail)
        return path

    def play(self, path, piped):
        if not piped:
            return run_watched("tarvolin", [path, "--pause", "0"], timeout=240)
        fifo = self.path(os.path.basename(path) + ".fifo")
        os.mkfifo(fifo)

        def feed():
            with open(path, "rb") as source, open(fifo, "wb") as out:
                while chunk := source.read(1 << 20):
                    out.write(chunk)

        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        # Beside the track: a pipe's locations are relative to the working folder.
        result = run_watched("tarvolin", [fifo, "--pause", "0"], cwd=self.dir, timeout=240)
        writer.join(timeout=30)
        return result

    def test_one_huge_field(self):
        self.wav("x.wav", 0.3)
        xspf = "<playlist><trackList><track>%s</track></trackList></playlist>"
        rows = [
            # name, head, tail, what the line after the name says
            ("location.xspf", xspf.split("%s")[0] + "<location>http://example.com/",
             "</location>" + xspf.split("%s")[1], "): the location is longer than 64 KiB"),
            ("fd.xspf", xspf.split("%s")[0] + "<location>fd://",
             "</location>" + xspf.split("%s")[1], "): the location is longer than 64 KiB"),
            ("title.m3u", "#EXTM3U\n#EXTINF:1,", "\nx.wav\n", None),
        ]
        for name, head, tail, reason in rows:
            path = self.write_list(name, head, tail)
            size = os.path.getsize(path)
            for piped in (False, True):
                with self.subTest(list=name, piped=piped):
                    result = self.play(path, piped)
                    self.assertFalse(result.hung)
                    self.assertEqual(result.status, 0, result.err[-2000:])
                    # Nothing of the field goes out whole.
                    self.assertLess(len(result.out) + len(result.err), 16384)
                    line = next(line for line in result.out.split("\n")
                                if line.startswith(("Error during play:", "Playing:")))
                    self.assertIn("aaaa\u2026", line)
                    if reason:
                        self.assertTrue(line.endswith(reason), line[-200:])
                    else:
                        self.assertRegex(line, r"^Playing: a+\u2026 \(00:00\)$")
                    if not SANITIZED:
                        self.assertLess(result.peak_kib * 1024, 2 * size + 32e6)
            os.unlink(path)

    def test_a_list_that_does_not_fit_in_memory_fails_as_any_other(self):
        """Under a limit of 400 MB of address space, an M3U of 250 MiB on a
        pipe cannot be held; the player says so and ends cleanly."""
        if SANITIZED:
            self.skipTest("a sanitizer's shadow memory does not fit under ulimit -v")
        entry = b"http://example.com/" + b"a" * 1000 + b".mp3\n"
        body = b"#EXTM3U\n" + entry * ((250 << 20) // len(entry))

        def limited():
            restore_signals()
            resource.setrlimit(resource.RLIMIT_AS, (400000 * 1024, 400000 * 1024))

        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), "/dev/stdin", "--pause", "0"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=environment(),
                                  preexec_fn=limited)
        collected = {}

        def collect(name, stream):
            collected[name] = stream.read()

        readers = [threading.Thread(target=collect, args=(name, stream))
                   for name, stream in (("out", player.stdout), ("err", player.stderr))]
        for reader in readers:
            reader.start()
        try:
            player.stdin.write(body)
        except BrokenPipeError:
            pass
        player.stdin.close()
        status = player.wait(timeout=120)
        for reader in readers:
            reader.join()
        out = collected["out"].decode("utf-8", "replace")
        self.assertEqual(status, 0, collected["err"][-2000:])
        self.assertIn("XML [/dev/stdin] parsed with errors!\n"
                      "Error description: Could not allocate memory\n", out)


class LongDurations(PlayerTest):
    """Lengths a list gives beyond 32 bits show their true minutes, on the
    line and over MPRIS, and the count never turns negative."""

    def test_lengths_past_32_bits(self):
        self.wav("tone.wav", 1.5)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", self.path("tone.wav"),
                        "-c:a", "libvorbis", self.path("tone.ogg")], check=True)
        with open(self.path("tone.ogg"), "rb") as ogg:
            server = FileServer(ogg.read(), "audio/ogg")
        self.addCleanup(server.close)
        stream = server.url("/tone.ogg")
        rows = [(2 ** 31, "35791:23", 2 ** 31 * 1000),
                (2 ** 53, "150119987579:00", 2 ** 53 * 1000),
                (10 ** 18, "16666666666666:40", 2 ** 63 - 1)]
        playlist = self.playlist([{"location": stream, "title": "T%d" % i, "duration": str(ms)}
                                  for i, (ms, _, _) in enumerate(rows)])
        bus = PrivateBus(self.dir)
        self.addCleanup(bus.close)
        env = environment(DBUS_SESSION_BUS_ADDRESS=bus.address)
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--pause", "1"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=env, preexec_fn=restore_signals)
        name = "tarvolin.instance%d" % player.pid
        lengths = {}
        try:
            while player.poll() is None and len(lengths) < len(rows):
                got = subprocess.run(["playerctl", "-p", name, "metadata", "--format",
                                      "{{xesam:title}}|{{mpris:length}}"],
                                     capture_output=True, text=True, env=env, timeout=10)
                title, _, length = got.stdout.strip().partition("|")
                # Before the first track there is nothing to read yet.
                if got.returncode == 0 and title:
                    lengths[title] = length
            out, err = player.communicate(timeout=60)
        finally:
            if player.poll() is None:
                player.kill()
                player.communicate()
        out, err = out.decode(), err.decode()
        self.assertEqual(player.returncode, 0, err)
        self.assertEqual(re.findall(r"Playing: (.*)\n", out),
                         ["T%d (%s)" % (i, shown) for i, (_, shown, _) in enumerate(rows)])
        self.assertNotRegex(out, r"Time left: -|:-")
        self.assertEqual(lengths, {"T%d" % i: str(us) for i, (_, _, us) in enumerate(rows)})
        self.assertNotIn("runtime error", err)


class Credentials(PlayerTest):
    """A password in a URL is never shown nor kept in the clear."""

    def test_a_password_is_hidden_on_every_line_and_in_the_resume_file(self):
        with open(self.wav("a.wav", 3), "rb") as wav:
            site = SiteServer({"/broken.xspf": b"<playlist><trackList></playlist>",
                               "/a.wav": wav.read()})
        self.addCleanup(site.close)
        url = "http://alice:S3cret@127.0.0.1:%d" % site.port
        shown = "http://alice:***@127.0.0.1:%d" % site.port
        site.routes["/list.m3u"] = ("#EXTM3U\n%s/a.wav\n" % url).encode()
        broken = run("tarvolin", [url + "/broken.xspf"])
        self.assertEqual(broken.out, "Reading playlist: %s/broken.xspf -> Done.\n"
                         "XML [%s/broken.xspf] parsed with errors!\n"
                         "Error description: Start-end tags mismatch\nError offset: 23\n"
                         "Finished.\n" % (shown, shown))
        state = self.path("state")
        played = self.stopped(url + "/list.m3u", "Time left: 00:01", state)
        self.assertIn("Playing: %s/a.wav (" % shown, played.out)
        kept = glob.glob(os.path.join(state, "tarvolin", "*.resume"))
        self.assertEqual(len(kept), 1)
        with open(kept[0]) as text:
            self.assertIn("location %s/a.wav\n" % shown, text.read())
        for text in (broken.out, broken.err, played.out, played.err):
            self.assertNotIn("S3cret", text)
        # The next run finds the list and the track it kept, or it would say
        # it plays from the top.
        again = self.stopped(url + "/list.m3u", "Time left:", state)
        self.assertEqual(again.err, "")

    def stopped(self, url, text, state):
        """A run with --resume, ended by SIGTERM once `text` shows."""
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), url, "--resume", "--pause", "0"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, preexec_fn=restore_signals,
                                  env=environment(XDG_STATE_HOME=state))
        out = b""
        while text.encode() not in out:
            chunk = player.stdout.read1(65536)
            if not chunk:
                break
            out += chunk
        player.send_signal(signal.SIGTERM)
        rest, err = player.communicate(timeout=30)
        return Run(player.returncode, (out + rest).decode(), err.decode(), 0)


class NetworkZones(PlayerTest):
    """A list from this machine's own address (not loopback), as from any
    server on the network, may not lead to loopback: neither its tracks,
    nor a redirect of libcurl's or of libVLC's."""

    def test_a_list_from_the_network_cannot_reach_loopback(self):
        address = own_address()
        if not address:
            self.skipTest("this machine has no address but loopback")
        with open(self.wav("a.wav", 0.3), "rb") as wav:
            body = wav.read()
        inner = SiteServer({"/a.wav": body, "/list.m3u": b"#EXTM3U\na.wav\n"})
        self.addCleanup(inner.close)
        outer = SiteServer({"/a.wav": body}, host=address)
        self.addCleanup(outer.close)
        outer.routes.update({
            "/names.m3u": ("#EXTM3U\n%s\n%s\n" % (inner.url("/a.wav"),
                                                outer.url("/a.wav"))).encode(),
            "/hop.m3u": ("redirect", inner.url("/list.m3u")),
            "/hop.wav": ("redirect", inner.url("/a.wav")),
        })
        refusal = "what comes from the internet may not lead to this machine (127.0.0.1)"
        names = run("tarvolin", [outer.url("/names.m3u"), "--pause", "0"], timeout=60)
        self.assertIn("Error during play: %s\n" % refusal, names.out)
        self.assertIn("Playing: %s (00:00)\n" % outer.url("/a.wav"), names.out)
        hop = run("tarvolin", [outer.url("/hop.m3u")], timeout=60)
        self.assertIn("Error description: the list led to %s, and %s\n"
                      % (inner.url("/list.m3u"), refusal), hop.out)
        local = self.playlist([{"location": outer.url("/hop.wav")}])
        redirected = run("tarvolin", [local, "--pause", "0"], timeout=60)
        self.assertIn("Error during play: the location led to %s, and %s\n"
                      % (inner.url("/a.wav"), refusal), redirected.out)
        self.assertEqual(inner.paths, [])
        # A list from loopback may lead to loopback.
        own = run("tarvolin", [inner.url("/list.m3u"), "--pause", "0"], timeout=60)
        self.assertIn("Playing: a.wav (00:00)\n", own.out)
        self.assertNotIn("may not lead", own.out)
