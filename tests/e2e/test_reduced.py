"""The reduced players: plainer output, so it is compared byte for byte."""

import os
import re
import subprocess
import unittest

from harness import BIN, PlayerTest, run

REDUCED = ("tarvolin-rt", "tarvolin-std", "tarvolin-bare")


def header(player, playlist):
    if player == "tarvolin-bare":
        return "Playlist: %s\nReady for playing\n" % playlist
    return "Reading playlist: %s\nReady for playing\n" % playlist


def args(player, playlist, pause="0"):
    # tarvolin-bare takes the playlist alone and always pauses 4 s.
    return [playlist] if player == "tarvolin-bare" else [playlist, "--pause", pause]


# The package's version, from its changelog.
VERSION = subprocess.run(
    ["dpkg-parsechangelog", "-l", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                               "..", "..", "debian", "changelog"), "-S", "Version"],
    capture_output=True, text=True, check=True).stdout.strip()


def manual(player):
    """The text of a player's manual page, as the build installs it, with a
    page that only points to another followed; groff's minus signs plain."""
    built = os.path.join(BIN, "man", player + ".1")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "man",
                          player + ".1")
    with open(built if os.path.exists(built) else source) as page:
        text = page.read()
    pointer = re.match(r"\.so man1/(\S+)\.1", text)
    return manual(pointer.group(1)) if pointer else text.replace("\\-", "-")


def waited(player):
    return 4 if player == "tarvolin-bare" else 0


class ReducedPlayers(PlayerTest):
    def test_help_and_version_unless_such_a_file_is_there(self):
        for player in ("tarvolin",) + REDUCED:
            with self.subTest(player=player):
                shown = run(player, ["--help"])
                self.assertEqual(shown.status, 0)
                self.assertTrue(shown.out.startswith("Usage: %s PLAYLIST.xspf" % player), shown.out)
                # Only the full player reads keys.
                self.assertEqual("\nKeys:\n" in shown.out, player == "tarvolin", shown.out)
                self.assertEqual(run(player, ["--version"]).out, "%s %s\n" % (player, VERSION))
                # The manual names every option the help shows.
                page = manual(player)
                for option in sorted(set(re.findall(r"--[a-z][a-z-]*", shown.out))):
                    self.assertTrue(re.search(r"(?<![a-z-])%s(?![a-z-])" % re.escape(option), page),
                                    "%s is not in the manual" % option)
        # A playlist may be named so: the path always comes first.
        with open(self.path("--help"), "w") as out:
            out.write("<playlist/>")
        result = run("tarvolin-rt", ["--help"], cwd=self.dir)
        self.assertEqual(result.out, "Reading playlist: --help\nReady for playing\nFinished\n")

    def test_two_tracks_exactly(self):
        self.wav("one.wav", 0.4)
        self.wav("two.wav", 0.3, 660)
        playlist = self.playlist([
            {"location": "one.wav", "title": "One", "creator": "Ann",
             "album": "Disc"},
            {"location": "two.wav"}])
        for player in REDUCED:
            with self.subTest(player=player):
                result = run(player, args(player, playlist))
                pause = "Waiting for %d seconds...\n" % waited(player)
                self.assertEqual(result.status, 0)
                self.assertEqual(
                    result.out,
                    header(player, playlist) +
                    "Playing One - Ann - Disc \n" + pause +
                    "Playing two.wav \n" + pause + "Finished\n")

    def test_an_error_event_ends_the_wait(self):
        self.wav("ok.wav", 0.3)
        playlist = self.playlist([{"location": "missing.wav"},
                                  {"location": "ok.wav"}])
        uri = "file://" + self.path("missing.wav")
        for player in REDUCED:
            with self.subTest(player=player):
                result = run(player, args(player, playlist), timeout=40)
                pause = "Waiting for %d seconds...\n" % waited(player)
                error = ("Error during play: VLC is unable to open the MRL "
                         "'%s'. Check the log for details.\n" % uri)
                playing = "Playing missing.wav \n"
                # libVLC's thread reports the error; it is shown after the
                # track's own line.
                self.assertEqual(
                    result.out,
                    header(player, playlist) + playing + error + pause +
                    "Playing ok.wav \n" + pause + "Finished\n")

    def test_load_error_reports(self):
        missing = self.path("nowhere.xspf")
        broken = self.path("broken.xspf")
        with open(broken, "w") as out:
            out.write("<playlist>\n<trackList>\n<track>oops</trak> rest\nnext\n")
        for player in REDUCED:
            with self.subTest(player=player):
                for path, description, offset, excerpt in (
                        (missing, "File was not found", 0, ""),
                        (broken, "Start-end tags mismatch", 36, "trak> rest")):
                    result = run(player, [path])
                    if player == "tarvolin-bare":
                        report = ("XML [%s] parsed with errors!\n"
                                  "Error description: %s\n"
                                  "Error offset: %d (error at [...%s]\n\n"
                                  % (path, description, offset, excerpt))
                    else:
                        report = ("XML [%s] parsed with errors!\n"
                                  "Error description: %s\n"
                                  "Error offset: %d\n"
                                  % (path, description, offset))
                    self.assertEqual((result.status, result.out),
                                     (0, header(player, path) + report +
                                      "Finished\n"))

    def test_bare_takes_exactly_one_argument(self):
        self.wav("a.wav", 0.2)
        playlist = self.playlist([{"location": "a.wav"}])
        for arguments in ([], [playlist, "--pause"], [playlist, "a", "b"]):
            with self.subTest(arguments=arguments):
                result = run("tarvolin-bare", arguments)
                self.assertEqual((result.status, result.out), (0, ""))

    def test_bare_cannot_start_an_engine_libvlc_refuses(self):
        result = run("tarvolin-bare", ["--no-such-vlc-option"])
        self.assertEqual(result.status, 1)
        self.assertRegex(result.out,
                         r"^Playlist: --no-such-vlc-option\n"
                         r"Could not start libVLC: .+\n$")

    def test_rt_ignores_wait_and_takes_the_pause(self):
        self.wav("a.wav", 0.2)
        playlist = self.playlist([{"location": "a.wav"}])
        result = run("tarvolin-rt", [playlist, "--wait", "--pause", "2"],
                     stdin=None)
        self.assertEqual(
            result.out,
            header("tarvolin-rt", playlist) + "Playing a.wav \n"
            "Waiting for 2 seconds...\nFinished\n")
        self.assertGreaterEqual(result.seconds, 2)


if __name__ == "__main__":
    unittest.main()
