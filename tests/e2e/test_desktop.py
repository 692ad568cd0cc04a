"""What a desktop learns of the player: the files' own tags for what a list
does not name, and the desktop entry that names the player itself."""

import configparser
import os
import subprocess
import time

from harness import BIN, PlayerTest, PrivateBus, environment

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Desktop(PlayerTest):
    def setUp(self):
        super().setUp()
        self.bus = PrivateBus(self.dir)
        self.addCleanup(self.bus.close)
        self.env = environment(DBUS_SESSION_BUS_ADDRESS=self.bus.address)
        self.env.pop("DISPLAY", None)

    def start(self, argument):
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), argument, "--pause", "0",
                                   "--no-config"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        self.addCleanup(lambda: player.poll() is not None or player.kill() or player.wait())
        return player

    def metadata_while_playing(self, player):
        """What the desktop is told of the track, once it is told its title
        (the player is on the bus a moment before it publishes a track)."""
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and player.poll() is None:
            got = self.bus.ctl("metadata", "--format", "{{xesam:artist}}|{{xesam:title}}|"
                               "{{xesam:album}}|{{xesam:trackNumber}}").stdout.strip()
            if got.split("|")[1:2] not in ([], [""]):
                return got
            time.sleep(0.1)
        return None

    def test_a_track_with_no_title_is_named_by_its_tags(self):
        os.makedirs(self.path("folder"))
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=2",
                        "-c:a", "libvorbis", "-metadata", "artist=Ann", "-metadata", "title=Song",
                        "-metadata", "album=Disc", "-metadata", "track=3",
                        self.path("folder/01.ogg")], check=True)
        with open(self.path("list.m3u"), "w") as f:
            f.write("#EXTM3U\nfolder/01.ogg\n")
        xspf = self.playlist([{"location": "folder/01.ogg"}])
        # The line: a folder's and an M3U's track by its tags, an XSPF's by
        # its location, as ever; the desktop gets the tags of all three.
        cases = ((self.path("folder"), "Playing: Ann - Song (00:02)"),
                 (self.path("list.m3u"), "Playing: Ann - Song (00:02)"),
                 (xspf, "Playing: folder/01.ogg (00:02)"))
        for argument, line in cases:
            with self.subTest(argument):
                player = self.start(argument)
                told = self.metadata_while_playing(player)
                out, err = player.communicate(timeout=30)
                self.assertEqual(player.returncode, 0, err)
                self.assertIn(line + "\n", out.decode())
                self.assertEqual(told, "Ann|Song|Disc|3")

    def test_an_embedded_cover_is_shown_from_the_cache(self):
        cover = self.path("cover.png")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "color=c=red:s=8x8:d=1", "-frames:v", "1", cover], check=True)
        for name in ("a.mp3", "b.mp3"):
            subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=1",
                            "-i", cover, "-map", "0", "-map", "1", "-c:a", "libmp3lame",
                            "-c:v", "copy", "-id3v2_version", "3", "-metadata", "title=" + name,
                            "-metadata:s:v", "comment=Cover (front)", self.path(name)],
                           check=True)
        cache = self.path("cache")
        self.env["XDG_CACHE_HOME"] = cache
        with open(cover, "rb") as f:
            picture = f.read()
        urls = []
        for name in ("a.mp3", "b.mp3"):
            player = self.start(self.path(name))
            deadline = time.monotonic() + 10
            url = ""
            while not url and time.monotonic() < deadline and player.poll() is None:
                url = self.bus.ctl("metadata", "mpris:artUrl").stdout.strip()
                time.sleep(0.05)
            player.communicate(timeout=30)
            urls.append(url)
        self.assertEqual(urls[0], urls[1])  # one picture, one file
        folder = os.path.join(cache, "tarvolin", "art")
        self.assertRegex(urls[0], r"^file://%s/[0-9a-f]{16}\.png$" % folder)
        kept = os.path.join(folder, os.listdir(folder)[0])
        self.assertEqual(os.listdir(folder), [os.path.basename(kept)])
        self.assertEqual(os.stat(kept).st_mode & 0o777, 0o600)
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), picture)

    def test_the_desktop_entry_names_what_it_plays(self):
        entry = os.path.join(TOP, "data", "tarvolin.desktop")
        checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((checked.returncode, checked.stdout), (0, ""), checked.stderr)
        self.wav("long.wav", 5)
        player = self.start(self.playlist([{"location": "long.wav"}]))
        self.assertIsNotNone(self.metadata_while_playing(player))
        name = "org.mpris.MediaPlayer2.tarvolin.instance%d" % player.pid

        def root(what):
            return subprocess.run(["busctl", "--user", "get-property", name,
                                   "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2", what],
                                  capture_output=True, text=True, env=self.env,
                                  timeout=10).stdout.split()

        self.assertEqual(root("DesktopEntry"), ["s", '"tarvolin"'])
        self.assertEqual(root("CanRaise"), ["b", "false"])
        self.assertEqual(root("SupportedUriSchemes"), ["as", "3", '"file"', '"http"', '"https"'])
        desktop = configparser.ConfigParser(interpolation=None)
        desktop.read(entry)
        types = desktop["Desktop Entry"]["MimeType"].strip(";").split(";")
        told = root("SupportedMimeTypes")
        self.assertEqual([t.strip('"') for t in told[2:]], types)
        self.assertEqual(desktop["Desktop Entry"]["Terminal"], "true")
        player.terminate()
        player.wait(timeout=10)
