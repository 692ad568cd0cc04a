"""Every kind of argument the full player takes: XSPF, M3U, PLS, a media
file, a folder, and a URL of any of these, each checked on what is heard."""

import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import time

from harness import BIN, PipeSink, PlayerTest, SiteServer, environment, run, seconds_heard

TONES = (440, 550, 660, 880)
SECONDS = 0.6


def playing_lines(out):
    return re.findall(r"Playing: (.*) \(\d\d:\d\d\)\n", out)


class Kinds(PlayerTest):
    def setUp(self):
        super().setUp()
        self.sink = PipeSink(self.dir, "kinds-%d" % os.getpid())
        self.addCleanup(self.sink.close)
        self.tones = {f: self.wav("t%d.wav" % f, SECONDS, f) for f in TONES}
        with open(self.tones[440], "rb") as wav:
            self.site = SiteServer({"/t440.wav": wav.read()})
        self.addCleanup(self.site.close)
        for f in TONES[1:]:
            with open(self.tones[f], "rb") as wav:
                self.site.routes["/media/t%d.wav" % f] = wav.read()

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as out:
            out.write(data if isinstance(data, bytes) else data.encode())
        return path

    def serve(self, path, text):
        self.site.routes[path] = text.encode()
        return self.site.url(path)

    def heard_in(self, argument, **run_options):
        self.sink.take()
        result = run("tarvolin", [argument, "--pause", "0"], PULSE_SINK=self.sink.name,
                     timeout=90, **run_options)
        time.sleep(0.5)
        return result, seconds_heard(self.sink.take(), TONES)

    def test_each_kind_of_argument(self):
        os.makedirs(self.path("folder/10 sub"))
        os.makedirs(self.path("folder/2 sub"))
        shutil.copy(self.tones[550], self.path("folder/10.wav"))
        shutil.copy(self.tones[440], self.path("folder/2.wav"))
        shutil.copy(self.tones[880], self.path("folder/10 sub/a.wav"))
        shutil.copy(self.tones[660], self.path("folder/2 sub/a.wav"))
        self.write("folder/cover.jpg", b"\xff\xd8\xff\xe0 not music")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", self.tones[660],
                        "-c:a", "libvorbis", "-f", "ogg", self.path("no name")], check=True)
        m3u = ("\ufeff#EXTM3U\r\n#EXTINF:1,Ann - First\r\nt440.wav\r\n"
               "#EXTVLCOPT:start-time=0.5\r\n\r\n%s\r\n# a comment\r\nt660.wav\r\n"
               % self.tones[550])
        rows = [
            # (kind, argument, tones heard in order, "Playing" lines)
            ("XSPF", self.write("l.xspf", "<playlist><trackList><track><location>t440.wav"
                                "</location></track></trackList></playlist>"),
             [440], ["t440.wav"]),
            ("M3U with a header, a BOM and CRLF", self.write("l.m3u", m3u),
             [440, 550, 660], ["First - Ann", self.tones[550], "t660.wav"]),
            ("M3U8 known by its name", self.write("l.m3u8", "t880.wav\nt440.wav\n"),
             [880, 440], ["t880.wav", "t440.wav"]),
            ("PLS", self.write("l.pls", "[playlist]\nNumberOfEntries=9\nFile1=t550.wav\n"
                               "Title1=Five\nLength1=1\nFile2=t440.wav\nVersion=2\n"),
             [550, 440], ["Five", "t440.wav"]),
            ("a media file", self.tones[880], [880], [self.tones[880]]),
            ("a media file known by its bytes", self.path("no name"), [660],
             [self.path("no name")]),
            ("a folder", self.path("folder"), [440, 550, 660, 880],
             ["2.wav", "10.wav", "2 sub/a.wav", "10 sub/a.wav"]),
            ("an XSPF URL, after a redirect",
             self.serve("/old.xspf", "<playlist><trackList><track><location>t550.wav"
                        "</location></track><track><location>/t440.wav</location>"
                        "</track></trackList></playlist>"),
             [550, 440], ["t550.wav", "/t440.wav"]),
            ("an M3U URL", self.serve("/l.m3u", "#EXTM3U\nmedia/t660.wav\n%s\n"
                                      % self.site.url("/t440.wav")),
             [660, 440], ["media/t660.wav", self.site.url("/t440.wav")]),
            ("a media URL", self.site.url("/t440.wav"), [440], [self.site.url("/t440.wav")]),
        ]
        # The XSPF URL is reached through a redirect into another folder.
        self.site.routes["/media/l.xspf"] = self.site.routes.pop("/old.xspf")
        self.site.routes["/old.xspf"] = ("redirect", self.site.url("/media/l.xspf"))
        for kind, argument, tones, lines in rows:
            with self.subTest(kind=kind):
                result, heard = self.heard_in(argument, cwd=self.dir)
                self.assertEqual(result.status, 0, result.err)
                self.assertTrue(result.out.startswith("Reading playlist: %s -> Done.\n"
                                                      % argument), result.out)
                self.assertNotIn("Error", result.out)
                self.assertEqual(playing_lines(result.out), lines, result.out)
                for f in TONES:
                    wanted = SECONDS * tones.count(f)
                    self.assertAlmostEqual(heard[f], wanted, delta=0.05,
                                           msg="%d Hz: %s" % (f, heard))

    def test_a_list_from_the_web_names_only_the_web(self):
        local = self.tones[660]
        lists = {
            "/l.pls": "[playlist]\nFile1=file://%s\nFile2=%s\nFile3=t440.wav\n"
                      "File4=media/t550.wav\n" % (local, local),
            "/l.m3u": "file://%s\n%s\nt440.wav\nmedia/t550.wav\n" % (local, local),
            "/l.xspf": "<playlist><trackList><track><location>file://%s</location></track>"
                       "<track><location>t440.wav</location><location>file://%s</location>"
                       "</track><track><location>media/t550.wav</location></track>"
                       "</trackList></playlist>" % (local, local),
        }
        for path, text in lists.items():
            with self.subTest(path=path):
                result, heard = self.heard_in(self.serve(path, text))
                self.assertEqual(result.status, 0, result.err)
                errors = re.findall(r"Error during play: (.*)\n", result.out)
                self.assertEqual(len(errors), 1 if path.endswith("xspf") else 2, result.out)
                for error in errors:
                    self.assertIn("a playlist from the network may not name a local file",
                                  error)
                self.assertEqual(heard[660], 0)
                self.assertAlmostEqual(heard[440], SECONDS, delta=0.05)
                self.assertAlmostEqual(heard[550], SECONDS, delta=0.05)

    def test_a_url_that_fails_is_reported_within_its_limits(self):
        self.site.routes.update({
            "/loop": ("redirect", "/loop"),
            "/to-file": ("redirect", "file://" + self.tones[440]),
            "/silent": "silent",
            "/endless": "endless",
        })
        rows = [
            # (path, the reason given)
            ("/loop", "Number of redirects hit maximum amount"),
            ("/to-file", "Unsupported protocol"),
            ("/missing.m3u", "HTTP response code said error"),
            ("/silent", "Timeout was reached"),
            ("/endless", "Timeout was reached"),
        ]

        def attempt(row):
            url = self.site.url(row[0])
            started = time.monotonic()
            return url, run("tarvolin", [url], timeout=90), time.monotonic() - started

        with concurrent.futures.ThreadPoolExecutor(len(rows)) as pool:
            results = list(pool.map(attempt, rows))
        for (path, reason), (url, result, seconds) in zip(rows, results):
            with self.subTest(path=path):
                self.assertEqual((result.status, result.out),
                                 (0, "Reading playlist: %s -> Done.\nXML [%s] parsed with "
                                     "errors!\nError description: %s\nError offset: 0\n"
                                     "Finished.\n" % (url, url, reason)))
                self.assertLess(seconds, 45)
        # The first request and five redirects, no more.
        self.assertEqual(self.site.paths.count("/loop"), 6)

    def test_a_fetch_ends_at_once_on_a_signal(self):
        self.site.routes["/silent"] = "silent"
        for ending in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=ending.name):
                player = subprocess.Popen([os.path.join(BIN, "tarvolin"),
                                           self.site.url("/silent")],
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, env=environment())
                while self.site.paths.count("/silent") < (1 if ending == signal.SIGINT else 2):
                    time.sleep(0.05)
                sent = time.monotonic()
                player.send_signal(ending)
                out, _ = player.communicate(timeout=10)
                self.assertLess(time.monotonic() - sent, 3)
                self.assertEqual(player.returncode, -ending)
                self.assertEqual(out, ("Reading playlist: %s\n"
                                       % self.site.url("/silent")).encode())

    def test_the_order_options(self):
        playlist = self.write("order.xspf", "<playlist><trackList>%s</trackList></playlist>" % "".join(
            "<track><location>t%d.wav</location><title>T%d</title></track>" % (f, f)
            for f in TONES[:3]))
        rows = [
            # (options, what is heard of each tone, in tracks)
            (["--start", "2"], {440: 0, 550: 1, 660: 1}),
            (["--shuffle"], {440: 1, 550: 1, 660: 1}),
            (["--shuffle", "--start", "3"], {440: 1, 550: 1, 660: 1}),
        ]
        for options, wanted in rows:
            with self.subTest(options=options):
                self.sink.take()
                result = run("tarvolin", [playlist, "--pause", "0"] + options,
                             PULSE_SINK=self.sink.name, cwd=self.dir)
                time.sleep(0.5)
                heard = seconds_heard(self.sink.take(), TONES)
                self.assertEqual(result.status, 0, result.err)
                for f, tracks in wanted.items():
                    self.assertAlmostEqual(heard[f], SECONDS * tracks, delta=0.05, msg=heard)
                names = re.findall(r"Playing: (T\d+)", result.out)
                self.assertEqual(sorted(names), sorted("T%d" % f for f in wanted if wanted[f]))
                if "--start" in options:
                    self.assertEqual(names[0], "T%d" % TONES[int(options[-1]) - 1])
        # Again and again, until asked to stop.
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--pause", "0",
                                   "--repeat"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=environment(), cwd=self.dir)
        out = b""
        while out.count(b"Playing: T440") < 2:
            out += os.read(player.stdout.fileno(), 65536)
        player.send_signal(signal.SIGTERM)
        player.communicate(timeout=10)
        self.assertEqual(re.findall(rb"Playing: (T\d+)", out)[:4], [b"T440", b"T550", b"T660",
                                                                  b"T440"])
