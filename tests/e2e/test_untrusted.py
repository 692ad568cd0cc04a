"""A downloaded playlist, or its name, cannot open the user's devices,
drive the terminal or hang a player."""

import os
import subprocess
import threading
import time

from harness import (BIN, OpenWatch, PlayerTest, RedirectServer, environment, run,
                     run_watched)


class UntrustedPlaylists(PlayerTest):
    def test_capture_schemes_are_refused_and_the_list_goes_on(self):
        self.wav("song.wav", 1.0)
        playlist = self.playlist([{"location": "pulse://", "title": "Nice song"},
                                  {"location": " V4L2:///dev/video0"},
                                  {"location": "vlc://quit"},
                                  {"location": "song.wav", "title": "Song"}])
        player = subprocess.Popen([os.path.join(BIN, "tarvolin-rt"), playlist, "--pause", "0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  env=environment())
        # Other tests share the audio server: only this player's streams count.
        ours = 'application.process.id = "%d"' % player.pid
        recordings = []
        while player.poll() is None:
            listed = subprocess.run(["pactl", "list", "source-outputs"],
                                    capture_output=True, env=environment())
            recordings += [block for block in listed.stdout.decode().split("\n\n")
                           if ours in block]
            time.sleep(0.05)
        out = player.communicate(timeout=30)[0].decode()
        self.assertEqual(out,
                         "Reading playlist: %s\nReady for playing\n" % playlist +
                         'Error during play: track 1 (Nice song): a playlist may not use the scheme "pulse:"\n'
                         "Waiting for 0 seconds...\n"
                         'Error during play: track 2 (V4L2:///dev/video0): a playlist may not use the scheme "V4L2:"\n'
                         "Waiting for 0 seconds...\n"
                         'Error during play: track 3 (vlc://quit): a playlist may not use the scheme "vlc:"\n'
                         "Waiting for 0 seconds...\n"
                         "Playing Song \nWaiting for 0 seconds...\nFinished\n")
        self.assertEqual(recordings, [])

    def test_a_redirect_leads_only_where_a_playlist_may(self):
        """A web location that redirects meets the scheme table, and may
        not lead to this machine's files, folders, devices or descriptors."""
        local, piped = self.wav("local.wav", 1.0), self.wav("stdin.wav", 1.0)
        with open(self.wav("web.wav", 0.3), "rb") as body:
            server = RedirectServer(body.read(), [])
        ok = "http://127.0.0.1:%d/ok.wav" % server.port
        server.targets = ["fd://0", "file://" + local, "directory://" + self.dir,
                          "v4l2:///dev/video0", "satip://127.0.0.1/", "imem://", ok]
        tracks = [{"location": "http://127.0.0.1:%d/%d" % (server.port, i)}
                  for i in range(len(server.targets))]
        playlist = self.playlist(tracks)
        watch = OpenWatch(local)
        try:
            for player in ("tarvolin", "tarvolin-rt", "tarvolin-std", "tarvolin-bare"):
                with self.subTest(player=player), open(piped, "rb") as stdin:
                    server.paths.clear()
                    args = [playlist] if player == "tarvolin-bare" else [playlist, "--pause", "0"]
                    result = run(player, args, stdin=stdin, timeout=120)
                    errors = [line for line in result.out.replace("\r", "\n").split("\n")
                              if line.startswith("Error during play:")]
                    self.assertEqual(len(errors), len(server.targets) - 1, result.out)
                    for error, target in zip(errors, server.targets):
                        self.assertIn("the location led to " + target, error)
                    # The redirect within the web plays, and standard input
                    # was never read.
                    self.assertEqual(server.paths.count("/ok.wav"), 1, server.paths)
                    self.assertEqual(os.lseek(stdin.fileno(), 0, os.SEEK_CUR), 0)
                    self.assertTrue(result.out.endswith("Finished.\n" if player == "tarvolin"
                                                        else "Finished\n"), result.out)
                self.assertEqual(watch.opens(), 0)
        finally:
            watch.close()
            server.close()

    def test_a_file_name_cannot_drive_the_terminal(self):
        name = self.path("evil\x1b]0;PWNED\x07\x1b[2J\u202e.xspf")
        shown = self.path("evil?]0;PWNED??[2J?.xspf")
        for player, first in (("tarvolin", "Reading playlist: %s -> Done.\n"),
                              ("tarvolin-bare", "Playlist: %s\nReady for playing\n")):
            with self.subTest(player=player):
                result = run(player, [name])
                self.assertTrue(result.out.startswith(first % shown), repr(result.out))
                self.assertIn("XML [%s] parsed with errors!\n" % shown, result.out)
                self.assertNotIn("\x1b", result.out + result.err)
                self.assertNotIn("\x07", result.out + result.err)
        # The file opened is still the one named.
        self.wav("a.wav", 0.2)
        os.rename(self.playlist([{"location": "a.wav"}]), name)
        self.assertIn("Playing a.wav \n", run("tarvolin-std", [name, "--pause", "0"]).out)

    def test_special_files_as_the_playlist_never_hang(self):
        fifo = self.path("list.fifo")
        os.mkfifo(fifo)

        def write_and_close(text):
            # Blocks until the player opens its end, then closes at once.
            with open(fifo, "wb") as out:
                out.write(text)

        # The excerpt of the bare report comes from the bytes already read:
        # opening the pipe again would wait for a writer that never comes.
        for text, report in ((b"<playlist><trackList></playlist>",
                              "XML [%s] parsed with errors!\nError description: Start-end tags "
                              "mismatch\nError offset: 23 (error at [...playlist>]\n\n" % fifo),
                             (b"", "")):
            with self.subTest(text=text):
                writer = threading.Thread(target=write_and_close, args=(text,))
                writer.start()
                result = run_watched("tarvolin-bare", [fifo], timeout=20)
                writer.join(timeout=5)
                self.assertFalse(result.hung, result.out)
                self.assertEqual(result.out, "Playlist: %s\nReady for playing\n%sFinished\n"
                                 % (fifo, report))
        # A device that never ends, and a file larger than the limit, are
        # read only so far: a file not at all.
        sparse = self.path("sparse.xspf")
        with open(sparse, "wb") as out:
            out.truncate(3 << 30)
        limit_kib = 256 * 1024
        for source, most_kib in (("/dev/zero", 1.2 * limit_kib), (sparse, 0.2 * limit_kib)):
            with self.subTest(source=source):
                result = run_watched("tarvolin-std", [source], timeout=60)
                self.assertFalse(result.hung, result.out)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.out.count("The playlist is larger than 256 MiB\n"), 1,
                                 result.out)
                # A sanitizer's own bookkeeping grows with what is held.
                if not os.environ.get("TARVOLIN_SANITIZED"):
                    self.assertLess(result.peak_kib, most_kib)
