"""XSPF as other programs write it: prefixed names, xml:base, locations on
lines of their own, playlists in odd folders or read from a pipe."""

import os
import re
import subprocess
import time
import xml.etree.ElementTree as ElementTree

from harness import FileServer, PipeSink, PlayerTest, closed_port, run, seconds_heard

XSPF = "http://xspf.org/ns/0/"


def reduced_run(out):
    """The tracks a reduced player played, in order."""
    return [line[len("Playing "):-1] for line in out.splitlines() if line.startswith("Playing ")]


class RealPlaylists(PlayerTest):
    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as out:
            out.write(text)
        return self.path(name)

    def played(self, playlist, **options):
        result = run("tarvolin-std", [playlist, "--pause", "0"], **options)
        self.assertEqual(result.status, 0, result.err)
        self.assertNotIn("Error", result.out)
        return reduced_run(result.out)

    def test_elementtree_prefixes_play(self):
        self.wav("one.wav", 0.2)
        self.wav("two.wav", 0.2, 660)
        # Written by Python's own XML library, as scripts write XSPF.
        playlist = ElementTree.Element("{%s}playlist" % XSPF, version="1")
        tracks = ElementTree.SubElement(playlist, "{%s}trackList" % XSPF)
        for location, title in (("one.wav", "One"), ("two.wav", "Two")):
            track = ElementTree.SubElement(tracks, "{%s}track" % XSPF)
            ElementTree.SubElement(track, "{%s}location" % XSPF).text = location
            ElementTree.SubElement(track, "{%s}title" % XSPF).text = title
        path = self.path("et.xspf")
        ElementTree.ElementTree(playlist).write(path, encoding="utf-8", xml_declaration=True)
        with open(path) as text:
            self.assertIn("<ns0:track>", text.read())
        self.assertEqual(self.played(path), ["One", "Two"])

    def test_xml_base_absolute_and_a_relative_chain(self):
        os.makedirs(self.path("media/rock/live"))
        os.makedirs(self.path("lists"))
        self.wav("media/a.wav", 0.2)
        self.wav("media/rock/live/b c.wav", 0.2)
        media = "file://" + self.path("media") + "/"
        absolute = self.write("lists/absolute.xspf",
                              "<playlist xmlns='%s' xml:base='%s'><trackList><track>"
                              "<location>a.wav</location></track></trackList></playlist>"
                              % (XSPF, media))
        chain = self.write("lists/chain.xspf",
                           "<playlist xmlns='%s' xml:base='../media/'><trackList "
                           "xml:base='rock/'><track xml:base='live/'><location>b c.wav"
                           "</location></track></trackList></playlist>" % XSPF)
        self.assertEqual(self.played(absolute), ["a.wav"])
        self.assertEqual(self.played(chain, cwd="/"), ["b c.wav"])

    def test_a_folder_named_with_an_escape_and_a_location_on_its_own_lines(self):
        os.mkdir(self.path("a%41b"))
        self.wav("a%41b/short.wav", 0.2)
        playlist = self.write("a%41b/one.xspf",
                              "<playlist xmlns='%s'>\n  <trackList>\n    <track>\n"
                              "      <location>\n        short.wav\n      </location>\n"
                              "      <title>Short</title>\n    </track>\n  </trackList>\n"
                              "</playlist>\n" % XSPF)
        self.assertEqual(self.played(playlist), ["Short"])

    def test_a_playlist_piped_through_standard_input(self):
        self.wav("a.wav", 0.2)
        text = ("<playlist xmlns='%s'><trackList><track><location>a.wav</location>"
                "<title>Piped</title></track></trackList></playlist>" % XSPF).encode()
        # Relative locations on standard input are relative to the working
        # folder, also when the shell redirects a file rather than a pipe.
        self.assertEqual(self.played("/dev/stdin", cwd=self.dir, stdin=text), ["Piped"])
        with open(self.write("in.xspf", text.decode())) as redirected:
            for name in ("/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"):
                with self.subTest(name=name):
                    redirected.seek(0)
                    self.assertEqual(self.played(name, cwd=self.dir, stdin=redirected),
                                     ["Piped"])
        broken = run("tarvolin", ["/dev/stdin"], stdin=b"<playlist><trackList></playlist>")
        self.assertEqual(broken.out,
                         "Reading playlist: /dev/stdin -> Done.\n"
                         "XML [/dev/stdin] parsed with errors!\n"
                         "Error description: Start-end tags mismatch\n"
                         "Error offset: 23\nFinished.\n")

    def test_a_file_that_holds_no_playlist_says_so_on_standard_error(self):
        json_file = self.write("list.json", '{"title": "a JSON file, but no JSPF"}\n')
        html = self.write("page.xspf", "<html><body>Not found</body></html>\n")
        for path, said in ((json_file, "no JSPF playlist: it holds no \"playlist\" object"),
                           (html, "holds no XSPF playlist: its root element is <html>")):
            with self.subTest(path=path):
                result = run("tarvolin", [path])
                self.assertEqual((result.status, result.out),
                                 (0, "Reading playlist: %s -> Done.\nFinished.\n" % path))
                self.assertIn("%s: %s\n" % (path, said) if "JSPF" in said
                              else "%s %s\n" % (path, said), result.err)


class Durations(PlayerTest):
    """The list's <duration> stands in where the source tells no length."""

    def setUp(self):
        super().setUp()
        self.sink = PipeSink(self.dir, "durations-%d" % os.getpid())
        self.addCleanup(self.sink.close)

    def test_a_stream_counts_down_the_lists_length_and_plays_to_its_own_end(self):
        self.wav("five.wav", 3, 440)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", self.path("five.wav"),
                        "-c:a", "libvorbis", self.path("five.ogg")], check=True)
        self.wav("known.wav", 2.2, 660)
        with open(self.path("five.ogg"), "rb") as ogg:
            body = ogg.read()
        # A server that cannot seek tells no length: the list's hint counts.
        server = FileServer(body, "audio/ogg")
        self.addCleanup(server.close)
        # A web server as most are: a file over http with its length, never
        # taken for a live stream and opened again.
        web = FileServer(body, "audio/ogg", ranges=True)
        self.addCleanup(web.close)
        stream = "http://127.0.0.1:%d/five.ogg" % server.port
        playlist = self.playlist([
            {"location": stream, "title": "Short hint", "duration": "2000"},
            {"location": self.path("known.wav"), "title": "Known", "duration": "60000"},
            {"location": "http://127.0.0.1:%d/five.ogg" % web.port, "title": "File"},
        ])
        self.sink.take()
        result = run("tarvolin", [playlist, "--pause", "0"], PULSE_SINK=self.sink.name)
        time.sleep(0.5)
        heard = seconds_heard(self.sink.take(), [440, 660])
        self.assertEqual(result.status, 0, result.err)
        lines = re.findall(r"Playing: (.*)\n", result.out)
        # libVLC tells the file's length once it plays, not at the parse.
        self.assertEqual(lines[:2], ["Short hint (00:02)", "Known (00:02)"])
        self.assertRegex(lines[2], r"^File \(00:0[03]\)$")
        tracks = result.out.split("Playing: ")
        # A hint too short stops the count at 0; it cuts nothing.
        self.assertNotRegex(tracks[1], r"Time left: 00:-")
        self.assertAlmostEqual(heard[440], 6.0, delta=0.1)
        self.assertAlmostEqual(heard[660], 2.2, delta=0.05)


class Locations(PlayerTest):
    """Locations and track texts as people write them, end to end."""

    def test_locations_and_texts_as_written(self):
        self.wav("a.wav", 0.2)
        os.mkdir(self.path("adir"))
        self.wav("Prelude: Allegro.wav", 0.2)
        self.wav("Intro:Part1.wav", 0.2)
        self.wav("tone.wav", 0.2)
        # Long enough to show a length: a file that is not read shows none.
        self.wav("two seconds.wav", 2.2)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", self.path("two seconds.wav"),
                        "-c:a", "libvorbis", self.path("vorbis.ogg")], check=True)
        os.rename(self.path("vorbis.ogg"), self.path("ogg named.mp3"))
        with open(self.path("tone.wav"), "rb") as tone:
            server = FileServer(tone.read())
        web = "http://127.0.0.1:%d/media/" % server.port
        abs_a = self.path("a.wav")
        rows = [
            # (location, extra xml, what the full player prints for it)
            ("tone.wav?x=1", "xml:base='%s'" % web, r"Playing: tone\.wav\?x=1 \(00:00\)\n {28}\r"),
            ("file:" + abs_a, "", r"Playing: file:%s \(00:00\)\n {28}\r" % re.escape(abs_a)),
            ("file://" + self.path("missing/../a.wav"), "", r"Playing: file://.*/missing/\.\./a\.wav \(00:00\)\n {28}\r"),
            ("Prelude: Allegro.wav", "", r"Playing: Prelude: Allegro\.wav \(00:00\)\n {28}\r"),
            ("Intro:Part1.wav", "", r"Playing: Intro:Part1\.wav \(00:00\)\n {28}\r"),
            ("C:\\Music\\a.mp3", "",
             r"Error during play: track 6 \(C:\\Music\\a\.mp3\): it is a Windows drive path \(C:\), "
             r"which names no file here\n"),
            ("", "", r"Error during play: track 7: the track has no location\n"),
            ("ogg named.mp3", "", r"Playing: ogg named\.mp3 \(00:02\)\n {28}\r"),
            ("adir", "", r"Error during play: track 9 \(adir\): it is a folder, not a track\n"),
            ("list.xspf", "", r"Playing: list\.xspf \(00:00\)\nError during play: it is a playlist, not a track\n {28}\r"),
        ]
        tracks = "".join("<track%s><location>%s</location></track>"
                         % ((" " + extra) if extra else "", location.replace("&", "&amp;"))
                         for location, extra, _ in rows)
        pretty = ("<track>\n      <location>a.wav</location>\n      <title>\n"
                  "        Pretty   Printed Title\n      </title>\n"
                  "      <creator>\n  Ann\n</creator>\n    </track>")
        playlist = self.path("list.xspf")
        with open(playlist, "w") as out:
            out.write("<playlist xmlns='http://xspf.org/ns/0/'><trackList>%s%s"
                      "</trackList></playlist>" % (tracks, pretty))
        try:
            result = run("tarvolin", [playlist, "--pause", "0"], timeout=60)
        finally:
            server.close()
        shown = re.sub(r"Time left: -?\d+:-?\d+\r", "", result.out)
        pieces = shown.split("Waiting for 0 seconds...\r" + " " * 34 + "\r")
        self.assertEqual(len(pieces), len(rows) + 2, shown)
        for (location, _, pattern), piece in zip(rows, pieces):
            with self.subTest(location=location):
                self.assertRegex(piece, "^(Reading playlist: .* -> Done\\.\n)?" + pattern + "$")
        self.assertEqual(pieces[len(rows)], "Playing: Pretty Printed Title - Ann (00:00)\n" + " " * 28 + "\r")
        # The query went to the server as a query.
        self.assertEqual(server.paths[:1], ["/media/tone.wav?x=1"])


class Alternates(PlayerTest):
    """A track's locations are tried in order, and only one is heard."""

    PLAYERS = ("tarvolin", "tarvolin-rt", "tarvolin-std", "tarvolin-bare")

    def setUp(self):
        super().setUp()
        self.sink = PipeSink(self.dir, "alternates-%d" % os.getpid())
        self.addCleanup(self.sink.close)

    def test_the_first_location_that_opens_is_the_one_heard(self):
        tone = lambda f: self.wav("%d.wav" % f, 0.6, f)
        nowhere = "http://127.0.0.1:%d/a.wav" % closed_port()
        rows = [
            # (why, locations, tone heard; 0: none)
            ("the first plays, the second is never opened", [tone(440), tone(990)], 440),
            ("a missing file gives way", [self.path("missing.wav"), tone(550)], 550),
            ("a location the table refuses gives way", ["pulse://mic", tone(660)], 660),
            ("a server that refuses gives way", [nowhere, tone(880)], 880),
            ("every one fails", [self.path("gone.wav"), "v4l2:///dev/video0"], 0),
        ]
        tracks = [{"location": locations, "title": "T%d" % n}
                  for n, (_, locations, _) in enumerate(rows, 1)]
        playlist = self.playlist(tracks)
        tones = [440, 550, 660, 880, 990]
        for player in self.PLAYERS:
            with self.subTest(player=player):
                self.sink.take()
                args = [playlist] + ([] if player == "tarvolin-bare" else ["--pause", "0"])
                result = run(player, args, PULSE_SINK=self.sink.name, timeout=90)
                time.sleep(0.5)
                heard = seconds_heard(self.sink.take(), tones)
                self.assertEqual(result.status, 0, result.err)
                for why, _, wanted in rows:
                    if wanted:
                        self.assertAlmostEqual(heard[wanted], 0.6, delta=0.05, msg=why)
                self.assertLess(heard[990], 0.05, heard)
                # Each track named once; one error, for the one with none.
                named = re.findall(r"Playing:? (T\d)", result.out)
                self.assertEqual(named, ["T1", "T2", "T3", "T4"], result.out)
                self.assertEqual(re.findall(r"Error during play: (.*)", result.out),
                                 ['track 5 (T5): a playlist may not use the scheme "v4l2:"'],
                                 result.out)
