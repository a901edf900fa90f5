#!/usr/bin/env python3
"""Prints the CPUs this process may run on, the least busy first (sampled over one second from
/proc/stat), so that on a shared machine the servers and wrk get the quietest cores."""
import os
import time


def sample():
    busy = {}
    with open("/proc/stat") as f:
        for line in f:
            name = line.split()[0]
            if name.startswith("cpu") and name != "cpu":
                values = list(map(int, line.split()[1:]))
                busy[int(name[3:])] = (sum(values), values[3] + values[4])
    return busy


def main():
    allowed = sorted(os.sched_getaffinity(0))
    before = sample()
    time.sleep(1)
    after = sample()

    def idle_share(cpu):
        total = after[cpu][0] - before[cpu][0]
        return (after[cpu][1] - before[cpu][1]) / total if total > 0 else 1.0

    print(" ".join(str(c) for c in sorted(allowed, key=lambda c: -idle_share(c))))


if __name__ == "__main__":
    main()
