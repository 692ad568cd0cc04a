"""What the end-to-end tests share: media fixtures, playlists, loopback
servers and running a player against the private audio server."""

import fcntl
import json
import math
import os
import re
import pty
import resource
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
import wave

BIN = os.environ.get("TARVOLIN_BIN", "")
AUDIO = os.environ.get("TARVOLIN_AUDIO", "")
# The sound server the tests run on: pulseaudio or pipewire.
SERVER = os.environ.get("TARVOLIN_SERVER", "pulseaudio")
# A class that depends on the server says so (`SERVERS = EVERY_SERVER`)
# and runs on both; cases.py reads it.
EVERY_SERVER = ("pulseaudio", "pipewire")

BLANK_COUNTDOWN = " " * 28 + "\r"
BLANK_WAITING = " " * 34 + "\r"


def write_wav(path, seconds, frequency=440.0, rate=44100, channels=1):
    """A 16-bit sine tone, the same in each channel."""
    frames = int(seconds * rate)
    samples = (int(12000 * math.sin(2 * math.pi * frequency * i / rate))
               for i in range(frames))
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"".join(struct.pack("<h", s) * channels for s in samples))


def loud_span(samples, rate=44100, level=1000):
    """The first and the last loud sample, in seconds, and the silences
    between them longer than 10 ms, as (start, length)."""
    loud = [i for i, x in enumerate(samples) if abs(x) > level]
    if not loud:
        return None, None, []
    gaps = [(a / rate, (b - a) / rate) for a, b in zip(loud, loud[1:]) if b - a > rate // 100]
    return loud[0] / rate, loud[-1] / rate, gaps


def xml_text(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;")
            .replace(">", "&gt;"))


def write_playlist(path, tracks):
    """tracks: dicts of location/title/creator/album and other elements; a
    missing key is a missing element, a list one element for each of its
    texts."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<playlist version="1" xmlns="http://xspf.org/ns/0/">',
             "  <trackList>"]
    for track in tracks:
        fields = "".join("<%s>%s</%s>" % (k, xml_text(text), k)
                         for k, v in track.items()
                         for text in (v if isinstance(v, list) else [v]))
        lines.append("    <track>%s</track>" % fields)
    lines += ["  </trackList>", "</playlist>", ""]
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines))
    return path


def environment(**extra):
    env = dict(os.environ)
    if AUDIO:
        env["XDG_RUNTIME_DIR"] = AUDIO
        env["HOME"] = AUDIO
    env.update(extra)
    return env


class Run:
    def __init__(self, status, out, err, seconds):
        self.status, self.out, self.err, self.seconds = status, out, err, seconds


def run(player, args, cwd=None, stdin=b"", timeout=60, **env):
    """Runs a player to its end; a run that outlives `timeout` fails.
    `stdin`: bytes to pipe in, or an open file to read from."""
    start = time.monotonic()
    given = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    done = subprocess.run([os.path.join(BIN, player)] + list(args), cwd=cwd,
                          stdout=subprocess.PIPE, **given,
                          stderr=subprocess.PIPE, timeout=timeout,
                          env=environment(**env))
    return Run(done.returncode, done.stdout.decode("utf-8", "replace"),
               done.stderr.decode("utf-8", "replace"),
               time.monotonic() - start)


class LoopbackServer:
    """A server on a free port of `host` (loopback unless given); `accepted`
    gets each connection, which stays open until `close` unless it closes
    it itself."""

    def __init__(self, host="127.0.0.1"):
        self.host = host
        self.listener = socket.socket()
        self.listener.bind((host, 0))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.connections = []
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                continue
            self.connections.append(connection)
            self.accepted(connection)

    def url(self, path="/track.mp3"):
        return "http://%s:%d%s" % (self.host, self.port, path)

    def close(self):
        self.running = False
        self.thread.join()
        for connection in self.connections:
            connection.close()
        self.listener.close()


class StalledServer(LoopbackServer):
    """Accepts connections and, when `reply` is set, sends it and closes;
    otherwise it never answers."""

    def __init__(self, reply=None):
        self.reply = reply
        super().__init__()

    def accepted(self, connection):
        if self.reply is not None:
            connection.sendall(self.reply)
            connection.close()


def own_address():
    """This machine's first IPv4 address that is not loopback, or None."""
    listed = subprocess.run(["ip", "-4", "-o", "addr", "show", "scope", "global"],
                            capture_output=True, text=True).stdout.split()
    return next((word.split("/")[0] for before, word in zip(listed, listed[1:])
                 if before == "inet"), None)


def closed_port():
    """A loopback port that nothing listens on: a connection is refused."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class FileServer(LoopbackServer):
    """An HTTP/1.0 server of one file at every path; `paths` gets each
    request's target as the client sent it. With `ranges` it answers a
    request for a part of it, as a web server does, and a player can seek
    in it and find its length."""

    def __init__(self, body, content_type="audio/wav", ranges=False):
        self.body, self.content_type, self.paths = body, content_type, []
        self.ranges = ranges
        super().__init__()

    def accepted(self, connection):
        try:
            request = connection.recv(65536).decode("latin-1")
            self.paths.append(request.split(" ")[1] if " " in request else request)
            asked = re.search(r"(?im)^range: bytes=(\d+)-", request) if self.ranges else None
            start = int(asked.group(1)) if asked else 0
            head = "HTTP/1.0 200 OK\r\n"
            if asked:
                head = ("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %d-%d/%d\r\n"
                        % (start, len(self.body) - 1, len(self.body)))
            if self.ranges:
                head += "Accept-Ranges: bytes\r\nConnection: close\r\n"
            connection.sendall(("%sContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                                % (head, self.content_type, len(self.body) - start)).encode()
                               + self.body[start:])
        except OSError:
            pass
        connection.close()


class SiteServer(LoopbackServer):
    """An HTTP/1.0 server of several paths. Each route is the body to serve
    (bytes), ("redirect", target), "silent" (the request is never
    answered) or "endless" (a body that never ends); any other path is
    not found. `paths` gets each request's target."""

    def __init__(self, routes, host="127.0.0.1"):
        self.routes, self.paths = routes, []
        super().__init__(host)

    def accepted(self, connection):
        try:
            request = connection.recv(65536).decode("latin-1")
            path = request.split(" ")[1] if " " in request else ""
            self.paths.append(path)
            route = self.routes.get(path)
            if route == "silent":
                return
            if route == "endless":
                threading.Thread(target=self.drip, args=(connection,), daemon=True).start()
                return
            if isinstance(route, tuple):
                reply = ("HTTP/1.0 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n"
                         % route[1]).encode()
            elif route is None:
                reply = b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"
            else:
                reply = ("HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n"
                         % len(route)).encode() + route
            connection.sendall(reply)
        except OSError:
            pass
        connection.close()

    def drip(self, connection):
        try:
            connection.sendall(b"HTTP/1.0 200 OK\r\n\r\n#EXTM3U\n")
            while self.running:
                connection.sendall(b"#" + b"x" * 1000 + b"\n")
                time.sleep(0.01)
        except OSError:
            pass


class RedirectServer(FileServer):
    """Serves `body` at /ok.wav; any other path /N answers with a redirect
    to the N-th of `targets`."""

    def __init__(self, body, targets):
        self.targets = targets
        super().__init__(body)

    def accepted(self, connection):
        try:
            request = connection.recv(65536).decode("latin-1")
            path = request.split(" ")[1] if " " in request else ""
            self.paths.append(path)
            if path == "/ok.wav":
                reply = ("HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n"
                         "Content-Length: %d\r\n\r\n" % len(self.body)).encode() + self.body
            else:
                reply = ("HTTP/1.0 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n"
                         % self.targets[int(path.strip("/"))]).encode()
            connection.sendall(reply)
        except (OSError, ValueError, IndexError):
            pass
        connection.close()


class OpenWatch:
    """Counts the opens of one file (inotify's IN_OPEN), by any process."""

    IN_OPEN = 0x20

    def __init__(self, path):
        import ctypes
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, path.encode(), self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def opens(self):
        count = 0
        while True:
            try:
                events = os.read(self.fd, 65536)
            except BlockingIOError:
                return count
            at = 0
            while at < len(events):
                _, mask, _, name_length = struct.unpack_from("iIII", events, at)
                count += bool(mask & self.IN_OPEN)
                at += 16 + name_length

    def close(self):
        os.close(self.fd)


def wav_header(rate, seconds=None):
    """A WAV header for mono 16-bit sound; without `seconds` it gives no length."""
    size = 0xFFFFFFFF - 36 if seconds is None else int(rate * seconds) * 2
    return (b"RIFF" + struct.pack("<I", min(size + 36, 0xFFFFFFFF)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, 2 * rate, 2, 16) +
            b"data" + struct.pack("<I", size))


class SoundServer(LoopbackServer):
    """An HTTP server of one WAV stream, without Content-Length.
    `header_seconds`: the length the WAV header claims (None: none).
    `send_seconds`: how much sound it sends; then it holds the connection
    open (`hold`) or closes it. `paced`: sends at real-time speed."""

    def __init__(self, header_seconds, send_seconds, hold, paced, rate=44100):
        self.header = wav_header(rate, header_seconds)
        self.send_seconds, self.hold, self.paced, self.rate = send_seconds, hold, paced, rate
        super().__init__()

    def accepted(self, connection):
        threading.Thread(target=self.stream, args=(connection,), daemon=True).start()

    def stream(self, connection):
        try:
            connection.recv(65536)
            connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n\r\n" + self.header)
            tone = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / self.rate)))
                            for i in range(self.rate // 10))
            start = time.monotonic()
            for step in range(int(self.send_seconds * 10)):
                if not self.running:
                    return
                if self.paced:
                    time.sleep(max(0, start + step / 10 - time.monotonic()))
                connection.sendall(tone)
            if not self.hold:
                connection.close()
        except OSError:
            pass

    def url(self, path="/live.wav"):
        return super().url(path)


def widen(fifo):
    """A FIFO of a second's sound and more: a sink whose reader is late
    under load (PipeWire's tunnel drops what does not fit) loses nothing."""
    try:
        fcntl.fcntl(fifo.fileno(), 1031, 1 << 20)  # F_SETPIPE_SZ
    except OSError:
        pass


class PipeSink:
    """A sink of the private audio server that writes every sample it plays,
    paced by the system clock, into a FIFO that a thread here empties as it
    fills: an exact recording of what the server was given to play. (A
    null sink's monitor is not: the null sink renders ahead and the monitor
    misses stretches.)"""

    RATE = 44100

    def __init__(self, folder, name, server=None):
        self.name = name
        self.server = server or {}
        self.fifo = os.path.join(folder, name + ".fifo")
        self.data = bytearray()
        self.arrivals = []
        loaded = subprocess.run(
            ["pactl", "load-module", "module-pipe-sink", "sink_name=" + name,
             "file=" + self.fifo, "format=s16le", "rate=%d" % self.RATE, "channels=1",
             "use_system_clock_for_timing=yes",
             # PipeWire's tunnel writes only while a stream plays without it.
             "sink_properties=node.always-process=true"],
            capture_output=True, env=environment(**self.server), check=True)
        self.module = loaded.stdout.decode().strip()
        self.stream = open(self.fifo, "rb", buffering=0)
        widen(self.stream)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for chunk in iter(lambda: self.stream.read(65536), b""):
            # When each read's first sample came, on the wall clock: the
            # sink writes a block as it starts to play it.
            self.arrivals.append((len(self.data) // 2, time.time()))
            self.data.extend(chunk)

    def take(self):
        """What was played since the last take, as samples."""
        data, self.data, self.arrivals = bytes(self.data), bytearray(), []
        return struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 2 * 2])

    def close(self):
        subprocess.run(["pactl", "unload-module", self.module], env=environment(**self.server))
        self.reader.join(timeout=5)
        self.stream.close()


def seconds_heard(samples, frequencies, rate=PipeSink.RATE):
    """How long each frequency is heard, to a period or two: every stretch
    between two upward zero crossings whose length is one period of a
    tone, and that is loud, counts for that tone. (Fixed windows would
    blur each end of a tone by a window's length.)"""
    periods = {f: rate / f for f in frequencies}
    heard = dict.fromkeys(frequencies, 0)
    crossings = [i for i in range(1, len(samples)) if samples[i - 1] < 0 <= samples[i]]
    for start, end in zip(crossings, crossings[1:]):
        length = end - start
        for f, period in periods.items():
            if abs(length - period) < 0.03 * period and max(samples[start:end]) > 1000:
                heard[f] += length / rate
                break
    return heard


class PlayerTest(unittest.TestCase):
    """Each test gets a fresh folder of its own for media and playlists."""

    def setUp(self):
        self.assertTrue(BIN, "TARVOLIN_BIN names the folder of the players")
        self.folder = tempfile.TemporaryDirectory(prefix="tarvolin-e2e-")
        self.dir = self.folder.name
        # Last of all: what a test starts in the folder (a sound server
        # found by its pid file there) is stopped first.
        self.addCleanup(self.folder.cleanup)

    def path(self, name):
        return os.path.join(self.dir, name)

    def wav(self, name, seconds=0.5, frequency=440.0):
        write_wav(self.path(name), seconds, frequency)
        return self.path(name)

    def playlist(self, tracks, name="list.xspf"):
        return write_playlist(self.path(name), tracks)


def run_watched(player, args, cwd=None, until=None, when=None, timeout=90,
                prefix=(), **env):
    """Runs a player while reading its output. `until`: a text after which
    the player is stopped (status None). `when`: (text, action), the action
    runs once the text has been printed. A run that outlives `timeout` is
    killed and reported as hung. Also gives the peak resident memory (KiB),
    the CPU and wall time (s) and the wake-ups, which the `measure` program
    beside the players takes, and when `until` was seen (s from the start)."""
    start = time.monotonic()
    report_in, report_out = os.pipe()
    try:
        player_process = subprocess.Popen(
            [os.path.join(BIN, "measure"), str(report_out)] + list(prefix)
            + [os.path.join(BIN, player)] + list(args), cwd=cwd,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=environment(**env),
            pass_fds=(report_out,))
    finally:
        os.close(report_out)
    out, err = bytearray(), bytearray()
    # Read as it arrives, so that the moment `until` shows is exact and the
    # player is stopped at once.
    seen, until_shown = [], threading.Event()

    def drain(stream, into, watched):
        for chunk in iter(lambda: stream.read1(65536), b""):
            into.extend(chunk)
            if watched and not seen and until.encode() in into:
                seen.append(time.monotonic() - start)
                until_shown.set()

    readers = [threading.Thread(target=drain, args=(player_process.stdout, out, bool(until))),
               threading.Thread(target=drain, args=(player_process.stderr, err, False))]
    for reader in readers:
        reader.start()
    hung = stopped = False
    while player_process.poll() is None:
        hung = time.monotonic() - start > timeout
        if when and when[0].encode() in out:
            when[1]()
            when = None
        stopped = bool(seen)
        if hung or stopped:
            player_process.terminate()  # measure kills the player
            player_process.wait()
            break
        until_shown.wait(0.02)
    with os.fdopen(report_in) as report:
        line = report.read().split()
    for reader in readers:
        reader.join()
    player_process.stdout.close()
    player_process.stderr.close()
    if len(line) != 6:
        raise RuntimeError("measure gave no report: %r" % err[-2000:])
    status, peak_kib, user, system, wall, woke = (int(field) for field in line)
    result = Run(None if stopped else os.waitstatus_to_exitcode(status),
                 out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                 wall / 1e6)
    result.hung, result.peak_kib = hung, peak_kib
    result.cpu = (user + system) / 1e6
    result.woke = woke
    result.until_seconds = seen[0] if seen else None
    return result


class PrivateAudio:
    """A sound server of one test's own (the kind the tests run on), which
    the test may freeze, kill or restart; `env` runs a player against it.
    With `record`, `take()` gives what its default sink played, left
    channel, also across restarts. With `restore`, a new stream starts at
    the volume the last one left, as on a desktop."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "audio-server")

    def __init__(self, folder, prefix=(), record=False, restore=False):
        self.dir = os.path.join(folder, "audio")
        self.script_env = dict(os.environ, TARVOLIN_SERVER=SERVER, RECORD="1" if record else "0",
                               RESTORE="1" if restore else "0")
        self.prefix = list(prefix)
        self.data, self.reader = bytearray(), None
        subprocess.run([self.SCRIPT, "start", self.dir] + self.prefix, check=True,
                       env=self.script_env)
        self.env = {"XDG_RUNTIME_DIR": self.dir, "HOME": self.dir}
        if record:
            self.reader = threading.Thread(target=self.record, daemon=True)
            self.reader.start()

    @property
    def pid(self):
        """The process the players talk to."""
        return int(subprocess.run([self.SCRIPT, "pid", self.dir], env=self.script_env,
                                  capture_output=True, check=True).stdout)

    def record(self):
        fifo = os.path.join(self.dir, "quiet.fifo")
        while os.path.exists(fifo):
            try:
                with open(fifo, "rb", buffering=0) as stream:
                    widen(stream)
                    for chunk in iter(lambda: stream.read(65536), b""):
                        self.data.extend(chunk)
            except OSError:
                return

    def settle(self, quiet=0.3, limit=10.0):
        """Waits until the recording ends in `quiet` seconds of silence, or
        for `limit` seconds: the sink plays in real time, and on a busy
        machine what it played last is read here later."""
        frames = int(quiet * PipeSink.RATE)
        end = time.monotonic() + limit
        while time.monotonic() < end:
            tail = bytes(self.data[-4 * frames:])
            if len(tail) == 4 * frames and max(
                    abs(x) for x in struct.unpack("<%dh" % (2 * frames), tail)) < 1000:
                return
            time.sleep(0.05)

    def take(self):
        """What the default sink played since the last take, one channel."""
        data, self.data = bytes(self.data), bytearray()
        frames = len(data) // 4
        return struct.unpack("<%dh" % (2 * frames), data[:4 * frames])[::2]

    def restart(self, after=0.0):
        """Kills the server and starts it again `after` seconds later."""
        done = subprocess.run([self.SCRIPT, "restart", self.dir] + self.prefix,
                              env=dict(self.script_env, AFTER=str(after)),
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("the server did not restart: " + done.stderr[-3000:])

    def close(self):
        subprocess.run([self.SCRIPT, "stop", self.dir], env=self.script_env)
        if self.reader:
            # The reader may wait on the FIFO for a writer that never comes.
            try:
                os.close(os.open(os.path.join(self.dir, "quiet.fifo"),
                                 os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            try:
                os.unlink(os.path.join(self.dir, "quiet.fifo"))
            except FileNotFoundError:
                pass
            self.reader.join(timeout=5)


def make_video(path, seconds=1):
    """A small test video with a sine tone; webm or mp4 by the name."""
    codecs = (["-c:v", "libvpx", "-c:a", "libvorbis"] if path.endswith(".webm")
              else ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"])
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=duration=%s:size=160x120:rate=10" % seconds,
                    "-f", "lavfi", "-i", "sine=d=%s" % seconds] + codecs + ["-shortest", path],
                   check=True)
    return path


class PrivateBus:
    """A session bus of the test's own, at `address`, for MPRIS."""

    def __init__(self, folder):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address",
             "--address=unix:path=" + os.path.join(folder, "bus")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()

    def ctl(self, *args):
        """playerctl on this bus, for every tarvolin on it."""
        return subprocess.run(["playerctl", "-p", "tarvolin"] + list(args), capture_output=True,
                              text=True, timeout=10,
                              env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address))

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


# The job-control shell: runs the player as a job in the foreground of its
# terminal, takes the terminal back when the job stops or ends, and reports
# on its standard error (a pipe to the test) as JSON lines: each stop with
# the terminal's flags at that moment, and the end with its status and the
# flags the player left, on the descriptor its first argument names. It
# reads "fg" or "bg" from the one its second argument names; "fg" of a job
# that runs in the background gives it the terminal and sends no signal,
# as bash does.
SHELL = r"""
import json, os, select, signal, sys, termios
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
reports, control = int(sys.argv[1]), os.fdopen(int(sys.argv[2]))
def report(**fields):
    os.write(reports, (json.dumps(fields) + "\n").encode())
job = os.fork()
if job == 0:
    os.setpgid(0, 0)
    os.tcsetpgrp(0, os.getpgrp())
    # Python ignores these two; a shell's job has them as they come.
    for number in (signal.SIGTTOU, signal.SIGPIPE, signal.SIGXFSZ):
        signal.signal(number, signal.SIG_DFL)
    os.execv(sys.argv[3], sys.argv[3:])
try:
    os.setpgid(job, job)
except PermissionError:
    pass  # the job ran its program already, in the group it made itself
os.tcsetpgrp(0, job)
behind = False
while True:
    if behind:
        if select.select([control], [], [], 0.05)[0] and control.readline().strip() == "fg":
            os.tcsetpgrp(0, job)
            behind = False
        found, status = os.waitpid(job, os.WUNTRACED | os.WNOHANG)
        if found == 0:
            continue
    else:
        _, status = os.waitpid(job, os.WUNTRACED)
    os.tcsetpgrp(0, os.getpgrp())
    if os.WIFSTOPPED(status):
        report(stopped=os.WSTOPSIG(status), flags=termios.tcgetattr(0)[:4])
        how = control.readline().strip()
        if how == "fg":
            os.tcsetpgrp(0, job)
        behind = how == "bg"
        os.killpg(job, signal.SIGCONT)
        continue
    report(status=os.waitstatus_to_exitcode(status), flags=termios.tcgetattr(0)[:4])
    break
"""


class Terminal:
    """A pseudo-terminal, as a user's terminal window, with the job-control
    shell on it running `command` as its foreground job."""

    def __init__(self, command, env):
        self.master, follower = pty.openpty()
        self.flags = termios.tcgetattr(self.master)[:4]
        control_read, self.control = os.pipe()
        reports_read, reports_write = os.pipe()

        def session():
            # SIGQUIT's core, say, is not to be written into the test's folder.
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.shell = subprocess.Popen(
            [sys.executable, "-c", SHELL, str(reports_write), str(control_read)]
            + list(command),
            preexec_fn=session, pass_fds=(control_read, reports_write), env=env,
            stdin=follower, stdout=follower, stderr=follower)
        os.close(follower)
        os.close(control_read)
        os.close(reports_write)
        self.reports = os.fdopen(reports_read)
        self.out = bytearray()
        self.reader = threading.Thread(target=self.drain, daemon=True)
        self.reader.start()

    def resize(self, columns, rows=24):
        """The window resized, as a user drags it: SIGWINCH to the job."""
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def drain(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.out.extend(chunk)

    def wait_for(self, text, seconds=20, times=1):
        deadline = time.monotonic() + seconds
        while self.out.count(text.encode()) < times:
            if time.monotonic() > deadline:
                raise AssertionError("%r never shown in %r" % (text, bytes(self.out[-500:])))
            time.sleep(0.02)

    def type(self, keys):
        os.write(self.master, keys)

    def report(self):
        """The shell's next report."""
        return json.loads(self.reports.readline())

    def resume(self, how="fg"):
        os.write(self.control, (how + "\n").encode())

    def player_pid(self):
        found = subprocess.run(["pgrep", "-P", str(self.shell.pid)], capture_output=True,
                               text=True).stdout.split()
        return int(found[0])

    def finish(self, seconds, after=None):
        """Waits at most `seconds` for the job's end (then kills it), sending
        it `after`, (delay, signal), on the way; gives its status and all it
        wrote on the terminal."""
        start, sent, killed = time.monotonic(), False, False
        while True:
            if after and not sent and time.monotonic() - start > after[0]:
                os.kill(self.player_pid(), after[1])
                sent = True
            if not killed and time.monotonic() - start > seconds:
                os.killpg(self.player_pid(), signal.SIGKILL)
                killed = True
            ready, _, _ = select.select([self.reports], [], [], 0.05)
            if ready:
                report = self.report()
                if "status" in report:
                    break
        self.shell.wait(timeout=10)
        self.reader.join(timeout=5)
        return report["status"], self.out.decode("utf-8", "replace")

    def close(self):
        if self.shell.poll() is None:
            self.shell.kill()
        self.shell.wait()
        os.close(self.control)
        os.close(self.master)
        self.reader.join(timeout=5)
        self.reports.close()
