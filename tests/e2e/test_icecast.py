"""A station on Debian's own Icecast server, as listeners meet it: its
lists, its titles, a source that drops and a server that restarts. Run on
PulseAudio and on PipeWire alike."""

import concurrent.futures
import os
import signal
import subprocess
import time

from harness import (BIN, EVERY_SERVER, PipeSink, PlayerTest, PrivateBus, environment,
                     seconds_heard)
from icecast import Icecast

MP3_TONE, OGG_TONE, BACK_TONE = 440, 660, 550
# Of eight seconds listened, this much heard: the sound began within five.
# A sanitizer build starts slower, beside twice as many cases: within seven.
HEARD = 1.0 if os.environ.get("TARVOLIN_SANITIZED") else 3.0


class Station(PlayerTest):
    SERVERS = EVERY_SERVER

    def setUp(self):
        super().setUp()
        self.icecast = Icecast(self.dir)
        self.addCleanup(self.icecast.close)

    def sink(self, name):
        sink = PipeSink(self.dir, "%s-%d" % (name, os.getpid()))
        self.addCleanup(sink.close)
        return sink

    def start(self, argument, sink, **env):
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), argument, "--pause", "0",
                                   "--no-config"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=environment(PULSE_SINK=sink.name, **env))
        self.addCleanup(lambda: player.poll() is not None or player.kill() or player.wait())
        return player

    def end(self, player, sink, tones):
        """Ends a live stream as a user does, and what was heard of each tone."""
        player.send_signal(signal.SIGTERM)
        out, err = player.communicate(timeout=10)
        time.sleep(0.5)  # the sink plays what it holds in real time
        self.assertEqual(player.returncode, -signal.SIGTERM, err[-2000:])
        return (out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                seconds_heard(sink.take(), tones))

    def test_each_form_of_a_mount_is_heard_within_5_s(self):
        self.icecast.source("/radio.mp3", MP3_TONE)
        # A chained Ogg stream names its song in its own tags.
        self.icecast.source("/radio.ogg", OGG_TONE, tags=(("artist", "Bea"), ("title", "Ogg Song")))
        cases = [(mount + form, tone) for mount, tone in (("/radio.mp3", MP3_TONE),
                                                           ("/radio.ogg", OGG_TONE))
                 for form in ("", ".m3u", ".xspf")]
        sinks = {path: self.sink("form%d" % i) for i, (path, _) in enumerate(cases)}

        def listen(case):
            path, tone = case
            player = self.start(self.icecast.url(path), sinks[path])
            time.sleep(8)
            return self.end(player, sinks[path], (tone,))

        with concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
            results = list(pool.map(listen, cases))
        for (path, tone), (out, err, heard) in zip(cases, results):
            with self.subTest(path):
                self.assertEqual(out.count("Playing: "), 1, out)
                self.assertNotIn("Error", out)
                self.assertGreater(heard[tone], HEARD, (heard, err[-1000:]))
                shown = "Now playing: Bea - Ogg Song\n" in out
                self.assertEqual(shown, tone == OGG_TONE, out)

    def test_a_title_change_reaches_the_terminal_and_the_desktop(self):
        self.icecast.source("/radio.mp3", MP3_TONE)
        bus = PrivateBus(self.dir)
        self.addCleanup(bus.close)
        sink = self.sink("titles")
        player = self.start(self.icecast.url("/radio.mp3.xspf"), sink,
                            DBUS_SESSION_BUS_ADDRESS=bus.address)

        def desktop_shows(wanted):
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline and player.poll() is None:
                got = bus.ctl("metadata", "--format",
                              "{{xesam:artist}}|{{xesam:title}}|{{xesam:album}}")
                if got.stdout.strip() == wanted:
                    return True
                time.sleep(0.2)
            return False

        time.sleep(2)
        self.icecast.set_title("/radio.mp3", "Ann - First Song")
        # Split at " - ", with the station's own name as the album.
        self.assertTrue(desktop_shows("Ann|First Song|Loopback Radio"))
        self.icecast.set_title("/radio.mp3", "\x1b[2JEvil\x07 - \x1b]0;pwned\x07Song")
        self.assertTrue(desktop_shows("?[2JEvil?|?]0;pwned?Song|Loopback Radio"))
        time.sleep(1)
        out, err, heard = self.end(player, sink, (MP3_TONE,))
        shown = [line.split("\r")[-1] for line in out.split("\n") if "Now playing: " in line]
        self.assertIn("Now playing: Ann - First Song", shown, out)
        self.assertEqual(shown[-1], "Now playing: ?[2JEvil? - ?]0;pwned?Song", out)
        self.assertNotIn("\x1b", out)
        self.assertGreater(heard[MP3_TONE], HEARD)

    def heard_again_after(self, outage):
        """The station played from a list, `outage` made 3 s in and the
        station back on the air after it: heard again, the list not moved on."""
        self.wav("after.wav", 0.3)
        playlist = self.playlist([{"location": self.icecast.url("/radio.mp3"),
                                   "title": "Station"},
                                  {"location": "after.wav", "title": "After"}])
        self.icecast.source("/radio.mp3", MP3_TONE)
        sink = self.sink("outage")
        player = self.start(playlist, sink)
        time.sleep(3)
        outage()
        self.icecast.source("/radio.mp3", BACK_TONE)
        time.sleep(8)
        out, err, heard = self.end(player, sink, (MP3_TONE, BACK_TONE))
        self.assertIn("The stream stopped: opening it again", err)
        self.assertNotIn("Playing: After", out)
        # Eight seconds since its return, heard soon after it.
        self.assertGreater(heard[BACK_TONE], HEARD, (heard, err[-1000:]))
        self.assertGreater(heard[MP3_TONE], 1.0, heard)

    def test_a_source_away_for_8_s_is_heard_again(self):
        def away():
            self.icecast.stop_source("/radio.mp3")
            time.sleep(8)
        self.heard_again_after(away)

    def test_the_server_killed_and_started_again(self):
        def restart():
            self.icecast.kill()
            time.sleep(3)
            self.icecast.start()
        self.heard_again_after(restart)
