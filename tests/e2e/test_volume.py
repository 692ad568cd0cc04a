"""The volume is the server's: a stream starts at what the server restores
for it (module-stream-restore on PulseAudio, WirePlumber on PipeWire), a
change made outside is followed, and the keys step from what is heard.
Each case runs on a server of its own, which keeps what the runs before
left, as a desktop's does."""

import json
import os
import subprocess
import time

from harness import BIN, EVERY_SERVER, PlayerTest, PrivateAudio, PrivateBus, Terminal


class ServerVolume(PlayerTest):
    SERVERS = EVERY_SERVER

    def setUp(self):
        super().setUp()
        self.audio = PrivateAudio(self.dir, restore=True)
        self.addCleanup(self.audio.close)
        self.bus = PrivateBus(self.dir)
        self.addCleanup(self.bus.close)
        self.env = dict(os.environ, TERM="xterm", DBUS_SESSION_BUS_ADDRESS=self.bus.address,
                        **self.audio.env)
        self.env.pop("DISPLAY", None)
        self.env.pop("PULSE_SINK", None)
        self.list = self.playlist([{"location": self.wav("long.wav", 60.0), "title": "Long"}])

    def pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), env=dict(os.environ, **self.audio.env),
                              capture_output=True, text=True, check=True).stdout

    def stream(self, volume=None, muted=None, seconds=10):
        """The player's stream as the server has it, (index, percent, muted),
        once it is there and, when asked, at that volume and mute."""
        deadline = time.monotonic() + seconds
        seen = None
        while time.monotonic() < deadline:
            for s in json.loads(self.pactl("-f", "json", "list", "sink-inputs") or "[]"):
                if s["properties"].get("application.name") == "tarvolin":
                    percent = max(int(c["value_percent"].rstrip("%"))
                                  for c in s["volume"].values())
                    seen = (s["index"], percent, s["mute"])
                    if volume in (None, percent) and muted in (None, s["mute"]):
                        return seen
            time.sleep(0.05)
        raise AssertionError("the stream is not at %s %% muted %s: %r" % (volume, muted, seen))

    def player(self):
        shell = Terminal([os.path.join(BIN, "tarvolin"), self.list, "--pause", "0",
                          "--no-config"], self.env)
        self.addCleanup(shell.close)
        shell.wait_for("Time left:")
        return shell

    def desktop_volume(self, expected):
        deadline = time.monotonic() + 5
        while True:
            got = self.bus.ctl("volume").stdout.strip()
            if got and abs(float(got) - expected) < 0.005 or time.monotonic() > deadline:
                return float(got) if got else None
            time.sleep(0.05)

    def quit(self, shell):
        shell.type(b"q")
        status, _ = shell.finish(15)
        self.assertEqual(status, 0)

    def test_the_next_run_plays_at_what_the_last_one_left(self):
        # A change made in the sound settings is shown and told the desktop.
        first = self.player()
        index, percent, _ = self.stream()
        self.assertEqual(percent, 100)
        self.pactl("set-sink-input-volume", str(index), "30%")
        first.wait_for(" vol 30%", seconds=5)
        self.assertAlmostEqual(self.desktop_volume(0.30), 0.30, places=2)
        self.quit(first)

        # The next run starts there, says so, and a step down is quieter.
        second = self.player()
        index, _, _ = self.stream(volume=30)
        second.wait_for(" vol 30%", seconds=5)
        self.assertAlmostEqual(self.desktop_volume(0.30), 0.30, places=2)
        time.sleep(1.0)
        self.assertEqual(self.stream()[1], 30)  # never set back to 100
        second.type(b"9")
        second.wait_for(" vol 25%")
        self.stream(volume=25)
        self.pactl("set-sink-input-mute", str(index), "1")
        second.wait_for(" muted", seconds=5)
        self.quit(second)

        # Quit while muted: the next run is muted, and says so; `m` unmutes
        # at the level that was kept.
        third = self.player()
        self.stream(volume=25, muted=True)
        third.wait_for(" muted", seconds=5)
        third.type(b"m")
        third.wait_for(" vol 25%")
        self.stream(volume=25, muted=False)
        self.quit(third)
