"""Sound against picture, as a viewer sees and hears it: the players'
video window on a private X server and the sound from a sink paced by the
system clock, both recorded on the wall clock. A test video flashes and
beeps at the same moments; each case gives the offset of every pair."""

import os
import threading
import time

import sync
from harness import (BIN, EVERY_SERVER, PipeSink, PlayerTest, PrivateAudio, PrivateBus,
                     environment, run, write_playlist)

# Goal for the median offset of a case; libVLC's own output, measured the
# same way, stays within 14 ms of the picture.
GOAL = 0.020
# The method is broken when what it sees of a flash painted at a known
# moment is off by a quarter of the goal.
METHOD = GOAL / 4
# Sanitizers slow the players' own threads: the runs then show that every
# case plays and pairs up, but their times say nothing.
TIMED = not os.environ.get("TARVOLIN_SANITIZED")


class SoundAgainstPicture(PlayerTest):
    SERVERS = EVERY_SERVER
    # Timed on the screen: with other tests beside it, the recording of the
    # screen lags what is painted.
    ALONE = True
    # Long, and never timed by the plain build, which runs it alone: under
    # the sanitizers, where it runs beside the rest, its cost starts it
    # first once the kill sweeps are over.
    TIMEOUT = 300

    def setUp(self):
        super().setUp()
        self.screen = sync.Screen()

    def tearDown(self):
        self.screen.close()
        super().tearDown()

    def recorded(self, sink, play):
        """Runs `play` while the screen and the sink are recorded; gives the
        offsets of the pairs and the spread of the sink's clock."""
        self.screen.start()
        sink.take()
        play()
        time.sleep(0.3)
        frames = self.screen.stop()
        arrivals = list(sink.arrivals)
        samples = sink.take()
        clock = sync.sample_clock(arrivals, PipeSink.RATE)
        flashes = sync.flash_times(frames)
        beeps = sync.beep_times(samples, PipeSink.RATE, clock)
        return sync.offsets(flashes, beeps), sync.clock_spread(arrivals, clock), flashes

    def check_method(self, sink):
        """Flashes painted at known moments must be seen then, and the sink's
        blocks must keep to one clock; otherwise no offset means anything."""
        painter = sync.RootPainter(self.screen.display)
        painted = []

        def paint():
            for _ in range(3):
                time.sleep(0.2)
                before = time.time()
                painter.paint(True)
                painted.append((before, time.time()))
                time.sleep(0.2)
                painter.paint(False)

        try:
            _, spread, flashes = self.recorded(sink, paint)
        finally:
            painter.close()
        seen = [min(flashes, key=lambda f: abs(f - after), default=0) for _, after in painted]
        misses = [f - after for f, (before, after) in zip(seen, painted)
                  if not before - 0.001 <= f <= after + METHOD]
        if misses or spread > METHOD:
            self.fail("the measurement method is broken: painted flashes seen off by %s s, "
                      "the sink's blocks off their clock by %.4f s" % (misses, spread))

    def test_sound_keeps_to_the_picture(self):
        normal = sync.make_sync_video(self.path("normal.mkv"), 6)
        late = sync.make_sync_video(self.path("late.mkv"), 6, audio_start=0.3)
        hole = sync.make_sync_video(self.path("hole.mkv"), 8, hole=(3.5, 4.5))
        # Long enough for the fast clock to run 60 ms ahead; untimed, it
        # only has to play on it.
        drift_seconds = 30 if TIMED else 10
        long = sync.make_sync_video(self.path("long.mkv"), drift_seconds)
        twelve = sync.make_sync_video(self.path("twelve.mkv"), 12)
        # Each closed even when what follows it fails to start, so that no
        # server outlives the test.
        bus = PrivateBus(self.dir)
        self.addCleanup(bus.close)
        fast = PrivateAudio(self.dir, ["faketime", "-f", "+0 x1.002"])
        self.addCleanup(fast.close)
        sinks = {"card": PipeSink(self.dir, "av-%d" % os.getpid())}
        self.addCleanup(sinks["card"].close)
        sinks["fast"] = PipeSink(self.dir, "av-fast", server=fast.env)
        self.addCleanup(sinks["fast"].close)
        if TIMED:
            self.check_method(sinks["card"])
        cases = [
            # (what, sink, tracks, pairs at least, what the desktop asks and when)
            # A file off in either of the two is off in half the pairs: the
            # median shows it.
            ("a normal file, then sound starting 0.3 s after the picture", "card",
             [normal, late], 10, []),
            ("a hole of 1 s in the sound", "card", [hole], 6, []),  # no beep in the hole
            ("a sink whose clock runs fast, %d s" % drift_seconds, "fast", [long],
             drift_seconds - 1, []),
            # Flashes at 0 to 5 s, then from 10 s on; a slow sanitizer build
            # may pair one fewer.
            ("paused for 1 s, played on, then a seek of 5 s forward", "card", [twelve], 5,
             [(3.4, "pause"), (4.4, "play"), (6.0, "position", "5+")]),
        ]
        for what, which, tracks, pairs, asked in cases:
            with self.subTest(what):
                sink = sinks[which]
                playlist = write_playlist(self.path("av.xspf"), [{"location": t} for t in tracks])
                server = fast.env if which == "fast" else {}
                result = []

                def play():
                    timers = [threading.Timer(when, bus.ctl, args) for when, *args in asked]
                    for timer in timers:
                        timer.start()
                    result.append(run("tarvolin", [playlist, "--pause", "0"], timeout=90,
                                      PULSE_SINK=sink.name, DISPLAY=self.screen.display,
                                      DBUS_SESSION_BUS_ADDRESS=bus.address, **server))
                    for timer in timers:
                        timer.join()

                offsets, _, _ = self.recorded(sink, play)
                self.assertEqual(result[0].status, 0, result[0].err[-2000:])
                self.assertNotIn("Error", result[0].out)
                self.assertGreaterEqual(len(offsets), pairs, offsets)
                if TIMED:
                    self.assertLess(abs(sync.median(offsets)), GOAL,
                                    "%s: offsets %s" % (what, [round(o * 1000, 1) for o in offsets]))
