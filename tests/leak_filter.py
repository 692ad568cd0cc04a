"""Reads a valgrind log and prints each block definitely lost that our own
code allocated: the first frame above the allocator (malloc, operator new
and the C++ library's containers) is one of our functions. A block that
glibc or a plugin allocated is theirs, even when our code is further down
its stack (libvlc_release unloading plugins from engine_close).

    leak_filter.py SOURCE-DIR LOG...    exit status 1 when any block is ours
"""

import os
import re
import sys

FRAME = re.compile(r"^==\d+==\s+(?:at|by) 0x[0-9A-Fa-f]+: (.*?)(?: \((.*)\))?\s*$")
COPIERS = ("strdup", "strndup", "__strdup", "__strndup")


def our_files(top):
    names = set()
    for folder in ("src", "players"):
        for name in os.listdir(os.path.join(top, folder)):
            names.add(name)
    return names


def is_allocator(function, where):
    """The allocator and the library code between it and its caller."""
    if function in COPIERS:
        return True
    if where.startswith("vg_replace_malloc.c") or "libstdc++" in where:
        return True
    # Inlined library templates: basic_string.h, new_allocator.h, stl_vector.h...
    file = where.split(":")[0]
    return file.endswith((".h", ".tcc")) or "." not in file


def allocating_file(stack):
    """The source file of the first frame above the allocator, or None."""
    for function, where in stack:
        if is_allocator(function, where):
            continue
        return where.split(":")[0]
    return None


def blocks(lines):
    """(header, stack) of each definitely lost block in the log."""
    block = None
    for line in lines:
        if "are definitely lost" in line:
            block = (line.rstrip("\n"), [])
            continue
        if block is None:
            continue
        frame = FRAME.match(line)
        if frame:
            block[1].append((frame.group(1), frame.group(2) or ""))
        else:
            yield block
            block = None
    if block is not None:
        yield block


def ours(log_lines, files):
    found = []
    for header, stack in blocks(log_lines):
        file = allocating_file(stack)
        if file in files:
            found.append(header + "\n" + "".join(
                "    %s (%s)\n" % frame for frame in stack))
    return found


def main():
    files = our_files(sys.argv[1])
    status = 0
    for log in sys.argv[2:]:
        with open(log, errors="replace") as text:
            found = ours(text.readlines(), files)
        for block in found:
            print(block)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
