"""The benchmark table: each figure the median of several runs, with min
and max, and its ratio to a baseline measured in the same run, and the goal
where there is one. A run that does not finish, fails, or prints what it
should not, stops the benchmark.

    bench.py BUILD WORK RUNS PEER_AUDIO [AS_USER...]

PEER_AUDIO is the audio folder of the user that runs figure 5, AS_USER the
command that makes the players that user (empty when we are not root)."""

import os
import statistics
import sys

import glob
import subprocess
import time

import harness
from harness import PipeSink, run_watched, write_playlist, write_wav
from table import print_table
from threads import threads_cpu

build, work, runs, peer_audio = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
audio = os.environ["XDG_RUNTIME_DIR"]
as_user = sys.argv[5:]
harness.BIN = build


def fail(message):
    sys.exit("bench: " + message)


def check(result, what, playing, until=None):
    if result.hung:
        fail("%s did not finish; it printed %r" % (what, result.out[-500:]))
    if until is None and result.status != 0:
        fail("%s ended with status %s: %r" % (what, result.status, result.err[-500:]))
    if until is not None and result.until_seconds is None:
        fail("%s never printed %r: %r" % (what, until, result.out[-500:]))
    if result.out.count("Playing") < playing or "Error" in result.out:
        fail("%s printed %r" % (what, result.out[-500:]))


def first_line(player, args, until="Playing"):
    """Seconds from start to the first `until` line, and peak memory."""
    result = run_watched(player, args, until=until, timeout=120)
    check(result, player, 1 if until == "Playing" else 0, until)
    return result.until_seconds, result.peak_kib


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


def note(*cells):
    """Keeps a row for the table and shows it at once: a run takes minutes."""
    rows.append(cells)
    print("  ".join(cell for cell in cells if cell), flush=True)


def show(value, unit):
    if unit == "rate":
        return "%d/s" % value
    return "%.1f ms" % (value * 1000) if unit == "s" else "%d KiB" % value


def row(name, values, baseline=None, unit="s", goal=None):
    """One figure; `goal` is the largest ratio (or, without a baseline, the
    largest value) that meets it."""
    median, low, high = statistics.median(values), min(values), max(values)
    ratio = None if baseline is None else median / baseline
    verdict = ""
    if goal is not None:
        verdict = "%s %s" % ("met" if (ratio if baseline else median) <= goal else "MISSED",
                             "<= %.2f" % goal if baseline else "<= " + show(goal, unit))
    note(name, show(median, unit), show(low, unit), show(high, unit),
         "" if ratio is None else "%.2f" % ratio, verdict)
    return median


def finished(player, args, playing, timeout=120, **options):
    """A run to the player's own end, checked; at least `playing` tracks."""
    result = run_watched(player, args, timeout=timeout, **options)
    check(result, player, playing)
    return result


def per_track(player, args):
    return (finished(player, args, 200, timeout=600).seconds - 200 * 0.05) / 200


def alternate(*runs_of, rounds=runs):
    """Runs each given run once a round, so that a machine that slows down
    or speeds up over the benchmark weighs on all of them alike."""
    results = [[] for _ in runs_of]
    for _ in range(rounds):
        for into, one_run in zip(results, runs_of):
            into.append(one_run())
    return results


# 1: start-up to the first track, against libVLC alone.
base, one, mid, big = alternate(lambda: first_line("minimal_player", [short_uri]),
                                lambda: first_line("tarvolin", [lists[1], "--pause", "0"]),
                                lambda: first_line("tarvolin", [lists[1000], "--pause", "0"]),
                                lambda: first_line("tarvolin", [lists[100000], "--pause", "0"]))
base1 = row("1. minimal: start to playing", [s for s, _ in base])
fig1 = row("1. tarvolin, 1 track: start to Playing", [s for s, _ in one], base1, goal=1.10)

# 2: the same with 100 000 tracks, and what the document costs.
row("2. tarvolin, 1 000 tracks: start to Playing", [s for s, _ in mid], fig1)
row("2. tarvolin, 100 000 tracks: start to Playing", [s for s, _ in big], fig1)
row("2. 100 000 tracks: later than 1 track by", [s - fig1 for s, _ in big], goal=0.100)
mem1 = row("2. tarvolin, 1 track: peak memory", [m for _, m in one], unit="KiB")
row("2. tarvolin, 1 000 tracks: peak memory", [m for _, m in mid], mem1, unit="KiB")
row("2. tarvolin, 100 000 tracks: peak memory", [m for _, m in big], mem1, unit="KiB")
list_kib = os.path.getsize(lists[100000]) / 1024
note("   the 100 000-track list file", show(list_kib, "KiB"), "", "", "", "")
row("2. 100 000 tracks: more memory than 1 track by", [m - mem1 for _, m in big],
    unit="KiB", goal=3 * list_kib)
doc1, doc = alternate(lambda: first_line("document_only", [lists[1]], until="Loaded")[1],
                      lambda: first_line("document_only", [lists[100000]], until="Loaded")[1])
row("   the document alone, loaded as tarvolin does", [m - statistics.median(doc1) for m in doc],
    unit="KiB")

# 3: the silence heard between tracks, from a recording of the sound, on
# five 0.5 s tones and on twenty 0.2 s tones; and what each track costs.
sink = PipeSink(work, "bench-gap")
tones = {}
for count, seconds in ((5, 0.5), (20, 0.2)):
    files = []
    for i in range(count):
        files.append(os.path.join(work, "tone%d-%d.wav" % (count, i)))
        write_wav(files[-1], seconds, 300.0 + 40 * i)
    tones[count] = files


def gaps_heard(play, count):
    """The silences between the first and the last sound of a run: one
    for each of the count - 1 changes of track, 0 where none is heard."""
    sink.take()
    play()
    time.sleep(0.4)
    samples = sink.take()
    loud = [i for i, x in enumerate(samples) if abs(x) > 1500]
    if not loud:
        fail("nothing was heard")
    # A silence is a stretch of more than 2 ms without a loud sample (a
    # tone of 300 Hz or more crosses zero far more often).
    found = [(b - a) / PipeSink.RATE for a, b in zip(loud, loud[1:]) if b - a > PipeSink.RATE // 500]
    found = sorted(found, reverse=True)[:count - 1]
    return found + [0.0] * (count - 1 - len(found))


def tarvolin_gaps(count, pause):
    playlist = write_playlist(os.path.join(work, "tones%d.xspf" % count),
                              [{"location": f} for f in tones[count]])
    return gaps_heard(lambda: finished("tarvolin", [playlist, "--pause", pause], count,
                                       PULSE_SINK=sink.name), count)


def paplay_gaps(count):
    env = dict(os.environ, PULSE_SINK=sink.name)
    return gaps_heard(lambda: [subprocess.run(["paplay", f], env=env, check=True)
                               for f in tones[count]], count)


def flat(runs_of):
    return [g for one in runs_of for g in one]


for count in (5, 20):
    zero, negative, paplay = alternate(lambda: tarvolin_gaps(count, "0"),
                                       lambda: tarvolin_gaps(count, "-1"),
                                       lambda: paplay_gaps(count))
    row("3. tarvolin --pause 0, %d tones: silence between tracks" % count, flat(zero), goal=0.025)
    row("3. tarvolin --pause -1, %d tones: silence between tracks" % count, flat(negative),
        goal=0.025)
    row("   paplay, one after another, %d tones" % count, flat(paplay))
sink.close()
base3, ours3 = alternate(lambda: per_track("minimal_player", [short_uri] * 200),
                         lambda: per_track("tarvolin", [lists[200], "--pause", "0"]))
base3 = row("3. minimal: 200 x 50 ms, per track", base3)
row("3. tarvolin: 200 x 50 ms, per track", ours3, base3)

# 4: CPU time of playing 10 s, the player's and the sound server's
# together (an output that wakes the server often costs there); the
# countdown the full player shows is a cost of its own, so libVLC with
# that countdown is measured too.
with open(os.path.join(audio, "pulse", "pid")) as pid_file:
    server_pid = int(pid_file.read().split()[0])


def server_cpu():
    """The sound server's CPU time so far, every thread (s)."""
    return threads_cpu(server_pid)


def figure_4(name, server_pids, **server):
    """4: the CPU of the player and the sound server together for 10 s of
    sound, against libVLC alone and libVLC with a countdown, whose CPU it
    gives."""
    def cpu(player, args):
        before = sum(threads_cpu(pid) for pid in server_pids)
        result = finished(player, args, 1, **server)
        return result.cpu + sum(threads_cpu(pid) for pid in server_pids) - before

    base, counting, ours = alternate(
        lambda: cpu("minimal_player", [long_uri]),
        lambda: cpu("minimal_player", ["--countdown", long_uri]),
        lambda: cpu("tarvolin", [long_list, "--pause", "0"]))
    base = row("%s minimal: CPU with the server's, 10 s of sound" % name, base)
    floor = row("%s minimal with a 10 Hz countdown: CPU with the server's" % name,
                counting, base)
    ours = row("%s tarvolin: CPU with the server's, 10 s of sound" % name, ours, base,
               goal=1.05)
    note("   tarvolin against minimal with the countdown", "", "", "",
         "%.2f" % (ours / floor), "")
    return floor, base, ours


# Figure 6 is measured against this floor.
floor4 = figure_4("4.", [server_pid])[0]


def pause_heard(server, name):
    """7: `--pause 1` between two 0.5 s tones, as heard on a recording sink
    of `server`: the silence from one's last sample to the next's first."""
    sink = PipeSink(work, "pause-%s-%d" % (name, os.getpid()), server)
    tones = [os.path.join(work, "pause%d.wav" % f) for f in (440, 660)]
    for f, path in zip((440, 660), tones):
        write_wav(path, 0.5, f)
    playlist = write_playlist(os.path.join(work, "pause.xspf"), [{"location": t} for t in tones])
    silences = []
    try:
        for _ in range(runs):
            sink.take()
            finished("tarvolin-rt", [playlist, "--pause", "1"], 2,
                     PULSE_SINK=sink.name, **server)
            time.sleep(0.5)
            _, _, gaps = harness.loud_span(sink.take())
            if len(gaps) != 1:
                fail("the pause on %s was heard as %r" % (name, gaps))
            silences.append(gaps[0][1])
    finally:
        sink.close()
    row("7. --pause 1 on %s, heard as" % name, silences)
    note("   off by at most", "", "", "",
         "%.1f ms" % (1000 * max(abs(x - 1) for x in silences)), "goal <= 25 ms")


pause_heard({}, "PulseAudio")

# 4 again on PipeWire: player, pipewire and pipewire-pulse together.
pipewire = os.path.join(work, "pipewire")
server_script = os.path.join(os.path.dirname(harness.__file__), "audio-server")
pipewire_env = dict(os.environ, TARVOLIN_SERVER="pipewire")
subprocess.run([server_script, "start", pipewire], env=pipewire_env, check=True)
try:
    pipewire_pids = []
    for name in ("pipewire", "pipewire-pulse"):
        with open(os.path.join(pipewire, name + ".pid")) as pid_file:
            pipewire_pids.append(int(pid_file.read()))
    on_pipewire = dict(XDG_RUNTIME_DIR=pipewire, HOME=pipewire)
    _, own_output, ours = figure_4("4p. on PipeWire,", pipewire_pids, **on_pipewire)

    def pw_play_cpu():
        before, started = sum(threads_cpu(pid) for pid in pipewire_pids), os.times()
        subprocess.run(["pw-play", long_], env=dict(os.environ, **on_pipewire), check=True)
        ended = os.times()
        return (ended.children_user + ended.children_system - started.children_user
                - started.children_system + sum(threads_cpu(pid) for pid in pipewire_pids)
                - before)

    pw_play = row("4p. on PipeWire, pw-play: CPU with the server's, 10 s of sound",
                  alternate(pw_play_cpu)[0])
    note("   tarvolin against pw-play", "", "", "", "%.2f" % (ours / pw_play),
         "%s <= 1.30" % ("met" if ours / pw_play <= 1.3 else "MISSED"))
    note("   tarvolin against minimal, libVLC's own output", "", "", "",
         "%.2f" % (ours / own_output),
         "%s <= 0.80" % ("met" if ours / own_output <= 0.8 else "MISSED"))
    pause_heard(on_pipewire, "PipeWire")
finally:
    subprocess.run([server_script, "stop", pipewire], env=pipewire_env)

# 5: the whole process against VLC's own console player, as a user with a
# PulseAudio of its own, since VLC will not run as root.
peer = dict(prefix=as_user, XDG_RUNTIME_DIR=peer_audio, HOME=peer_audio)
cvlc = "/usr/bin/cvlc"
# One verbose run first: -q says nothing, so this is where we see that VLC
# really opened the track and played it to its end.
seen = finished(cvlc, ["-vv", "--play-and-exit", lists[1]], 0, **peer)
for sign in ("short.wav' successfully opened", "EOF reached", "end of playlist"):
    if sign not in seen.err:
        fail("cvlc did not play the track: no %r in %r" % (sign, seen.err[-2000:]))

# VLC's runs fall in two groups, about 150 ms and 18 MB or about 210 ms and
# 38 MB, as its own threads happen to get going before the short track
# ends: three times the runs, so that the median stands for both. libVLC
# alone shows what no player on it can go below.
vlc_runs, ours, floor = alternate(
    lambda: finished(cvlc, ["-q", "--play-and-exit", lists[1]], 0, **peer),
    lambda: finished("tarvolin", [lists[1], "--pause", "0"], 1, **peer),
    lambda: finished("minimal_player", [short_uri], 1, **peer),
    rounds=3 * runs)
vlc_wall = row("5. cvlc -q --play-and-exit, 1 x 50 ms: wall", [r.seconds for r in vlc_runs])
row("5. tarvolin --pause 0, 1 x 50 ms: wall", [r.seconds for r in ours], vlc_wall, goal=0.8)
row("   minimal, the same track: wall", [r.seconds for r in floor], vlc_wall)
vlc_mem = row("5. cvlc: peak memory", [r.peak_kib for r in vlc_runs], unit="KiB")
row("5. tarvolin: peak memory", [r.peak_kib for r in ours], vlc_mem, unit="KiB", goal=0.5)
row("   minimal, the same track: peak memory", [r.peak_kib for r in floor], vlc_mem, unit="KiB")

# 6: a paused player, asked to pause through MPRIS: how often its threads
# wake, and its CPU with the server's, against the countdown's floor.
bus = harness.PrivateBus(work)


# 3c: what a change of track costs in CPU, the player's and the server's
# together: 200 tracks of 0.2 s against one track of the same 40 s of
# sound, for tarvolin and for libVLC alone.
change_wav, forty_wav = os.path.join(work, "change.wav"), os.path.join(work, "forty.wav")
write_wav(change_wav, 0.2)
write_wav(forty_wav, 40)
changes_list = write_playlist(os.path.join(work, "changes.xspf"),
                              [{"location": "change.wav"}] * 200)
forty_list = write_playlist(os.path.join(work, "forty.xspf"), [{"location": "forty.wav"}])


def cpu_with_server(player, args, playing):
    before = threads_cpu(server_pid)
    result = finished(player, args, playing, timeout=600)
    return result.cpu + threads_cpu(server_pid) - before


ours_changes, ours_whole, base_changes, base_whole = alternate(
    lambda: cpu_with_server("tarvolin", [changes_list, "--pause", "0"], 200),
    lambda: cpu_with_server("tarvolin", [forty_list, "--pause", "0"], 1),
    lambda: cpu_with_server("minimal_player", ["file://" + change_wav] * 200, 200),
    lambda: cpu_with_server("minimal_player", ["file://" + forty_wav], 1))
base_change = row("3c. minimal: CPU a track change, 200 x 0.2 s",
                  [(c - w) / 199 for c, w in zip(base_changes, base_whole)])
ours_change = row("3c. tarvolin: CPU a track change, 200 x 0.2 s",
                  [(c - w) / 199 for c, w in zip(ours_changes, ours_whole)], goal=0.005)
note("   tarvolin against minimal", "", "", "", "%.2f" % (ours_change / base_change), "")
row("   tarvolin: CPU of the same 40 s of sound in one track", ours_whole)

# 1s: from the start to the first sample heard on the sink, of one WAV,
# against paplay.
first_sink = PipeSink(work, "bench-first")
first_wav = os.path.join(work, "first.wav")
write_wav(first_wav, 0.5)
first_list = write_playlist(os.path.join(work, "first.xspf"), [{"location": "first.wav"}])


def first_heard(what):
    """When the first loud sample of a run that just ended was heard on the
    sink, on the wall clock."""
    time.sleep(0.3)
    arrivals = list(first_sink.arrivals)
    samples = first_sink.take()
    loud = next((i for i, x in enumerate(samples) if abs(x) > 1000), None)
    if loud is None:
        fail("%s: nothing was heard" % what)
    index, at = max((a for a in arrivals if a[0] <= loud), default=arrivals[0])
    return at + (loud - index) / PipeSink.RATE


def settle_first_sink(command, env):
    """A run of `command` itself, not timed: the sink starts a new stream
    sooner or later by what the last client left it (paplay after paplay
    10.8 ms, after tarvolin 47 ms), so each is timed after its own."""
    subprocess.run(command, env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.3)


def first_sound(command):
    env = dict(os.environ, PULSE_SINK=first_sink.name)
    settle_first_sink(command, env)
    first_sink.take()
    start = time.time()
    subprocess.run(command, env=env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return first_heard(command[0]) - start


def libvlc_steps():
    """libVLC alone, step by step to the first sample heard: the instance
    (with the process's own start), the parse, the play until libVLC says
    it plays, and from then to the first sample on the sink."""
    env = dict(os.environ, PULSE_SINK=first_sink.name)
    settle_first_sink([os.path.join(build, "minimal_player"), "file://" + first_wav], env)
    first_sink.take()
    start = time.time()
    done = subprocess.run([os.path.join(build, "minimal_player"), "--steps",
                           "file://" + first_wav], env=env, check=True, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL)
    heard = first_heard("minimal_player --steps")
    if not done.stderr.startswith("steps "):
        fail("minimal_player --steps printed no steps: %r" % done.stderr[-500:])
    made, parsed, playing = (float(x) for x in done.stderr.split()[1:4])
    return made - start, parsed - made, playing - parsed, heard - playing


paplay_first, ours_first, steps = alternate(
    lambda: first_sound(["paplay", first_wav]),
    lambda: first_sound([os.path.join(build, "tarvolin"), first_list, "--pause", "0"]),
    libvlc_steps)
first_sink.close()
paplay_first = row("1s. paplay: start to the first sample heard", paplay_first)
row("1s. tarvolin: start to the first sample heard", ours_first, paplay_first, goal=1.5)
for i, step in enumerate(("the process and the instance", "the parse",
                          "the play, until libVLC plays", "from then to the first sample")):
    row("   libVLC alone: %s" % step, [one[i] for one in steps])


def switches(pid):
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        with open(status) as f:
            total += sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
    return total


def until_status(wanted):
    deadline = time.monotonic() + 20
    while bus.ctl("status").stdout.strip() != wanted:
        if time.monotonic() > deadline:
            fail("tarvolin never showed %s on the bus" % wanted)
        time.sleep(0.05)


def paused(seconds=5):
    player = subprocess.Popen([os.path.join(build, "tarvolin"), long_list, "--pause", "0"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL,
                              env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus.address))
    until_status("Playing")
    bus.ctl("pause")
    until_status("Paused")
    time.sleep(0.5)
    woke, used = switches(player.pid), threads_cpu(player.pid) + server_cpu()
    time.sleep(seconds)
    woke = (switches(player.pid) - woke) / seconds
    used = (threads_cpu(player.pid) + server_cpu() - used) / seconds * 10
    bus.ctl("stop")
    if player.wait(timeout=20) != 0:
        fail("a paused tarvolin did not stop")
    return woke, used


paused_runs = alternate(paused)[0]
wakes = statistics.median(w for w, _ in paused_runs)
note("6. tarvolin paused: wake-ups a second, all threads", "%.1f" % wakes,
     "%.1f" % min(w for w, _ in paused_runs), "%.1f" % max(w for w, _ in paused_runs), "",
     "%s <= 10" % ("met" if wakes <= 10 else "MISSED"))
row("6. tarvolin paused: CPU with the server's, for 10 s", [u for _, u in paused_runs], floor4,
    goal=1.0)
bus.close()


# 8: a moved list found in a library of 10,000 files, against a list that
# needs no search: the index built cold (no index kept), and warm.
library = os.path.join(work, "library")
if not os.path.isdir(library):
    write_wav(os.path.join(work, "tagged.wav"), 0.05)
    tagged = os.path.join(work, "tagged.flac")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", os.path.join(work, "tagged.wav"),
                    "-metadata", "artist=Someone", "-metadata", "title=Thing", tagged], check=True)
    with open(tagged, "rb") as f:
        flac = f.read()
    for i in range(10000):
        folder = os.path.join(library, "a%02d" % (i // 1000), "b%02d" % (i // 50 % 20))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "t%05d.flac" % i), "wb") as f:
            f.write(flac)
moved = write_playlist(os.path.join(work, "moved.xspf"),
                       [{"location": "/elsewhere/a03/b07/t03150.flac"}])
cache = os.path.join(work, "cache")


def found_first(cold):
    if cold:
        subprocess.run(["rm", "-rf", cache], check=True)
    result = run_watched("tarvolin", [moved, "--pause", "0", "--no-config", "--library", library],
                         until="Playing", timeout=120, XDG_CACHE_HOME=cache)
    check(result, "tarvolin", 1, "Playing")
    return result.until_seconds


plain_first, cold_first, warm_first = alternate(
    lambda: first_line("tarvolin", [lists[1], "--pause", "0", "--no-config"]),
    lambda: found_first(True), lambda: found_first(False))
plain_first = [seconds for seconds, _ in plain_first]
floor8 = statistics.median(plain_first)
rates = [10000 / max(c - floor8, 1e-3) for c in cold_first]
rate = statistics.median(rates)
note("8. library of 10,000 files indexed cold: files a second", show(rate, "rate"),
     show(min(rates), "rate"), show(max(rates), "rate"), "",
     "%s >= 2000/s" % ("met" if rate >= 2000 else "MISSED"))
row("8. library, warm: more to the first Playing", [w - floor8 for w in warm_first], goal=0.05)

print_table(rows, runs)
