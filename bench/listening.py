"""What an hour of music costs: tarvolin beside mpg123 and paplay, on
PulseAudio and on PipeWire, each with a null sink, which wakes only as
often as its streams ask, as a sound card does. Each figure the median of
RUNS rounds (min, max), the programs alternating within a round.

    listening.py BUILD WORK RUNS     (SPLIT=1: each run's player and server
                                     parts as well)

Wake-ups are the threads' voluntary context switches: each one a sleep
that ended."""

import json
import os
import socket
import statistics
import subprocess
import sys
import time

import harness
from harness import run_watched, write_wav
from table import print_table
from threads import threads_cpu, threads_woke

build, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
harness.BIN = build
server_script = os.path.join(os.path.dirname(harness.__file__), "audio-server")
SECONDS = 30
# What a track with no picture should never map.
PICTURE_LIBRARIES = ("libavcodec", "libavformat", "libswscale", "librsvg", "libx264", "libx265",
                     "libdav1d", "libvpx", "libtheora", "libcairo", "libpng", "libjpeg", "libX11")

rows = []


def note(*cells):
    rows.append(cells)
    print("  ".join(cell for cell in cells if cell), flush=True)


def row(name, values, unit, baseline=None, goal=None):
    """One figure; `goal`: the largest ratio, or without a baseline the
    largest value, that meets it."""
    median = statistics.median(values)
    shown = {"ms": lambda v: "%.0f ms" % (v * 1000), "/s": lambda v: "%.1f/s" % v,
             "KiB": lambda v: "%d KiB" % v}[unit]
    ratio = None if baseline is None else median / baseline
    verdict = ""
    if goal is not None:
        met = (ratio if baseline else median) <= goal
        verdict = "%s <= %s" % ("met" if met else "MISSED",
                                "%.2f" % goal if baseline else shown(goal))
    note(name, shown(median), shown(min(values)), shown(max(values)),
         "" if ratio is None else "%.2f" % ratio, verdict)
    return median


def server_cpu(pids):
    return sum(threads_cpu(pid) for pid in pids)


def server_woke(pids):
    return sum(threads_woke(pid) for pid in pids)


def media(name, seconds, codec=None):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        wav = path if codec is None else path + ".wav"
        write_wav(wav, seconds, 440)
        if codec:
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-c:a", codec,
                            "-b:a", "192k", path], check=True)
            os.unlink(wav)
    return path


mp3, wav = media("listen30.mp3", SECONDS, "libmp3lame"), media("listen30.wav", SECONDS)
short_mp3, short_wav = media("listen3.mp3", 3, "libmp3lame"), media("listen3.wav", 3)


def start_server(kind):
    folder = os.path.join(work, "audio-" + kind)
    env = dict(os.environ, TARVOLIN_SERVER=kind, SINK="null")
    subprocess.run([server_script, "start", folder], env=env, check=True)
    if kind == "pulseaudio":
        # As a desktop's default.pa does; WirePlumber does the same by itself.
        subprocess.run(["pactl", "load-module", "module-suspend-on-idle", "timeout=5"],
                       env=dict(os.environ, XDG_RUNTIME_DIR=folder, HOME=folder),
                       stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(folder, "pulse", "pid")) as f:
            pids = [int(f.read().split()[0])]
    else:
        pids = []
        for name in ("pipewire", "pipewire-pulse"):
            with open(os.path.join(folder, name + ".pid")) as f:
                pids.append(int(f.read()))
    return folder, env, pids


def played(pids, env, program, args):
    """One run to its end: CPU (s) and wake-ups a second, the program's and
    the server's together."""
    cpu, woke = server_cpu(pids), server_woke(pids)
    result = run_watched(program, args, timeout=SECONDS * 3, **env)
    if result.status != 0 or result.hung:
        sys.exit("bench: %s ended with %s: %r" % (program, result.status, result.err[-500:]))
    cpu, woke = server_cpu(pids) - cpu, server_woke(pids) - woke
    if os.environ.get("SPLIT"):
        print("   %s: player %.0f ms %.1f/s, server %.0f ms %.1f/s" % (
            os.path.basename(program), result.cpu * 1000, result.woke / result.seconds,
            cpu * 1000, woke / result.seconds))
    return result.cpu + cpu, (result.woke + woke) / result.seconds


def started(path, env, *options):
    """tarvolin playing `path` in the background."""
    return subprocess.Popen([os.path.join(build, "tarvolin"), path, "--pause", "0",
                             "--no-config"] + list(options), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=harness.environment(**env))


def paused_server(pids, env):
    """The server's wake-ups a second while a player stands paused: from
    1 s to 5 s, and from 6 s on, after the 5 s in which a desktop's server
    lets an idle sink sleep (module-suspend-on-idle, WirePlumber's)."""
    sock = os.path.join(work, "paused.sock")
    if os.path.exists(sock):
        os.unlink(sock)  # the last run's, killed
    player = started(mp3, env, "--ipc", sock)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(sock):
            if time.monotonic() > deadline:
                sys.exit("bench: tarvolin made no control socket")
            time.sleep(0.05)
        client = socket.socket(socket.AF_UNIX)
        client.connect(sock)
        time.sleep(1.0)
        client.sendall(b'{"command": ["pause"]}\n')
        reply = json.loads(client.makefile().readline())
        if reply.get("error") != "success":
            sys.exit("bench: the pause was refused: %r" % reply)
        time.sleep(1)
        woke = server_woke(pids)
        time.sleep(4)
        at_once = (server_woke(pids) - woke) / 4
        time.sleep(1)
        woke = server_woke(pids)
        time.sleep(5)
        return at_once, (server_woke(pids) - woke) / 5
    finally:
        player.kill()
        player.wait()


def mapped_for(path, env):
    """The libraries tarvolin maps while it plays `path`."""
    player = started(path, env)
    try:
        time.sleep(1.5)
        with open("/proc/%d/maps" % player.pid) as f:
            return {line.split()[-1].rsplit("/", 1)[-1] for line in f if ".so" in line}
    finally:
        player.kill()
        player.wait()


def figures(kind, name):
    folder, server_env, pids = start_server(kind)
    env = dict(XDG_RUNTIME_DIR=folder, HOME=folder)
    try:
        ours, mpg123, paplay = zip(*[(played(pids, env, "tarvolin", [mp3, "--pause", "0",
                                                                     "--no-config"]),
                                      played(pids, env, "/usr/bin/mpg123", ["-q", "-o", "pulse",
                                                                            mp3]),
                                      played(pids, env, "/usr/bin/paplay", [wav]))
                                     for _ in range(runs)])
        base = row("%s: mpg123, %d s of MP3: CPU with the server's" % (name, SECONDS),
                   [c for c, _ in mpg123], "ms")
        row("%s: tarvolin, the same: CPU with the server's" % name, [c for c, _ in ours], "ms",
            base, goal=1.0)
        row("%s: paplay, %d s of WAV: CPU with the server's" % (name, SECONDS),
            [c for c, _ in paplay], "ms", base)
        row("%s: mpg123 playing: wake-ups, with the server's" % name, [w for _, w in mpg123], "/s")
        row("%s: paplay playing: wake-ups, with the server's" % name, [w for _, w in paplay], "/s")
        row("%s: tarvolin playing: wake-ups, with the server's" % name, [w for _, w in ours],
            "/s", goal=20)
        paused = [paused_server(pids, env) for _ in range(runs)]
        row("%s: tarvolin paused, 1 to 5 s: the server's wake-ups" % name,
            [a for a, _ in paused], "/s", goal=2)
        row("%s: tarvolin paused, from 6 s on: the server's wake-ups" % name,
            [b for _, b in paused], "/s", goal=2)
        memory = [(run_watched("tarvolin", [short_mp3, "--pause", "0", "--no-config"],
                               **env).peak_kib,
                   run_watched("tarvolin", [short_wav, "--pause", "0", "--no-config"],
                               **env).peak_kib) for _ in range(runs)]
        one_wav = row("%s: tarvolin, one WAV: peak memory" % name, [w for _, w in memory], "KiB")
        row("%s: tarvolin, one MP3: peak memory" % name, [m for m, _ in memory], "KiB",
            one_wav, goal=1.5)
        # libpulse maps X11 for every client, and libVLC's Blu-ray probe of
        # any file FreeType and libpng: what the MP3 maps beyond the WAV.
        wav_mapped, mp3_mapped = mapped_for(short_wav, env), mapped_for(short_mp3, env)
        note("%s: libraries mapped, one WAV, one MP3" % name,
             "%d, %d" % (len(wav_mapped), len(mp3_mapped)), "", "", "", "")
        found = sorted(n for n in mp3_mapped - wav_mapped if n.startswith(PICTURE_LIBRARIES))
        note("%s: libraries of pictures an MP3 maps beyond a WAV" % name,
             ", ".join(found) or "none", "", "", "", "%s none" % ("MISSED" if found else "met"))
    finally:
        subprocess.run([server_script, "stop", folder], env=server_env)


figures("pulseaudio", "PulseAudio")
figures("pipewire", "PipeWire")
print_table(rows, runs)
