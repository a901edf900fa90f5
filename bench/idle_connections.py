#!/usr/bin/env python3
"""Opens keep-alive connections to a server, makes one request on each, leaves them all idle
and prints the growth of the server's resident memory per connection at the margin: from COUNT/2
idle connections to COUNT, so that pools and buffers that the first connections fill are not
counted as the cost of one more.

usage: idle_connections.py PORT PATH COUNT PID [PID...]
prints: COUNT RSS_AT_HALF_KIB RSS_AT_COUNT_KIB BYTES_PER_CONNECTION
The resident memory is the sum of VmRSS over the given processes and their children. Bounded:
it gives up after 60 seconds.
"""
import os
import selectors
import socket
import sys
import time

DEADLINE_SECONDS = 60
BATCH = 200  # connections in flight at a time, so the server's per-request memory stays small


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def with_children(pids):
    found = list(pids)
    for pid in pids:
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                found.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return found


def one_batch(port, request, count, deadline):
    sel = selectors.DefaultSelector()
    socks = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=10)
        s.setblocking(False)
        s.send(request)
        sel.register(s, selectors.EVENT_READ)
        socks.append(s)
    pending = set(socks)
    while pending and time.monotonic() < deadline:
        for key, _ in sel.select(timeout=1):
            s = key.fileobj
            # The answers are small: the first read holds the whole head and body.
            if s.recv(65536):
                sel.unregister(s)
                pending.discard(s)
    sel.close()
    if pending:
        raise SystemExit("no answer on %d connections" % len(pending))
    return socks


def main():
    port, path, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    pids = with_children([int(p) for p in sys.argv[4:]])
    request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % path).encode()
    deadline = time.monotonic() + DEADLINE_SECONDS
    held = []
    half = count // 2
    before = 0
    for target in (half, count):
        while len(held) < target:
            if time.monotonic() > deadline:
                raise SystemExit("gave up after %d connections" % len(held))
            held.extend(one_batch(port, request, min(BATCH, target - len(held)), deadline))
        time.sleep(1)
        if target == half:
            before = rss_kib(pids)
    after = rss_kib(pids)
    print("%d %d %d %.0f" % (count, before, after, (after - before) * 1024 / (count - half)))
    for s in held:
        s.close()


if __name__ == "__main__":
    main()
