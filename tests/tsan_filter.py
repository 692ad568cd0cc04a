"""Reads ThreadSanitizer's logs and prints each report that may be ours.

The players run libVLC, its plugins, FFmpeg and libpulse, which are built
without the sanitizer: it sees their memory only through its interceptors
(malloc, free, memcpy) and takes the order their own atomics and lock-free
channels make for none. A data race whose two accesses were both made by
the code of those libraries (the innermost frame of each that is not the
C, C++ or sanitizer runtime is theirs) is theirs, and is only counted.
Any other report, and every race with an access made by any other code
(ours above all), is printed and fails the run.

    tsan_filter.py LOG...   exit status 1 when any report may be ours
"""

import os
import re
import sys

# The libraries we link but do not build, by the name the report gives a
# frame's module.
FOREIGN = [re.compile(pattern) for pattern in (
    r"^libvlc(core)?\.so",        # libVLC
    r"^lib\w+_plugin\.so$",       # its plugins
    r"^libav(codec|format|util|filter)\.so",  # FFmpeg, which its decoders use
    r"^libsw(resample|scale)\.so",
    r"^libpulse(common-[\d.]+)?\.so",  # PulseAudio's client library
    r"^libpulse\.so",
    r"^swrast_dri\.so",           # Mesa, drawing libVLC's window without a GPU
    r"^libXau\.so",               # the Xauthority file's name, in xcb_connect
    r"^ld-linux",                 # the dynamic loader, under its own lock
)]
# The runtimes every stack passes through.
RUNTIME = [re.compile(pattern) for pattern in (
    r"^libc\.so", r"^libstdc\+\+\.so", r"^libgcc_s\.so", r"^libm\.so", r"^libtsan\.so",
)]
FRAME = re.compile(r"^\s+#\d+ (.*) \((\S+?)\+0x[0-9a-fA-F]+\)\s*$")
BARE_FRAME = re.compile(r"^\s+#\d+ ")
ACCESS = re.compile(r"^\s+(previous )?(atomic )?(read|write) of size ", re.I)
HEAP_BLOCK = re.compile(r"^\s+Location is heap block ")
LOST_STACK = "    [failed to restore the stack]"


def module_of(line):
    """The module a frame line names, or None when it names none."""
    frame = FRAME.match(line)
    return os.path.basename(frame.group(2)) if frame else None


def runtime(line):
    module = module_of(line)
    return "/libsanitizer/" in line or bool(module and any(p.match(module) for p in RUNTIME))


def foreign(line):
    module = module_of(line)
    return bool(module and any(p.match(module) for p in FOREIGN))


def made_by_them(stack):
    """Whether the code that made an access, the innermost frame that is
    not the C, C++ or sanitizer runtime, is one of the uninstrumented
    libraries: a block that libpulse allocates when our code calls it is
    libpulse's own write, whoever called."""
    for line in stack:
        if not runtime(line):
            return foreign(line)
    return False


def reports(lines):
    """Each report, between its two rulers, as its list of lines; one cut
    short by the end of the log too."""
    report = None
    for line in lines:
        if line.startswith("=================="):
            if report is None:
                report = []
            else:
                yield report
                report = None
            continue
        if report is not None:
            report.append(line.rstrip("\n"))
    if report:
        yield report


def sections(report, heading):
    """The frames of each section whose heading matches `heading`."""
    stacks, stack = [], None
    for line in report:
        if BARE_FRAME.match(line):
            if stack is not None:
                stack.append(line)
            continue
        stack = [] if heading.match(line) else None
        if stack is not None:
            stacks.append(stack)
    return stacks


def access_stacks(report):
    """The frames of the racing accesses: the sections headed by what was
    read or written, not where the memory is or who made the threads."""
    return sections(report, ACCESS)


def in_their_callback(stack):
    """Whether an access was made by code of ours that one of the libraries
    called back, in the frames below it."""
    ours = False
    for line in stack:
        if runtime(line):
            continue
        if foreign(line):
            return ours
        ours = True
    return False


def theirs(report):
    if not any("ThreadSanitizer: data race" in line for line in report):
        return False
    stacks = access_stacks(report)
    if len(stacks) != 2:
        return False
    if all(made_by_them(stack) for stack in stacks):
        return True
    blocks = sections(report, HEAP_BLOCK)
    theirs_block = len(blocks) == 1 and made_by_them(blocks[0])
    # An access whose stack TSan could not restore (its history ran out) is
    # judged by the block: libpulse passes its own blocks from thread to
    # thread through its free lists, also between the two connections of
    # the process (libVLC's and the output's), so that a block it allocated
    # and the other access is its own is one of those.
    if LOST_STACK in report and theirs_block:
        found = [stack for stack in stacks if stack]
        return len(found) == 1 and made_by_them(found[0])
    # libpulse recycles the blocks it hands to its callbacks through free
    # lists of its own, from thread to thread: a callback of ours that
    # reads what it was handed races with the next owner of the block.
    # Only when the block is theirs, and so is the other access.
    return (theirs_block and
            any(made_by_them(a) and in_their_callback(b) for a, b in (stacks, stacks[::-1])))


def main(paths):
    ours, foreign = [], 0
    for path in paths:
        with open(path, errors="replace") as log:
            for report in reports(log):
                if theirs(report):
                    foreign += 1
                else:
                    ours.append("\n".join(report))
    for report in ours:
        print("==================\n" + report)
    print("ThreadSanitizer: %d reports within the uninstrumented libraries, %d that may be ours"
          % (foreign, len(ours)))
    return 1 if ours else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
