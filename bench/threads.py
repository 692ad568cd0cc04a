"""What a process's threads have done so far, read from /proc."""

import glob


def threads_cpu(pid):
    """A process's CPU time so far, every thread (s)."""
    total = 0
    for stat in glob.glob("/proc/%d/task/*/schedstat" % pid):
        with open(stat) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def threads_woke(pid):
    """How often a process's threads have gone to sleep and woken so far
    (voluntary context switches)."""
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        with open(status) as f:
            total += sum(int(line.split()[1]) for line in f
                         if line.startswith("voluntary_ctxt_switches"))
    return total
