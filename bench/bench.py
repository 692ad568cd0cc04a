"""The benchmark table: each figure the median of several runs, with min
and max, and its ratio to a baseline measured in the same run. A run that
does not finish, or prints what it should not, stops the benchmark."""

import os
import statistics
import sys
import time

import harness
from harness import run_watched, write_playlist, write_wav

build, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
harness.BIN = build


def fail(message):
    sys.exit("bench: " + message)


def check(result, what, expected_playing):
    if result.hung:
        fail("%s did not finish" % what)
    if result.out.count("Playing") < expected_playing:
        fail("%s printed %r" % (what, result.out[-500:]))


def first_line(player, args):
    """Seconds from start to the first "Playing" line, and peak memory."""
    start = time.monotonic()
    result = run_watched(player, args, until="Playing", timeout=120)
    seconds = time.monotonic() - start
    check(result, player, 1)
    return seconds, result.peak_kib



def summary(values):
    return statistics.median(values), min(values), max(values)



short = os.path.join(work, "short.wav")
long_ = os.path.join(work, "long.wav")
write_wav(short, 0.05)
write_wav(long_, 10)
lists = {}
for count in (1, 200, 1000, 100000):
    lists[count] = write_playlist(os.path.join(work, "list%d.xspf" % count),
                                  [{"location": "short.wav"}] * count)
long_list = write_playlist(os.path.join(work, "long.xspf"), [{"location": "long.wav"}])
short_uri, long_uri = "file://" + short, "file://" + long_

rows = []


def row(name, values, baseline=None, unit="s"):
    median, low, high = summary(values)
    ratio = "" if baseline is None else "%.2f" % (median / baseline)
    rows.append((name, "%.3f %s" % (median, unit) if unit == "s" else "%d %s" % (median, unit),
                 ("%.3f" % low if unit == "s" else "%d" % low),
                 ("%.3f" % high if unit == "s" else "%d" % high), ratio))
    return median


# 1: start-up to the first track, against libVLC alone.
base = [first_line("minimal_player", [short_uri]) for _ in range(runs)]
one = [first_line("tarvolin", [lists[1], "--pause", "0"]) for _ in range(runs)]
base1 = row("1. minimal: start to playing", [s for s, _ in base])
fig1 = row("1. tarvolin, 1 track: start to Playing", [s for s, _ in one], base1)
# 2: the same with 100 000 tracks, against figure 1.
big = [first_line("tarvolin", [lists[100000], "--pause", "0"]) for _ in range(runs)]
row("2. tarvolin, 100 000 tracks: start to Playing", [s for s, _ in big], fig1)
mem1 = row("2. peak memory, 1 track", [m for _, m in one], unit="KiB")
row("2. peak memory, 100 000 tracks", [m for _, m in big], mem1, unit="KiB")
rows.append(("   (100 000-track list file)", "%d KiB" % (os.path.getsize(lists[100000]) // 1024), "", "", ""))


# 3: per-track cost over 200 tracks of 50 ms.
def per_track(player, args):
    result = run_watched(player, args, timeout=600)
    check(result, player, 200)
    return (result.seconds - 200 * 0.05) / 200


base3 = row("3. minimal: 200 x 50 ms, per track", [per_track("minimal_player", [short_uri] * 200) for _ in range(runs)])
row("3. tarvolin: 200 x 50 ms, per track", [per_track("tarvolin", [lists[200], "--pause", "0"]) for _ in range(runs)], base3)


# 4: CPU time of playing 10 s.
def cpu(player, args):
    result = run_watched(player, args, timeout=120)
    check(result, player, 1)
    return result.cpu


base4 = row("4. minimal: CPU for 10 s of sound", [cpu("minimal_player", [long_uri]) for _ in range(runs)])
row("4. tarvolin: CPU for 10 s of sound", [cpu("tarvolin", [long_list, "--pause", "0"]) for _ in range(runs)], base4)

width = max(len(r[0]) for r in rows)
print("%-*s  %12s  %10s  %10s  %s" % (width, "figure", "median", "min", "max", "ratio"))
for name, median, low, high, ratio in rows:
    print("%-*s  %12s  %10s  %10s  %s" % (width, name, median, low, high, ratio))
