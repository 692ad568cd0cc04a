"""Lists the end-to-end cases for CTest, found as unittest finds them: one
line a test method, "ID SERVERS LABEL TIMEOUT COST SHARED". A class says how it runs
with attributes of its own, inherited as any other:
  SERVERS  the sound servers it runs on (PulseAudio alone by default);
  ALONE    True: timed against the screen, it runs with nothing beside it;
  TIMEOUT  seconds a method may take (300 by default); a class that sets it
           is long, and its cases start first (COST), while the others are
           ordered by what CTest measured of them in an earlier run;
  SHARED   False: it plays on servers of its own alone, so that it need not
           wait for the shared one to start (True by default);
  PLAIN    True: minutes on the clock, with nothing in them for a sanitizer
           that the shorter cases do not run: run by the plain build only."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def cases(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from cases(test)
        else:
            yield test


def main():
    sys.dont_write_bytecode = True
    sys.path.insert(0, HERE)
    found = unittest.defaultTestLoader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    for test in cases(found):
        kind = type(test)
        servers = getattr(kind, "SERVERS", ("pulseaudio",))
        label = ("alone" if getattr(kind, "ALONE", False)
                 else "plain" if getattr(kind, "PLAIN", False) else "-")
        timeout = getattr(kind, "TIMEOUT", None)
        print(test.id(), ",".join(servers), label, timeout or 300, timeout or 0,
              "yes" if getattr(kind, "SHARED", True) else "no")


if __name__ == "__main__":
    main()
