#!/usr/bin/env python3
"""Times two commands in paired, alternating runs and prints one line:
median seconds of A, of B, and the median of the per-pair ratios A/B,
tab-separated. (Peak memory is measured apart, with /usr/bin/time: a child
of this interpreter would count the interpreter's pages in its own peak.)

    paired.py RUNS PREPARE -- A ARGS... -- B ARGS...

PREPARE is a shell command run (untimed) before every run, for instance to
empty an output folder. The commands run without a shell, so that the
timings hold no shell start-up; their output is discarded. Each pair runs
A then B, or B then A, in turn, so that neither always runs on a machine
the other has just warmed or loaded.
"""
import os
import statistics
import subprocess
import sys
import time


def run(argv, prepare):
    subprocess.run(prepare, shell=True, check=True)
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ,
                          file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                        (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(devnull)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(argv)}")
    return elapsed


def main():
    runs = int(sys.argv[1])
    prepare = sys.argv[2]
    rest = sys.argv[3:]
    assert rest[0] == "--"
    split = rest.index("--", 1)
    a, b = rest[1:split], rest[split + 1:]
    run(a, prepare)  # warm-up
    run(b, prepare)
    ta, tb, ratios = [], [], []
    for i in range(runs):
        if i % 2 == 0:
            x, y = run(a, prepare), run(b, prepare)
        else:
            y, x = run(b, prepare), run(a, prepare)
        ta.append(x), tb.append(y), ratios.append(x / y)
    med = statistics.median
    print(f"{med(ta):.4f}\t{med(tb):.4f}\t{med(ratios):.2f}")


main()
