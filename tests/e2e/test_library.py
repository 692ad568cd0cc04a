"""Lists whose files are gone, found in the user's library by path,
identifier and tags: each file a tone of its own, so that the recording
says which one played."""

import json
import os
import re
import stat
import subprocess
import time
import xml.etree.ElementTree as ElementTree

from harness import BIN, PipeSink, PlayerTest, SiteServer, environment, run, seconds_heard

XSPF = "{http://xspf.org/ns/0/}"
OGG_ID = "8f3471b5-7e6a-48da-86a9-c1c07a0f47ae"
FLAC_ID = "1c7d1b63-9e9f-4c57-9d8e-6f1fdc9a44a1"


class Library(PlayerTest):
    def setUp(self):
        super().setUp()
        self.library = self.path("library")
        os.makedirs(self.library)
        self.sink = PipeSink(self.dir, "library-%d" % os.getpid())
        self.addCleanup(self.sink.close)
        # The user's own folders, none of the shared server's.
        self.env = {"XDG_CONFIG_HOME": self.path("config"), "XDG_CACHE_HOME": self.path("cache"),
                    "PULSE_SINK": self.sink.name}

    def tone(self, where, frequency, seconds=1.0, **tags):
        """A tone at `where` under the library (or a folder given as an
        absolute path), tagged with `tags`; its kind by its name."""
        path = where if os.path.isabs(where) else os.path.join(self.library, where)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        codec = {".flac": "flac", ".ogg": "libvorbis", ".mp3": "libmp3lame"}[os.path.splitext(path)[1]]
        metadata = sum((["-metadata", "%s=%s" % item] for item in tags.items()), [])
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=f=%d:d=%s" % (frequency, seconds), "-c:a", codec] + metadata + [path],
                       check=True)
        return path

    def play(self, argument, *options, player="tarvolin", **env):
        self.sink.take()
        result = run(player, [argument, "--pause", "0", "--no-config"] + list(options),
                     timeout=90, **dict(self.env, **env))
        time.sleep(0.5)  # the sink plays what it holds in real time
        return result, self.sink.take()

    def moved_list(self):
        """A list made on another machine: a path there, identifiers, and
        tags, of which the library holds all but one track."""
        self.tone("Artist/Album/01 Song.flac", 440)
        self.tone("Other/Album2/01 Song.flac", 550)  # a namesake in another album
        self.tone("x/take.ogg", 660, MUSICBRAINZ_TRACKID=OGG_ID)
        self.tone("x/take.flac", 770, MUSICBRAINZ_TRACKID=FLAC_ID)
        self.tone("b/halo.flac", 880, artist="Beyonce", title="Halo", album="I Am")
        self.tone("b/halo live.flac", 990, artist="Beyonce", title="Halo", album="Live")
        self.tone("t/short.flac", 1100, 1.0, artist="Ann", title="Twice")
        self.tone("t/long.flac", 1210, 2.0, artist="Ann", title="Twice")
        self.tone(self.path("after.flac"), 1320, 0.5)
        return self.playlist([
            {"location": "file:///home/alice/Music/Artist/Album/01%20Song.flac"},
            {"identifier": "https://musicbrainz.org/recording/" + OGG_ID, "title": "By id"},
            {"location": "gone/renamed.flac",
             "identifier": "https://musicbrainz.org/recording/" + FLAC_ID.upper()},
            {"creator": "Beyonc\u00e9", "title": "Halo (Remastered 2011)", "album": "I Am"},
            {"creator": "Ann", "title": "Twice", "duration": "2000"},
            {"creator": "Nobody", "title": "Nothing"},
            {"location": "after.flac"},
        ])

    def test_a_moved_list_is_heard_from_the_library(self):
        # A second library that is not there: one line, and the first serves.
        result, samples = self.play(self.moved_list(), "--library", self.library,
                                    "--library", self.path("unplugged"))
        heard = seconds_heard(samples, (440, 550, 660, 770, 880, 990, 1100, 1210, 1320))
        self.assertEqual(result.status, 0, result.err)
        self.assertEqual(result.err.count("The library %s cannot be read: No such file or directory"
                                          % self.path("unplugged")), 1, result.err)
        for tone, seconds in ((440, 1), (660, 1), (770, 1), (880, 1), (1210, 2), (1320, 0.5)):
            self.assertAlmostEqual(heard[tone], seconds, delta=0.1, msg=(tone, heard))
        for tone in (550, 990, 1100):
            self.assertLess(heard[tone], 0.05, (tone, heard))
        found = re.findall(r"Found in the library by its (\w+): (.*)\n", result.err)
        self.assertEqual(found, [("path", os.path.join(self.library, "Artist/Album/01 Song.flac")),
                                 ("identifier", os.path.join(self.library, "x/take.ogg")),
                                 ("identifier", os.path.join(self.library, "x/take.flac")),
                                 ("tags", os.path.join(self.library, "b/halo.flac")),
                                 ("tags", os.path.join(self.library, "t/long.flac"))], result.err)
        # Found nowhere: it fails as any track does, and the list goes on.
        self.assertIn("Not found in the library: Nobody - Nothing\n", result.err)
        self.assertEqual(result.out.count("Error during play"), 1, result.out)
        self.assertIn("Playing: after.flac", result.out)

    def test_the_default_library_is_the_desktops_music_folder(self):
        music = "tunes-%d" % os.getpid()
        folder = os.path.join(environment()["HOME"], music)
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        self.tone(os.path.join(folder, "A/B/song.ogg"), 440)
        os.makedirs(self.path("config"))
        with open(self.path("config/user-dirs.dirs"), "w") as f:
            f.write('# written by xdg-user-dirs-update\nXDG_MUSIC_DIR="$HOME/%s"\n' % music)
        playlist = self.playlist([{"location": "/elsewhere/A/B/song.ogg"}])
        result, samples = self.play(playlist)
        self.assertIn("Found in the library by its path: %s/A/B/song.ogg" % os.path.realpath(folder),
                      result.err)
        self.assertAlmostEqual(seconds_heard(samples, (440,))[440], 1, delta=0.1)

    def test_fix_writes_the_files_found_before_the_old_locations(self):
        playlist = self.moved_list()
        with open(playlist) as f:
            text = f.read()
        with open(playlist, "w") as f:
            f.write(text.replace("<trackList>", "<meta rel=\"x:kept\">as written</meta><trackList>"))
        out = self.path("fixed.xspf")
        result = run("tarvolin", [playlist, "--fix", out, "--library", self.library, "--no-config"],
                     **self.env)
        self.assertEqual(result.status, 1, result.err)  # one track is nowhere
        self.assertNotIn("Playing", result.out)
        self.assertIn("Not found: 6. Nobody - Nothing\n", result.out)
        tracks = ElementTree.parse(out).getroot().find(XSPF + "trackList")
        firsts = [[e.text for e in t.findall(XSPF + "location")] for t in tracks]
        uri = "file://" + self.library
        self.assertEqual(firsts[0], [uri + "/Artist/Album/01%20Song.flac",
                                     "file:///home/alice/Music/Artist/Album/01%20Song.flac"])
        self.assertEqual(firsts[2], [uri + "/x/take.flac", "gone/renamed.flac"])
        self.assertEqual(firsts[5], [])
        self.assertEqual(firsts[6], ["after.flac"])  # it plays as it is
        self.assertEqual(ElementTree.parse(out).getroot().find(XSPF + "meta").text, "as written")
        # Every track found: success.
        single = self.playlist([{"creator": "Ann", "title": "Twice"}], "one.xspf")
        result = run("tarvolin", [single, "--fix", out, "--library", self.library, "--no-config"],
                     **self.env)
        self.assertEqual(result.status, 0, result.out + result.err)

    def test_jspf_plays_by_location_and_by_identifier(self):
        self.tone("x/take.ogg", 660, MUSICBRAINZ_TRACKID=OGG_ID)
        self.wav("here.wav", 0.5)
        jspf = self.path("list.jspf")
        with open(jspf, "w") as f:
            json.dump({"playlist": {"title": "From ListenBrainz", "track": [
                {"title": "Here", "location": ["here.wav"]},
                {"title": "Take", "creator": "Someone", "duration": 1000,
                 "identifier": ["https://musicbrainz.org/recording/" + OGG_ID]}]}}, f)
        result, samples = self.play(jspf, "--library", self.library)
        self.assertEqual(result.status, 0, result.err)
        self.assertIn("Playing: Here", result.out)
        self.assertIn("Playing: Take - Someone", result.out)
        self.assertAlmostEqual(seconds_heard(samples, (660,))[660], 1, delta=0.1)

    def traced(self, playlist):
        """A run under strace, and the files it opened."""
        trace = self.path("trace")
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=open,openat", "-o", trace,
                        os.path.join(BIN, "tarvolin"), playlist, "--pause", "0", "--no-config",
                        "--library", self.library], capture_output=True, timeout=90,
                       stdin=subprocess.DEVNULL, env=environment(**self.env))
        with open(trace, errors="replace") as f:
            return re.findall(r'open(?:at)?\([^"]*"([^"]*)"', f.read())

    def test_a_warm_index_opens_no_library_file(self):
        for i in range(5):
            self.tone("a/%d.flac" % i, 440 + 110 * i, 0.3, artist="Ann", title="Song %d" % i)
        playlist = self.playlist([{"creator": "Ann", "title": "Song 3"}])
        cold = self.traced(playlist)
        self.assertEqual(len({p for p in cold if p.startswith(self.library + "/a/")}), 5, cold)
        cache = self.path("cache/tarvolin/library.json")
        self.assertEqual(stat.S_IMODE(os.stat(cache).st_mode), 0o600)
        warm = self.traced(playlist)
        # Only the file that plays, which libVLC opens.
        self.assertEqual({p for p in warm if p.startswith(self.library + "/a/")},
                         {self.library + "/a/3.flac"}, warm)
        # A damaged index: said once, made again.
        with open(cache, "w") as f:
            f.write('{"version": 1, "files": [["/x", 1')
        result, samples = self.play(playlist, "--library", self.library)
        self.assertEqual(result.err.count("is damaged: it is made again"), 1, result.err)
        self.assertAlmostEqual(seconds_heard(samples, (770,))[770], 0.3, delta=0.05)

    def test_a_web_list_finds_only_the_librarys_files(self):
        self.tone("Ann/Song.ogg", 440, artist="Ann", title="Song")
        site = SiteServer({"/list.xspf": (
            b'<?xml version="1.0"?><playlist version="1" xmlns="http://xspf.org/ns/0/">'
            b'<trackList><track><location>file:///etc/passwd</location>'
            b'<creator>Ann</creator><title>Song</title></track></trackList></playlist>')})
        self.addCleanup(site.close)
        result, samples = self.play(site.url("/list.xspf"), "--library", self.library)
        self.assertEqual(result.status, 0, result.err)
        self.assertIn("Found in the library by its tags: %s/Ann/Song.ogg" % self.library, result.err)
        self.assertAlmostEqual(seconds_heard(samples, (440,))[440], 1, delta=0.1)
        opened = self.traced(site.url("/list.xspf"))
        self.assertNotIn("/etc/passwd", opened)

    def test_the_reduced_players_search_no_library(self):
        self.tone("Artist/Album/01 Song.flac", 440)
        playlist = self.playlist([{"location": "/home/alice/Artist/Album/01 Song.flac"}])
        os.makedirs(self.path("config"))
        with open(self.path("config/user-dirs.dirs"), "w") as f:
            f.write('XDG_MUSIC_DIR="%s"\n' % self.library)
        result = run("tarvolin-std", [playlist, "--pause", "0"], **self.env)
        self.assertEqual(result.status, 0, result.err)
        self.assertIn("Error during play", result.out)
        self.assertNotIn("library", result.err)
        self.assertNotIn("library", result.out)
