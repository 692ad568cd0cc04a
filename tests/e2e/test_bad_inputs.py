"""Bad input, end to end: one row a case, every row under a time limit.
Every row: no crash, no hang, the expected lines, the right exit status."""

import concurrent.futures
import os
import random
import re
import subprocess
import sys

from harness import PlayerTest, StalledServer, closed_port, run_watched, write_wav

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import tsan_filter  # noqa: E402  (beside this folder)


def counted(err):
    """Standard error without the ThreadSanitizer reports that lie wholly
    within the uninstrumented libraries, which the suite's filter excuses
    in the report files: a player run as nobody cannot write those, and
    its reports come here."""
    kept, report = [], None
    for line in err.split("\n"):
        if line.startswith("=================="):
            if report is None:
                report = []
            else:
                if not tsan_filter.theirs(report):
                    kept += ["=================="] + report + ["=================="]
                report = None
        elif report is not None:
            report.append(line)
        elif not re.match(r"ThreadSanitizer: reported \d+ warnings", line):
            kept.append(line)
    return "\n".join(kept + (report or []))

MRL_ERROR = r"Error during play: VLC is unable to open the MRL '%s'\. Check the log for details\.\n"


def track_list(tracks_xml, prolog='<?xml version="1.0" encoding="UTF-8"?>\n'):
    return (prolog + '<playlist version="1" xmlns="http://xspf.org/ns/0/">'
            "<trackList>%s</trackList></playlist>\n" % tracks_xml)


class BadInputs(PlayerTest):
    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.path(name), mode) as out:
            out.write(data)
        return self.path(name)

    def rows(self):
        """(name, player, arguments, options, patterns the output must
        match, texts it must not hold, exit status; None: stopped on purpose)."""
        d = self.dir
        write_wav(self.path("a.wav"), 0.2)
        write_wav(self.path("first.wav"), 0.6)
        write_wav(self.path("victim.wav"), 0.2)
        self.write("notmedia.wav", "this is not sound\n")
        self.write("zero.wav", b"")
        self.write("binary.xspf", bytes(random.Random(7).randrange(256)
                                        for _ in range(4096)) + b"<")
        self.write("unreadable.xspf", track_list(""))
        os.chmod(self.path("unreadable.xspf"), 0)
        a_track = "<track><location>a.wav</location><title>%s</title></track>"
        self.write("utf16.xspf", track_list(a_track % "\u00e9t\u00e9")
                   .replace("UTF-8", "UTF-16").encode("utf-16"))
        self.write("bom.xspf", b"\xef\xbb\xbf" + track_list(
            a_track % "\u00e9t\u00e9").encode())
        self.write("badutf8.xspf", track_list(a_track % "ok") .encode()
                   .replace(b"<title>ok", b"<title>ok\xff\xc0\xafend"))
        self.write("escape.xspf", track_list(
            a_track % "Red\x1b[31m\x1b]0;owned\x07\x9b2J"))
        self.write("huge.xspf", track_list(a_track % ("x" * 1000000)))
        self.write("deep.xspf", track_list(
            "<track><location>a.wav</location>%s%s</track>"
            % ("<n>" * 100000, "</n>" * 100000)))
        self.write("many.xspf", track_list("<track/>" * 100000))
        self.write("few.xspf", track_list("<track/>" * 1000))
        self.write("entities.xspf", track_list(
            "<track><location>a.wav</location><title>a &amp; b &#233; &lt;c&gt;"
            "</title><creator><![CDATA[<raw> & more]]></creator></track>"))
        self.write("prefixed.xspf", track_list(
            "<x:track xmlns:x='urn:x'><location>a.wav</location></x:track>"))
        self.write("schemes.xspf", track_list(
            "<track><location>shm://</location></track>"
            "<track><location>http://127.0.0.1:%d/closed.mp3</location></track>"
            "<track><location>http://127.0.0.1:%d/garbage.mp3</location></track>"
            "<track><location>notmedia.wav</location></track>"
            "<track><location>zero.wav</location></track>"
            "<track><location>a.wav</location></track>"
            % (self.closed_port, self.garbage.port)))
        self.write("stalled.xspf", track_list(
            "<track><location>%s</location></track>"
            "<track><location>a.wav</location></track>" % self.stalled.url()))
        self.write("vanishing.xspf", track_list(
            "<track><location>first.wav</location></track>"
            "<track><location>victim.wav</location></track>"))
        self.write("pause.xspf", track_list("<track/>"))
        # FFmpeg writes an MP4's index after its sound: half of it, as a
        # download that stopped, has none.
        whole = self.path("whole.m4a")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=f=440:d=2", whole], check=True)
        with open(whole, "rb") as source:
            self.write("cut.m4a", source.read()[:os.path.getsize(whole) // 2])
        self.write("cut.xspf", track_list("<track><location>cut.m4a</location></track>"))

        def waiting(value):
            return r"Waiting for %s seconds\.\.\.\r" % value

        vanish = ("Playing: first.wav", lambda: os.unlink(self.path("victim.wav")))
        as_nobody = {"as_nobody": True}
        table = [
            ("directory, to a reduced player", "tarvolin-std", [d], {}, [r"Error description: Is a directory\n"], [], 0),
            ("unreadable file", "tarvolin", [self.path("unreadable.xspf")], as_nobody,
             [r"Error description: Permission denied\nError offset: 0\n"], [], 0),
            ("binary file", "tarvolin", [self.path("binary.xspf")], {},
             [r"parsed with errors!\n"], ["Playing"], 0),
            ("utf-16", "tarvolin", [self.path("utf16.xspf"), "--pause", "0"], {},
             [r"Playing: \u00e9t\u00e9 \(00:00\)\n"], ["Error"], 0),
            ("utf-8 with bom", "tarvolin", [self.path("bom.xspf"), "--pause", "0"], {},
             [r"Playing: \u00e9t\u00e9 \(00:00\)\n"], ["Error"], 0),
            ("invalid utf-8 title", "tarvolin-std", [self.path("badutf8.xspf"), "--pause", "0"], {},
             [r"Playing ok\?\?\?end \n"], [], 0),
            ("terminal escapes", "tarvolin", [self.path("escape.xspf"), "--pause", "0"], {},
             [r"Playing: Red\?\[31m\?\]0;owned\?\?2J \(00:00\)\n"], ["\x1b", "\x07"], 0),
            ("1 MB title", "tarvolin-rt", [self.path("huge.xspf"), "--pause", "0"], {},
             [r"Playing x{4096}\u2026 \n"], [], 0),
            ("deep nesting", "tarvolin", [self.path("deep.xspf"), "--pause", "0"], {},
             [r"Playing: a\.wav \(00:00\)\n"], [], 0),
            ("100 000 empty locations", "tarvolin", [self.path("many.xspf"), "--pause", "0"], {},
             [r"(Error during play: track \d+: the track has no location\n" + waiting(0) +
              " {34}\r){100000}Finished\.\n$"], [], 0),
            ("entities and cdata", "tarvolin", [self.path("entities.xspf"), "--pause", "0"], {},
             [r"Playing: a & b \u00e9 <c> - <raw> & more \(00:00\)\n"], [], 0),
            ("prefixed track", "tarvolin", [self.path("prefixed.xspf")], {},
             [r"-> Done\.\nFinished\.\n$"], ["Playing"], 0),
            ("schemes, ports, not media", "tarvolin", [self.path("schemes.xspf"), "--pause", "0"], {},
             [r'Error during play: track 1 \(shm://\): a playlist may not use the scheme "shm:"\n',
              MRL_ERROR % re.escape("http://127.0.0.1:%d/closed.mp3" % self.closed_port),
              # libVLC may also take a text file for some stream and end it,
              # having played nothing.
              r"Playing: notmedia\.wav \(00:00\)\n(%s|%s) {28}\r" % (
                  MRL_ERROR % re.escape("file://%s/notmedia.wav" % d),
                  r"Error during play: it ended with nothing played: [^\n]*\n"),
              MRL_ERROR % re.escape("file://%s/zero.wav" % d),
              r"Playing: a\.wav \(00:00\)\n {28}\r" + waiting(0) + r" {34}\rFinished\.\n$"],
             [], 0),
            ("stalled server", "tarvolin-bare", [self.path("stalled.xspf")], {},
             [r"Error during play: the track did not start within 30 s\n"
              r"Waiting for 4 seconds\.\.\.\nPlaying a\.wav \nWaiting for 4 seconds\.\.\.\nFinished\n$"],
             [], 0),
            ("an MP4 cut before its index", "tarvolin", [self.path("cut.xspf"), "--pause", "0"], {},
             [r"Error during play: [^\n]*cut\.m4a: Invalid data found when processing input\n"],
             ["Unknown error"], 0),
            ("file gone before it plays", "tarvolin", [self.path("vanishing.xspf"), "--pause", "0"],
             {"when": vanish},
             [MRL_ERROR % re.escape("file://%s/victim.wav" % d), r"Finished\.\n$"], [], 0),
        ]
        for value, shown in (("-3", "-3"), ("0", "0"), ("2147483647", "2147483647"),
                             ("99999999999", "2147483647"), ("7s", "7"), ("x", "4"),
                             ("", "4")):
            stop = {} if shown in ("-3", "0") else {"until": "seconds...\r"}
            table.append(("--pause %r" % value, "tarvolin",
                          [self.path("pause.xspf"), "--pause", value], stop,
                          [waiting(shown)], [], 0 if not stop else None))
        return table

    def run_row(self, row):
        name, player, arguments, options, _, _, _ = row
        options = dict(options)
        if options.pop("as_nobody", False) and os.geteuid() == 0:
            # root reads any file: make the player someone else.
            os.chmod(self.dir, 0o755)
            options["prefix"] = ["setpriv", "--reuid=nobody", "--regid=nogroup",
                                 "--clear-groups", "--"]
            # It cannot write the sanitizers' report files: let a report go
            # to standard error, where it is judged as the files are.
            for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
                if name in os.environ:
                    options[name] = ":".join(
                        part for part in os.environ[name].split(":")
                        if not part.startswith("log_path="))
        return run_watched(player, arguments, timeout=90, **options)

    def test_bad_inputs(self):
        self.closed_port = closed_port()
        self.garbage = StalledServer(reply=b"\x00\xffgarbage\r\n\r\n")
        self.stalled = StalledServer()
        try:
            table = self.rows()
            with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
                results = list(pool.map(self.run_row, table))
        finally:
            self.garbage.close()
            self.stalled.close()
        for row, result in zip(table, results):
            name, _, _, _, patterns, absent, status = row
            with self.subTest(row=name):
                self.assertFalse(result.hung, "hung; output so far: %r" % result.out[-300:])
                self.assertEqual(result.status, status, result.err[-2000:])
                shown = re.sub(r"Time left: -?\d+:-?\d+\r", "", result.out)
                for pattern in patterns:
                    self.assertRegex(shown, pattern)
                for text in absent:
                    self.assertNotIn(text, result.out)
                self.assertNotIn("runtime error", result.err)
                self.assertNotIn("Sanitizer", counted(result.err))
        # The walk keeps nothing of a track it has played: 100 times the
        # tracks cost the player no more than they cost the document alone,
        # loaded the same way in the same build.
        # AddressSanitizer's quarantine would hold every freed block.
        unheld = os.environ.get("ASAN_OPTIONS", "") + \
            ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"

        def growth(program, arguments, until=None):
            peaks = [run_watched(program, [self.path(name)] + arguments, until=until,
                                 ASAN_OPTIONS=unheld).peak_kib
                     for name in ("few.xspf", "many.xspf")]
            return peaks[1] - peaks[0]

        if os.environ.get("TARVOLIN_SANITIZED") == "thread":
            return  # ThreadSanitizer's allocator keeps freed blocks of its own
        player = growth("tarvolin", ["--pause", "0"])
        document = growth("document_only", [], until="Loaded")
        self.assertGreater(document, 0)
        self.assertLess(player, document * 1.1 + 2048, (player, document))

