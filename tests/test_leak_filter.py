"""The leak stage's filter on two valgrind logs of our own making."""

import os
import unittest

import leak_filter

HERE = os.path.dirname(os.path.abspath(__file__))


def found(log):
    with open(os.path.join(HERE, "leak_logs", log)) as text:
        return leak_filter.ours(text.readlines(),
                                leak_filter.our_files(os.path.dirname(HERE)))


class LeakFilter(unittest.TestCase):
    def test_glibc_loss_under_our_frames_is_not_ours(self):
        self.assertEqual(found("dlclose.log"), [])

    def test_block_our_code_allocated_is_ours_and_a_plugins_is_not(self):
        blocks = found("ours.log")
        self.assertEqual(len(blocks), 1, blocks)
        self.assertIn("32 bytes in 1 blocks", blocks[0])
        self.assertIn("console.cc:91", blocks[0])


if __name__ == "__main__":
    unittest.main()
