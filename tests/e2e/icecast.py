"""Debian's icecast2 on a loopback port of its own, with ffmpeg as the
source client of its mounts, as a station runs them."""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

SOURCE_PASSWORD = "source-secret"
ADMIN_PASSWORD = "admin-secret"

CONFIG = """<icecast>
  <limits><clients>50</clients><sources>4</sources><source-timeout>5</source-timeout>
    <burst-size>65536</burst-size></limits>
  <authentication><source-password>{source}</source-password>
    <admin-user>admin</admin-user><admin-password>{admin}</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>{port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>1</fileserve>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>{logs}</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>
    <loglevel>3</loglevel></logging>
  <security><chroot>0</chroot>{owner}</security>
</icecast>
"""

# Icecast refuses to run as root unless told whom to become; the logs are
# then written as that user, in a folder it can reach.
OWNER = "<changeowner><user>nobody</user><group>nogroup</group></changeowner>"

# What ffmpeg encodes for each kind of mount, at a station's rate: Vorbis
# left to itself makes 20 kb/s of a pure tone, whose first seconds libVLC
# waits to gather before it plays.
CODECS = {
    "mp3": ["-c:a", "libmp3lame", "-b:a", "128k", "-content_type", "audio/mpeg", "-f", "mp3"],
    "ogg": ["-c:a", "libvorbis", "-b:a", "128k", "-minrate", "128k", "-maxrate", "128k",
            "-content_type", "application/ogg", "-f", "ogg"],
}


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Icecast:
    """The server, started at once; `source` puts a tone on a mount."""

    def __init__(self, folder):
        self.port = free_port()
        self.logs = tempfile.mkdtemp(prefix="tarvolin-icecast-")
        os.chmod(self.logs, 0o777)
        self.config = os.path.join(folder, "icecast.xml")
        with open(self.config, "w") as f:
            f.write(CONFIG.format(source=SOURCE_PASSWORD, admin=ADMIN_PASSWORD, port=self.port,
                                  logs=self.logs, owner=OWNER if os.geteuid() == 0 else ""))
        self.sources = {}
        self.process = None
        self.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def start(self):
        """Starts the server, again while its port is not yet free: right
        after a kill, the connections it dropped can hold the port a while,
        as an admin who restarts a station finds."""
        deadline = time.monotonic() + 20
        while True:
            self.process = subprocess.Popen(["icecast2", "-c", self.config],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            while self.status() is None and self.process.poll() is None:
                if time.monotonic() > deadline:
                    raise RuntimeError("icecast2 did not start: " + self.error_log())
                time.sleep(0.05)
            if self.process.poll() is None:
                return
            if time.monotonic() > deadline:
                raise RuntimeError("icecast2 did not start: " + self.error_log())
            time.sleep(0.2)

    def kill(self):
        """Ends the server at once, as a crash does, and its sources with it."""
        self.process.kill()
        self.process.wait()
        for mount in list(self.sources):
            self.stop_source(mount)

    def status(self):
        try:
            with urllib.request.urlopen(self.url("/status-json.xsl"), timeout=1) as answer:
                return json.loads(answer.read().decode("utf-8", "replace"))
        except (OSError, ValueError):
            return None

    def mounts(self):
        found = (self.status() or {}).get("icestats", {}).get("source", [])
        found = found if isinstance(found, list) else [found]
        return [urllib.parse.urlparse(s["listenurl"]).path for s in found]

    def source(self, mount, frequency, name="Loopback Radio", tags=()):
        """A tone on `mount` (".mp3" or ".ogg"), at real-time pace, under the
        station's `name`; an Ogg stream carries `tags` ((key, value) pairs)."""
        kind = mount.rsplit(".", 1)[1]
        tags = sum((["-metadata", "%s=%s" % tag] for tag in tags), [])
        self.sources[mount] = subprocess.Popen(
            ["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
             "sine=f=%d:sample_rate=44100" % frequency, "-ac", "2"] + tags + CODECS[kind] +
            ["-ice_name", name,
             "icecast://source:%s@127.0.0.1:%d%s" % (SOURCE_PASSWORD, self.port, mount)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while mount not in self.mounts():
            if time.monotonic() > deadline:
                raise RuntimeError("the source of %s never came up" % mount)
            time.sleep(0.05)

    def stop_source(self, mount):
        source = self.sources.pop(mount)
        source.kill()
        source.wait()

    def set_title(self, mount, title):
        """A new title on an MP3 mount, as a station's software sends it."""
        query = urllib.parse.urlencode({"mount": mount, "mode": "updinfo", "song": title})
        request = urllib.request.Request(self.url("/admin/metadata?" + query))
        login = base64.b64encode(("admin:" + ADMIN_PASSWORD).encode()).decode()
        request.add_header("Authorization", "Basic " + login)
        with urllib.request.urlopen(request, timeout=5) as answer:
            if b"successful" not in answer.read():
                raise RuntimeError("icecast2 refused the title")

    def error_log(self):
        try:
            with open(os.path.join(self.logs, "error.log"), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return "(no log)"

    def close(self):
        if self.process and self.process.poll() is None:
            self.kill()
        for mount in list(self.sources):
            self.stop_source(mount)
        shutil.rmtree(self.logs, ignore_errors=True)
