"""A downloaded playlist, or its name, cannot open the user's devices,
drive the terminal or hang a player."""

import os
import subprocess
import threading
import time

from harness import BIN, PlayerTest, environment, run, run_watched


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
        # A device that never ends is read only so far.
        result = run_watched("tarvolin-std", ["/dev/zero"], timeout=60)
        self.assertFalse(result.hung, result.out)
        self.assertEqual(result.status, 0)
        self.assertIn("Error description: The playlist is larger than 256 MiB\n", result.out)
