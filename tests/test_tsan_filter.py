"""The ThreadSanitizer filter on reports of the shapes the suite has seen."""

import unittest

import tsan_filter

RULER = "=================="


def race(first, second, kind="data race", block=None):
    """A report of two accesses, each a list of (function, place, module) or
    None for a stack TSan could not restore, on a heap block allocated by
    `block` (ours by default)."""
    lines = [RULER, "WARNING: ThreadSanitizer: %s (pid=7)" % kind]
    for heading, stack in (("  Write of size 8 at 0x7b0400001 by thread T3:", first),
                           ("  Previous read of size 8 at 0x7b0400001 by thread T1:", second)):
        lines.append(heading)
        if stack is None:
            lines.append("    [failed to restore the stack]")
            stack = []
        lines += ["    #%d %s %s (%s+0x1a2b)" % (i, *frame) for i, frame in enumerate(stack)]
        lines.append("")
    lines.append("  Location is heap block of size 64 at 0x7b0400000 allocated by thread T1:")
    lines += ["    #%d %s %s (%s+0x42)" % (i, *frame)
              for i, frame in enumerate(block or [MALLOC, OURS])]
    lines += ["", "SUMMARY: ThreadSanitizer: %s" % kind, RULER]
    return [line + "\n" for line in lines]


VLC = ("input_item_Release", "<null>", "libvlccore.so.9")
FREE = ("free", "../../../../src/libsanitizer/tsan/tsan_interceptors.cpp:711", "libtsan.so.2")
DECODER = ("<null>", "<null>", "libavcodec.so.59")
PLUGIN = ("<null>", "<null>", "libavcodec_plugin.so")
LIBC = ("start_thread", "<null>", "libc.so.6")
OURS = ("audio_output_write", "/work/main/src/audio_output.cc:120", "tarvolin")
GLIB = ("g_main_loop_run", "<null>", "libglib-2.0.so.0")
MALLOC = ("malloc", "../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:647",
          "libtsan.so.2")
PULSE = ("pa_srbchannel_read", "<null>", "libpulsecommon-16.1.so")
PULSE_ALLOC = ("pa_xmalloc", "<null>", "libpulse.so.0")
CALLBACK = ("note_server", "/work/main/src/pulse_client.cc:88", "tarvolin")
PULSE_LOOP = ("<null>", "<null>", "libpulse.so.0")


class TsanFilter(unittest.TestCase):
    def test_what_is_theirs_and_what_may_be_ours(self):
        rows = [
            ("libVLC against FFmpeg", [FREE, VLC, LIBC], [DECODER, PLUGIN, LIBC], True),
            ("theirs, called from ours", [FREE, VLC, OURS, LIBC], [DECODER, LIBC], True),
            ("made by ours", [FREE, OURS, VLC], [DECODER, LIBC], False),
            ("ours against theirs", [OURS], [VLC], False),
            ("the runtime alone", [FREE, LIBC], [VLC], False),
            ("a library not named", [GLIB, LIBC], [VLC], False),
            ("a frame with no module", [("??", "<null>", "")], [VLC], False),
        ]
        for name, first, second, excused in rows:
            with self.subTest(name):
                report = next(tsan_filter.reports(race(first, second)))
                self.assertEqual(tsan_filter.theirs(report), excused)

    def test_a_callback_of_ours_on_a_block_libpulse_recycles(self):
        rows = [
            ("the block is theirs", [PULSE], [CALLBACK, PULSE_LOOP], [MALLOC, PULSE_ALLOC], True),
            ("the block is ours", [PULSE], [CALLBACK, PULSE_LOOP], [MALLOC, OURS], False),
            ("not called back by them", [PULSE], [CALLBACK, LIBC], [MALLOC, PULSE_ALLOC], False),
            ("the other access is ours too", [OURS], [CALLBACK, PULSE_LOOP],
             [MALLOC, PULSE_ALLOC], False),
        ]
        for name, first, second, block, excused in rows:
            with self.subTest(name):
                report = next(tsan_filter.reports(race(first, second, block=block)))
                self.assertEqual(tsan_filter.theirs(report), excused)

    def test_an_access_whose_stack_was_lost(self):
        rows = [
            ("on libpulse's block, against libpulse", [PULSE], None, [MALLOC, PULSE_ALLOC], True),
            ("the block is ours", [PULSE], None, [MALLOC, OURS], False),
            ("the other access is ours", [OURS], None, [MALLOC, PULSE_ALLOC], False),
            ("both lost", None, None, [MALLOC, PULSE_ALLOC], False),
        ]
        for name, first, second, block, excused in rows:
            with self.subTest(name):
                report = next(tsan_filter.reports(race(first, second, block=block)))
                self.assertEqual(tsan_filter.theirs(report), excused)

    def test_only_a_data_race_is_ever_excused(self):
        report = next(tsan_filter.reports(race([VLC], [VLC], "heap-use-after-free")))
        self.assertFalse(tsan_filter.theirs(report))

    def test_reports_are_split_at_their_rulers(self):
        log = (["noise before\n"] + race([VLC], [DECODER]) + ["between\n"]
               + race([OURS], [VLC]) + race([VLC], [VLC])[:5])
        found = list(tsan_filter.reports(log))
        self.assertEqual(len(found), 3)
        self.assertEqual([tsan_filter.theirs(r) for r in found], [True, False, False])


if __name__ == "__main__":
    unittest.main()
