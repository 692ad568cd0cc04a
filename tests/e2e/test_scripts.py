"""What scripts drive the full player with: the control socket (--ipc), one
JSON object a line in mpv's form, and the config file."""

import json
import os
import signal
import socket
import stat
import subprocess
import threading
import time

from harness import BIN, PlayerTest, environment, run


class Client:
    """One connection to the socket: the replies it got, and the events."""

    def __init__(self, path, seconds=10):
        deadline = time.monotonic() + seconds
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.pending = b""
        self.events = []
        self.next_id = 1

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else (json.dumps(data) + "\n").encode())

    def line(self, seconds=10):
        """The next line, or None once the player closed the connection."""
        self.sock.settimeout(seconds)
        while b"\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.pending += chunk
        text, self.pending = self.pending.split(b"\n", 1)
        return json.loads(text)

    def ask(self, *command):
        """Sends a command and gives its reply; the events on the way are kept."""
        asked = self.next_id
        self.next_id += 1
        self.send({"command": list(command), "request_id": asked})
        while True:
            got = self.line()
            if "event" in got:
                self.events.append(got)
            elif got.get("request_id") == asked:
                return got

    def event(self, name, seconds=10):
        """The first kept or coming event of that name, and those before it."""
        while True:
            for i, seen in enumerate(self.events):
                if seen["event"] == name:
                    del self.events[:i + 1]
                    return seen
            got = self.line(seconds)
            if got is None:
                raise AssertionError("no %r event before the connection closed" % name)
            if "event" in got:
                self.events.append(got)

    def close(self):
        self.sock.close()


class ControlSocket(PlayerTest):
    def begun(self, tracks, pause="1"):
        """A player held at its prompt until a client's Play, so that the
        client sees everything from the first track on."""
        player = self.start(tracks, "--wait", pause=pause)
        c = self.client()
        self.assertEqual(c.ask("play")["error"], "success")
        return player, c

    def start(self, tracks, *options, pause="1"):
        self.socket_path = self.path("tarvolin.sock")
        playlist = self.playlist([{"location": self.wav("t%d.wav" % i, seconds, 440 + 110 * i),
                                   "title": "T%d" % i}
                                  for i, seconds in enumerate(tracks, 1)])
        self.err = open(self.path("err.txt"), "w+")
        self.addCleanup(self.err.close)
        player = subprocess.Popen([os.path.join(BIN, "tarvolin"), playlist, "--pause", pause,
                                   "--ipc", self.socket_path, "--no-config"] + list(options),
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=self.err, env=environment())
        self.addCleanup(lambda: player.poll() is not None or player.kill() or player.wait())
        return player

    def client(self):
        c = Client(self.socket_path)
        self.addCleanup(c.close)
        return c

    def test_every_command_and_event_in_order(self):
        player, c = self.begun([4.0, 2.0], pause="30")
        self.assertEqual(c.event("track-start")["track"],
                         {"index": 1, "title": "T1", "creator": "", "album": "",
                          "location": "file://" + self.path("t1.wav")})
        status = c.ask("get-status")
        self.assertEqual(status["error"], "success")
        self.assertEqual(status["data"]["state"], "playing")
        self.assertAlmostEqual(status["data"]["duration"], 4.0, delta=0.1)
        self.assertEqual(status["data"]["track"]["index"], 1)
        steps = [
            (("pause",), ["pause"], "paused"),
            (("play",), ["unpause"], "playing"),
            (("play-pause",), ["pause"], "paused"),
            (("play-pause",), ["unpause"], "playing"),
            (("seek", 1, "absolute"), ["seek"], "playing"),
            (("set-volume", 50), ["volume"], "playing"),
        ]
        for command, events, state in steps:
            with self.subTest(command=command):
                self.assertEqual(c.ask(*command)["error"], "success")
                for name in events:
                    got = c.event(name)
                self.assertEqual(c.ask("get-status")["data"]["state"], state)
        self.assertEqual(got, {"event": "volume", "volume": 50, "muted": False})
        self.assertEqual(c.ask("seek", -10)["error"], "success")  # to the start
        self.assertEqual(c.event("seek")["position"], 0.0)
        c.ask("next")
        self.assertEqual(c.event("track-end")["reason"], "skipped")
        self.assertEqual(c.event("track-start")["track"]["index"], 2)
        c.ask("previous")
        self.assertEqual(c.event("track-end")["reason"], "skipped")
        self.assertEqual(c.event("track-start")["track"]["index"], 1)
        # Played to its end, into the pause; a seek there moves nothing.
        self.assertEqual(c.event("track-end", seconds=15)["reason"], "finished")
        self.assertEqual(c.ask("get-status")["data"]["state"], "between")
        self.assertEqual(c.ask("seek", 5)["error"], "success")
        c.ask("next")
        self.assertEqual(c.event("track-start")["track"]["index"], 2)
        self.assertEqual(c.event("track-end", seconds=15)["reason"], "finished")
        c.ask("next")  # the pause after the last track
        c.event("list-end")
        self.assertEqual(player.wait(timeout=10), 0)
        self.assertFalse(os.path.exists(self.socket_path))

    def test_quit_and_a_socket_only_its_user_can_reach(self):
        player, c = self.begun([5.0])
        c.event("track-start")
        self.assertEqual(stat.S_IMODE(os.stat(self.socket_path).st_mode), 0o600)
        self.assertEqual(c.ask("quit")["error"], "success")
        self.assertEqual(c.event("track-end")["reason"], "quit")
        self.assertEqual(player.wait(timeout=10), 0)
        self.assertFalse(os.path.exists(self.socket_path))

    def test_bad_lines_get_an_error_and_a_huge_one_closes(self):
        self.start([8.0])
        c = self.client()
        bad = [(b"not json\n", "the line is no JSON object"),
               (b'{"command": "pause"}\n', "the command is no list that begins with its name"),
               (b'{"command": ["run", "/bin/sh", "-c", "touch x"]}\n', "unknown command"),
               (b'{"command": ["seek", "far"]}\n', "invalid parameter")]
        for line, error in bad:
            with self.subTest(line=line):
                c.send(line)
                got = c.line()
                while "event" in got:
                    got = c.line()
                self.assertEqual(got["error"], error)
        self.assertEqual(c.ask("get-status")["error"], "success")  # still open
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x")))
        big = self.client()
        big.send(b'{"command": ["get-status"], "pad": "' + b"x" * (70 * 1024))
        while big.line() is not None:
            pass  # events, then the end
        self.assertEqual(c.ask("get-status")["error"], "success")

    def test_a_client_that_never_reads_slows_nothing(self):
        player, c = self.begun([4.0], pause="0")
        deaf = self.client()
        c.event("track-start")
        started = time.monotonic()
        asked = b"".join(b'{"command": ["seek", 0], "request_id": %d}\n' % i for i in range(1000))
        c.send(asked)
        answered = 0
        while answered < 1000:
            got = c.line()
            if "request_id" in got:
                answered += 1
                self.assertIn(got["error"], ("success", "the player is busy; asked again later"))
        self.assertLess(time.monotonic() - started, 5.0)
        self.assertEqual(player.wait(timeout=20), 0)
        deaf.close()

    def test_fifty_clients_at_once(self):
        _, first = self.begun([6.0])
        first.event("track-start")
        clients = [first] + [self.client() for _ in range(49)]
        for c in clients:
            self.assertEqual(c.ask("get-status")["data"]["state"], "playing")
        clients[0].ask("pause")
        for c in clients:
            c.event("pause")

    def test_a_file_of_another_kind_is_never_replaced(self):
        path = self.path("tarvolin.sock")
        with open(path, "w") as f:
            f.write("mine\n")
        result = run("tarvolin", [self.playlist([{"location": self.wav("a.wav", 0.3)}]),
                                  "--pause", "0", "--ipc", path, "--no-config"])
        self.assertEqual(result.status, 0, result.err)
        self.assertIn("--ipc %s: a file of another kind is there; it plays without the socket"
                      % path, result.err)
        self.assertIn("Finished.", result.out)
        with open(path) as f:
            self.assertEqual(f.read(), "mine\n")

    def test_the_path_appears_only_once_it_answers(self):
        # Scripts wait for the path and connect at once, with no second try.
        # The listen is held back 0.3 s, so that a path shown before it
        # would be found and refused.
        self.socket_path = self.path("tarvolin.sock")
        playlist = self.playlist([{"location": self.wav("a.wav", 2.0)}])
        player = subprocess.Popen(["strace", "-f", "-qq", "-o", os.devnull,
                                   "-e", "inject=listen:delay_enter=300000",
                                   os.path.join(BIN, "tarvolin"), playlist, "--wait",
                                   "--ipc", self.socket_path, "--no-config"],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=environment())
        self.addCleanup(lambda: player.poll() is not None or player.kill() or player.wait())
        deadline = time.monotonic() + 20
        while not os.path.exists(self.socket_path):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.001)
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(self.socket_path)
            s.sendall(b'{"command": ["quit"]}\n')
            self.assertEqual(player.wait(timeout=20), 0)
        self.assertEqual([n for n in os.listdir(self.dir) if n.startswith("tarvolin.sock")],
                         [])  # nor a staging name left behind

    def test_the_socket_is_removed_on_sigterm(self):
        player, c = self.begun([8.0])
        c.event("track-start")
        player.send_signal(signal.SIGTERM)
        self.assertEqual(player.wait(timeout=5), -signal.SIGTERM)
        self.assertFalse(os.path.exists(self.socket_path))


class ConfigFile(PlayerTest):
    def config(self, text):
        folder = self.path("config")
        os.makedirs(os.path.join(folder, "tarvolin"), exist_ok=True)
        with open(os.path.join(folder, "tarvolin", "config"), "w") as f:
            f.write(text)
        return folder

    def test_the_file_then_the_command_line_over_it(self):
        playlist = self.playlist([{"location": self.wav("a.wav", 0.3)},
                                  {"location": self.wav("b.wav", 0.3)}])
        folder = self.config("# mine\npause = 1\nvolume = 11\nipc = %s\n"
                             % self.path("from-config.sock"))
        seen = []

        def watch():
            # The socket stands while the player runs.
            for _ in range(200):
                if os.path.exists(self.path("from-config.sock")):
                    seen.append(True)
                    return
                time.sleep(0.01)

        watcher = threading.Thread(target=watch)
        watcher.start()
        result = run("tarvolin", [playlist], XDG_CONFIG_HOME=folder)
        watcher.join()
        self.assertEqual(result.status, 0, result.err)
        self.assertIn("Waiting for 1 seconds...", result.out)
        self.assertIn(os.path.join(folder, "tarvolin", "config") +
                      ':3: no option "volume"; the line is passed over', result.err)
        self.assertTrue(seen)
        over = run("tarvolin", [playlist, "--pause", "0"], XDG_CONFIG_HOME=folder)
        self.assertIn("Waiting for 0 seconds...", over.out)
        self.assertNotIn("Waiting for 1 seconds...", over.out)
        none = run("tarvolin", [playlist, "--no-config", "--pause", "2"], XDG_CONFIG_HOME=folder)
        self.assertIn("Waiting for 2 seconds...", none.out)
        self.assertNotIn("no option", none.err)
        # The reduced players read none.
        plain = run("tarvolin-rt", [playlist, "--pause", "0"], XDG_CONFIG_HOME=folder)
        self.assertEqual(plain.status, 0)
        self.assertEqual(plain.err, "")
