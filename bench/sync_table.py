"""The table of sound against picture: for each case the median offset of
the pairs of each run, and the spread over all pairs (ms, positive: the
sound comes late), for tarvolin and for libVLC alone with its own output.

    sync_table.py BUILD WORK RUNS"""

import os
import statistics
import sys
import time

import harness
import sync
from harness import PipeSink, PrivateAudio, run_watched, write_playlist

build, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
harness.BIN = build

normal = sync.make_sync_video(os.path.join(work, "normal.mkv"), 6)
late = sync.make_sync_video(os.path.join(work, "late.mkv"), 6, audio_start=0.3)
hole = sync.make_sync_video(os.path.join(work, "hole.mkv"), 8, hole=(3.5, 4.5))
long_ = sync.make_sync_video(os.path.join(work, "long.mkv"), 60)
cases = [("a normal file", "card", [normal]),
         ("sound 0.3 s after the picture", "card", [late]),
         ("a hole of 1 s in the sound", "card", [hole]),
         ("two video tracks in a row", "card", [normal, normal]),
         ("a sink whose clock runs fast, 60 s", "fast", [long_])]

screen = sync.Screen()
fast = PrivateAudio(os.path.join(work, "fast"), ["faketime", "-f", "+0 x1.002"])
sinks = {"card": (PipeSink(work, "sync-table"), {}),
         "fast": (PipeSink(work, "sync-table-fast", server=fast.env), fast.env)}


def measured(player, tracks, which):
    sink, server = sinks[which]
    env = dict(PULSE_SINK=sink.name, DISPLAY=screen.display, **server)
    if player == "tarvolin":
        playlist = write_playlist(os.path.join(work, "sync.xspf"), [{"location": t} for t in tracks])
        args = [playlist, "--pause", "0"]
    else:
        args = ["file://" + t for t in tracks]
    screen.start()
    sink.take()
    result = run_watched(player, args, timeout=120, **env)
    time.sleep(0.3)
    frames = screen.stop()
    arrivals = list(sink.arrivals)
    samples = sink.take()
    if result.status != 0 or "Error" in result.out:
        sys.exit("%s failed: %r %r" % (player, result.out[-500:], result.err[-500:]))
    clock = sync.sample_clock(arrivals, PipeSink.RATE)
    rate = 1 / (clock(1) - clock(0))
    return sync.offsets(sync.flash_times(frames), sync.beep_times(samples, PipeSink.RATE, clock)), rate


print("%-36s %-14s %8s %8s %8s %6s" % ("case", "player", "median", "min", "max", "pairs"))
try:
    for what, which, tracks in cases:
        for player in ("tarvolin", "minimal_player"):
            medians, every, rates = [], [], []
            for _ in range(runs):
                offsets, rate = measured(player, tracks, which)
                medians.append(statistics.median(offsets))
                every += offsets
                rates.append(rate)
            print("%-36s %-14s %8.1f %8.1f %8.1f %6d" % (
                what, "libVLC alone" if player == "minimal_player" else player,
                statistics.median(medians) * 1000, min(every) * 1000, max(every) * 1000,
                len(every)), flush=True)
        if which == "fast":
            print("   the fast sink played %.1f samples a second of the wall clock's, against 44100"
                  % statistics.median(rates))
finally:
    for sink, _ in sinks.values():
        sink.close()
    fast.close()
    screen.close()
