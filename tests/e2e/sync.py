"""Sound against picture, measured as a viewer would: the screen of an Xvfb
server recorded by ffmpeg's x11grab with wall-clock stamps, and the sound
from a sink paced by the system clock, stamped on the same clock. A test
video flashes white and beeps at the same moments; the offset of a pair is
the beep's time minus the flash's (positive: the sound comes late)."""

import ctypes
import os
import re
import subprocess
import threading
import time

SCREEN = (320, 240)
BEEP_HZ = 1000


def make_sync_video(path, seconds, audio_start=0.0, hole=None):
    """Black frames that flash white for 40 ms at each whole second from 1
    on, and a 40 ms beep at the same moments of the file's timeline. The
    sound may start late (`audio_start`) or have a hole, (from, to), with
    no sound packets at all: its timestamps jump."""
    flash = "lt(mod(t,1),0.04)*gte(t,1)"
    video = "color=black:s=160x120:r=50:d=%s,drawbox=c=white:t=fill:enable='%s'" % (seconds, flash)
    # The beeps are placed on the file's time: the sound's own clock starts
    # at audio_start.
    # Evaluated for every sample: a filter evaluated for each frame of
    # samples would move each beep to a frame's start.
    beep = "if(lt(mod(t+%s,1),0.04)*gte(t+%s,1),0.5*sin(2*PI*%d*t),0)" % (
        audio_start, audio_start, BEEP_HZ)
    audio = "aevalsrc='%s':s=48000:d=%s" % (beep, seconds - audio_start)
    if hole:
        audio += ",aselect='not(between(t+%s,%s,%s))'" % (audio_start, hole[0], hole[1])
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", video,
                    "-f", "lavfi", "-itsoffset", str(audio_start), "-i", audio,
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                    "-c:a", "pcm_s16le", path], check=True)
    return path


class Screen:
    """A private X server and a recording of its whole screen."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
             "%dx%dx24" % SCREEN], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as shown:
            self.display = ":" + shown.readline().strip()
        self.grab = None

    def start(self):
        """Starts recording: one frame a millisecond, the mean brightness of
        each with the wall-clock time it was taken."""
        self.frames = []
        self.grab = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "info", "-f", "x11grab", "-framerate", "1000",
             "-use_wallclock_as_timestamps", "1", "-video_size", "%dx%d" % SCREEN,
             "-i", self.display, "-copyts", "-vf", "scale=8:8,format=gray,showinfo", "-f", "null", "-"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # pts_time is printed to six digits only: the pts, in the time base
        # that showinfo states first, keeps every microsecond.
        pattern = re.compile(rb" pts:\s*(\d+).*?mean:\[(\d+)")
        base_pattern = re.compile(rb"time_base:\s*(\d+)/(\d+)")
        started = threading.Event()

        def read():
            unit = None
            for line in self.grab.stderr:
                if unit is None:
                    base = base_pattern.search(line)
                    if base and b"showinfo" in line:
                        unit = int(base.group(1)) / int(base.group(2))
                    continue
                found = pattern.search(line)
                if found:
                    self.frames.append((int(found.group(1)) * unit, int(found.group(2))))
                    started.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        if not started.wait(10):
            raise RuntimeError("x11grab shows no frames")

    def stop(self):
        self.grab.terminate()
        self.grab.wait()
        self.reader.join(timeout=5)
        self.grab.stderr.close()
        return self.frames

    def close(self):
        if self.grab and self.grab.poll() is None:
            self.stop()
        self.server.terminate()
        self.server.wait()


class RootPainter:
    """Paints the X server's root window black or white and waits until the
    server has done it: a flash at a moment known by construction."""

    def __init__(self, display):
        self.x = x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        for name in ("XWhitePixel", "XBlackPixel"):
            getattr(x, name).restype = ctypes.c_ulong
            getattr(x, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XSetWindowBackground.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x.XClearWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the display " + display)
        self.root = x.XDefaultRootWindow(self.display)

    def paint(self, white):
        x = self.x
        pixel = (x.XWhitePixel if white else x.XBlackPixel)(self.display, 0)
        x.XSetWindowBackground(self.display, self.root, pixel)
        x.XClearWindow(self.display, self.root)
        x.XSync(self.display, 0)

    def close(self):
        self.x.XCloseDisplay(self.display)


def flash_times(frames, least_rise=20):
    """The times at which the screen turned bright."""
    if not frames:
        return []
    dark = min(level for _, level in frames)
    times, bright = [], False
    for stamp, level in frames:
        if not bright and level > dark + least_rise:
            times.append(stamp)
        bright = level > dark + least_rise / 2
    return times


def sample_clock(arrivals, rate):
    """The wall-clock time of each sample index, fitted to the times the
    sink's blocks came: a read that came late (the reader was busy) lies
    above the line and is left out."""
    points = [(index, stamp) for index, stamp in arrivals]
    if len(points) < 2:
        raise RuntimeError("too little sound recorded")
    slope = 1.0 / rate
    for _ in range(3):
        # Offset: the lowest points fit best (a block is never early).
        residuals = sorted(stamp - index * slope for index, stamp in points)
        base = residuals[len(residuals) // 10]
        near = [(i, s) for i, s in points if s - (base + i * slope) < 0.004]
        if len(near) >= 2:
            n = len(near)
            mean_i = sum(i for i, _ in near) / n
            mean_s = sum(s for _, s in near) / n
            spread = sum((i - mean_i) ** 2 for i, _ in near)
            if spread > 0:
                slope = sum((i - mean_i) * (s - mean_s) for i, s in near) / spread
    residuals = sorted(stamp - index * slope for index, stamp in points)
    base = residuals[len(residuals) // 10]
    return lambda index: base + index * slope


def clock_spread(arrivals, clock):
    """How far the blocks' arrivals lie from the fitted clock: the 90th
    percentile of the distance above it (s)."""
    above = sorted(stamp - clock(index) for index, stamp in arrivals)
    return above[len(above) * 9 // 10] if above else float("inf")


def beep_times(samples, rate, clock, quiet_seconds=0.1, loud=2000):
    """The times at which a beep starts: loud after a stretch of quiet."""
    times, last_loud = [], -10 * rate
    for index, value in enumerate(samples):
        if abs(value) > loud:
            if index - last_loud > quiet_seconds * rate:
                # The first loud sample lies within a quarter period of the start.
                times.append(clock(index) - 0.25 / BEEP_HZ)
            last_loud = index
    return times


def offsets(flashes, beeps, window=0.45):
    """For each flash, the nearest beep's time minus the flash's (s)."""
    found = []
    for flash in flashes:
        near = [beep - flash for beep in beeps if abs(beep - flash) < window]
        if near:
            found.append(min(near, key=abs))
    return found


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else float("nan")
