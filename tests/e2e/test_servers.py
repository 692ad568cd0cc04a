"""What is heard where the sound server is not a quiet, steady one: the
pause between tracks, a server that restarts or freezes, a track followed
by one that fails, tracks of another format. Run on PulseAudio and on
PipeWire alike (TARVOLIN_SERVER)."""

import itertools
import os
import signal
import subprocess
import threading
import time

from harness import (BIN, EVERY_SERVER, PipeSink, PlayerTest, PrivateAudio, environment, loud_span,
                     run, run_watched, seconds_heard, write_wav)


# The goal is 25 ms, which the benchmark's figure 7 measures on a quiet
# machine; beside the other tests PipeWire was 34 ms off once. Before, the
# pause ran on until the server answered the drain: 41 to 164 ms more.
SANITIZED = bool(os.environ.get("TARVOLIN_SANITIZED"))
PAUSE_TOLERANCE = 0.1 if SANITIZED else 0.04


class Recorded(PlayerTest):
    """A recording sink on the shared server, or with `private` on a server
    of the test's own."""

    SERVERS = EVERY_SERVER

    private = False

    def setUp(self):
        super().setUp()
        self.audio = PrivateAudio(self.dir) if self.private else None
        if self.audio:
            self.addCleanup(self.audio.close)  # also when the sink fails
        self.server = self.audio.env if self.audio else {}
        self.sink = PipeSink(self.dir, "%s-%d" % (type(self).__name__.lower(), os.getpid()),
                             self.server)
        self.addCleanup(self.sink.close)

    def heard(self, player, playlist, *args, errors=0):
        self.sink.take()
        result = run(player, [playlist] + list(args), PULSE_SINK=self.sink.name, **self.server)
        time.sleep(0.5)  # the sink plays what it holds in real time
        self.assertEqual(result.status, 0, result.err[-2000:])
        self.assertEqual(result.out.count("Error"), errors, result.out)
        return self.sink.take()


class Pause(Recorded):
    # PipeWire drives all the sinks of a server in one graph, in the cycle
    # its shortest stream asks for: other tests' players, changing theirs,
    # would move where this one places a track's first and last samples.
    private = True

    def test_the_pause_is_heard_as_asked(self):
        # A track long enough for PipeWire's long cycle, then short ones.
        lengths = {440: 3.0, 660: 0.5, 880: 0.5}
        tones = [self.wav("t%d.wav" % f, seconds, f) for f, seconds in lengths.items()]
        playlist = self.playlist([{"location": f} for f in tones])
        for player in ("tarvolin", "tarvolin-rt"):
            for pause in (1, 2):
                with self.subTest(player=player, pause=pause):
                    samples = self.heard(player, playlist, "--pause", str(pause))
                    first, last, gaps = loud_span(samples)
                    # The silence between one track's last sample heard and
                    # the next one's first.
                    self.assertEqual(len(gaps), 2, gaps)
                    for _, length in gaps:
                        self.assertLess(abs(length - pause), PAUSE_TOLERANCE, gaps)
                    heard = seconds_heard(samples, (440, 660, 880))
                    for f in heard:
                        self.assertLess(abs(heard[f] - lengths[f]), 0.03, heard)


class TrackEnds(Recorded):
    def test_a_track_is_heard_to_its_end_whatever_follows(self):
        self.wav("before.wav", 2.0, 440)
        self.wav("after.wav", 0.5, 660)
        os.mkdir(self.path("folder"))
        for follows in ("missing.wav", "folder", None):
            for player, pause in (("tarvolin", "0"), ("tarvolin-std", "-1"), ("tarvolin", "1")):
                with self.subTest(follows=follows, player=player, pause=pause):
                    tracks = [{"location": "before.wav"}]
                    if follows:
                        tracks += [{"location": follows}, {"location": "after.wav"}]
                    playlist = self.playlist(tracks)
                    heard = seconds_heard(self.heard(player, playlist, "--pause", pause,
                                                     errors=1 if follows else 0),
                                          (440, 660))
                    self.assertLess(abs(heard[440] - 2.0), 0.03, heard)
                    self.assertLess(abs(heard[660] - (0.5 if follows else 0)), 0.03, heard)


class Formats(Recorded):
    def test_tracks_of_another_rate_or_channel_count_follow_with_no_gap(self):
        files = []
        for f, rate, channels in ((440, 44100, 1), (550, 48000, 2), (660, 22050, 1),
                                  (770, 44100, 2)):
            files.append(self.path("t%d.wav" % f))
            write_wav(files[-1], 0.5, f, rate, channels)
        playlist = self.playlist([{"location": f} for f in files])
        for player, pause in (("tarvolin", "0"), ("tarvolin-std", "-1")):
            with self.subTest(player=player):
                samples = self.heard(player, playlist, "--pause", pause)
                heard = seconds_heard(samples, (440, 550, 660, 770))
                for f in heard:
                    self.assertLess(abs(heard[f] - 0.5), 0.03, heard)
                first, last, gaps = loud_span(samples)
                # Under a sanitizer libVLC may take longer to start a track
                # than the queue lasts: there it is each track heard whole.
                if not SANITIZED:
                    self.assertEqual(gaps, [])
                    self.assertLess(last - first - 2.0, 0.02, (first, last))


    def test_ogg_is_heard_to_its_last_sample(self):
        vorbis = self.path("tone.ogg")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=f=440:d=0.5", "-c:a", "libvorbis", vorbis], check=True)
        self.wav("after.wav", 0.5, 660)
        playlist = self.playlist([{"location": vorbis}, {"location": "after.wav"}])
        heard = seconds_heard(self.heard("tarvolin", playlist, "--pause", "0"), (440, 660))
        self.assertLess(abs(heard[440] - 0.5), 0.03, heard)


class Troubled(PlayerTest):
    """A server of the test's own, recorded at its default sink, which
    restarts or freezes while a track plays."""

    SERVERS = EVERY_SERVER

    def setUp(self):
        super().setUp()
        self.audio = PrivateAudio(self.dir, record=True)
        self.wav("long.wav", 5.0, 440)
        self.wav("next.wav", 1.0, 660)
        self.wav("last.wav", 1.0, 880)
        self.list = self.playlist([{"location": "long.wav", "title": "Long"},
                                   {"location": "next.wav"}, {"location": "last.wav"}])

    def tearDown(self):
        self.audio.close()
        super().tearDown()

    def play(self, trouble, player="tarvolin", pause="0", at=1.5, twice={440: 0.4}):
        """Plays the list, with `trouble` run `at` seconds into the first
        track; of a tone in `twice` so many seconds may be heard twice."""
        self.audio.take()
        timer = threading.Timer(at, trouble)
        result = run_watched(player, [self.list, "--pause", pause], timeout=60,
                             when=("Long", timer.start), **self.audio.env)
        timer.join()
        self.audio.settle()
        self.assertFalse(result.hung, result.out)
        self.assertEqual(result.status, 0, result.err[-2000:])
        self.assertNotIn("Error", result.out)
        heard = seconds_heard(self.audio.take(), (440, 660, 880))
        # Nothing lost, and what is heard twice is a moment's worth.
        for tone, length in ((440, 5.0), (660, 1.0), (880, 1.0)):
            self.assertGreater(heard[tone], length - 0.03, heard)
            self.assertLess(heard[tone], length + twice.get(tone, 0.03), heard)
        return result


class Restart(Troubled):
    def test_the_list_plays_on_after_the_server_restarts(self):
        for player, pause in (("tarvolin", "0"), ("tarvolin-rt", "1")):
            with self.subTest(player=player, pause=pause):
                self.play(lambda: self.audio.restart(after=1.0), player, pause)


class Freeze(Troubled):
    def freeze(self, seconds):
        pid = self.audio.pid
        os.kill(pid, signal.SIGSTOP)
        time.sleep(seconds)
        os.kill(pid, signal.SIGCONT)

    def test_a_short_freeze_loses_nothing(self):
        for player, pause in (("tarvolin", "0"), ("tarvolin-rt", "1")):
            with self.subTest(player=player, pause=pause):
                self.play(lambda: self.freeze(1.0), player, pause)

    def test_a_freeze_at_a_tracks_end_loses_nothing(self):
        # Longer than a track may stand at its end, shorter than the limit:
        # in the drain before the pause; at the next track's first block,
        # whose clock libVLC started before the freeze; early in that track,
        # which goes on from what its bytes say was written.
        for pause, at in (("1", 4.9), ("0", 4.8), ("0", 5.1)):
            with self.subTest(pause=pause, at=at):
                self.play(lambda: self.freeze(2.5), "tarvolin", pause, at,
                          twice={440: 0.4, 660: 0.1})


class PlayerStops(Recorded):
    """The player stopped (SIGSTOP, a machine that sleeps, a debugger) for
    longer than the server keeps its stream, then continued. The suite
    stops it for 5 and 20 s; TARVOLIN_STOPS="120 600" runs longer stops
    by hand."""

    STOPS = tuple(float(s) for s in os.environ.get("TARVOLIN_STOPS", "5 20").split())
    # A server of its own: pipewire-pulse once crashed on the stream of a
    # client stopped for long, and took the other tests' sinks with it.
    private = True

    def test_the_track_goes_on_after_a_stop_of_any_length(self):
        self.wav("long.wav", 6.0, 440)
        self.wav("next.wav", 1.0, 660)
        playlist = self.playlist([{"location": "long.wav"}, {"location": "next.wav"}])
        for seconds in self.STOPS:
            with self.subTest(stop=seconds):
                self.sink.take()
                # A session of its own: stopped in the suite's process
                # group, it got SIGHUP when another process of the run
                # ended and left that group orphaned.
                player = subprocess.Popen(
                    [os.path.join(BIN, "tarvolin"), playlist, "--pause", "0"],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    env=environment(PULSE_SINK=self.sink.name, **self.server), cwd=self.dir,
                    start_new_session=True)
                time.sleep(2.0)
                player.send_signal(signal.SIGSTOP)
                time.sleep(seconds)
                player.send_signal(signal.SIGCONT)
                out, err = player.communicate(timeout=60)
                time.sleep(0.5)
                self.assertEqual(player.returncode, 0, err[-2000:])
                self.assertNotIn(b"Error", out)
                # libVLC's clock jumped with the stop: its note that it
                # buffers more is no error, and is not shown.
                self.assertNotIn(b"too late", err)
                heard = seconds_heard(self.sink.take(), (440, 660))
                # Nothing lost, and at most a moment heard twice.
                self.assertGreaterEqual(heard[440], 6.0 - 0.03, heard)
                self.assertLess(heard[440], 6.0 + 0.35, heard)
                self.assertAlmostEqual(heard[660], 1.0, delta=0.03)


class KillSweep(PlayerTest):
    """One kill of the server, back about a second later, at moments 0.1 s
    apart across two track boundaries: during a track, its drain, the
    hand-over to the next one, its start and the pause; and in the list's
    last drain. A kill just before a track's end can leave libVLC without
    an end for it: the track that stands at its end is over 2 s later,
    with nothing lost. A server away for longer, still within the limit,
    holds the tracks' time meanwhile: none of them is taken for over."""

    SERVERS = EVERY_SERVER
    TIMEOUT = 900  # some fifteen kills of the server, each a run of the list
    SHARED = False

    TONES = (440, 523, 659)
    MOMENTS = (0.8, 0.9, 1.0, 1.1, 1.2, 1.8, 1.9, 2.0, 2.1, 2.2, 2.9)

    def sweep(self, pauses, moments=MOMENTS, away=1.0):
        audio = PrivateAudio(self.dir, record=True)
        self.addCleanup(audio.close)
        playlist = self.playlist([{"location": self.wav("t%d.wav" % f, 1.0, f)}
                                  for f in self.TONES])
        for pause, moment in itertools.product(pauses, moments):
            with self.subTest(pause=pause, moment=moment, away=away):
                audio.take()
                timer = threading.Timer(moment, lambda: audio.restart(after=away))
                result = run_watched("tarvolin", [playlist, "--pause", pause], timeout=60,
                                     when=("Playing", timer.start), **audio.env)
                timer.join()
                audio.settle()
                self.assertEqual(result.status, 0, result.err[-2000:])
                self.assertNotIn("Error", result.out)
                heard = seconds_heard(audio.take(), self.TONES)
                for tone in self.TONES:
                    self.assertGreater(heard[tone], 1.0 - 0.03, heard)
                    self.assertLess(heard[tone], 1.0 + (0.5 if SANITIZED else 0.35), heard)

    def test_without_a_pause(self):
        self.sweep(["0"])

    def test_with_no_pause_asked(self):
        self.sweep(["-1"])

    # With a pause, each run is the longest: the sweep is cut in two at the
    # boundary between the tracks, so that the halves run side by side.
    FIRST_BOUNDARY = tuple(m for m in MOMENTS if m < 1.5)

    def test_with_a_pause_around_the_first_track_end(self):
        # Also in the drain's last moments, where what the sink still held
        # was once taken for heard.
        self.sweep(["1"], moments=self.FIRST_BOUNDARY + (0.97,))

    def test_with_a_pause_around_the_second_track_end(self):
        self.sweep(["1"], moments=tuple(m for m in self.MOMENTS if m not in self.FIRST_BOUNDARY))

    def test_away_longer(self):
        self.sweep(["0", "1"], moments=(0.5, 1.9, 2.9), away=2.5)
