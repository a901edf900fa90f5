#!/usr/bin/env python3
"""Holds a server at its descriptor limit and measures the CPU it uses there.

usage: descriptor_limit_cpu.py BINARY [LIMIT] [CLIENTS] [SECONDS]
Starts BINARY under `prlimit --nofile=LIMIT:LIMIT` (default 256) in an empty folder on a free
loopback port, then, for each kind of client, opens CLIENTS connections (default 400, more than
the limit leaves room for), waits a second, and reads the server's CPU time from /proc/PID/stat
over SECONDS (default 10). Then one more client asks for /api/ and the time to its answer is taken.
  idle: each client sends one request and then waits, a keep-alive connection between requests;
  busy: each client sends a request without its last line, so none of them may be closed.
prints one line per kind: KIND CPU_PERCENT_OF_ONE_CPU NEW_CLIENT_SECONDS ACCEPT_ERROR_LINES
(NEW_CLIENT_SECONDS is "none" when the new client got no answer within 10 seconds: with busy
clients nothing may be closed, so none is expected.)
Bounded: every wait gives up after 10 seconds; the server is killed at the end.
"""
import os
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def wait_listening(port, deadline):
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def ask(port, deadline):
    start = time.monotonic()
    got = b""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(b"GET /api/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        try:
            while time.monotonic() < deadline and b"\r\n\r\n" not in got:
                chunk = s.recv(4096)
                if not chunk:
                    break
                got += chunk
        except TimeoutError:
            pass
    return time.monotonic() - start if got.startswith(b"HTTP/1.1 200") else None


def measure(binary, limit, clients, seconds, kind):
    request = b"GET /api/ HTTP/1.1\r\nHost: x\r\n\r\n" if kind == "idle" else b"GET /api/ HTTP/1.1\r\nHost: x\r\n"
    with tempfile.TemporaryDirectory() as folder:
        port = free_port()
        log_path = os.path.join(folder, "log")
        with open(log_path, "wb") as log:
            server = subprocess.Popen(["prlimit", "--nofile=%d:%d" % (limit, limit), binary, "-p", str(port)],
                                      cwd=folder, stdout=subprocess.DEVNULL, stderr=log)
        held = []
        try:
            if not wait_listening(port, time.monotonic() + 10):
                return kind + " server did not start"
            for _ in range(clients):
                s = socket.create_connection(("127.0.0.1", port), timeout=10)
                s.sendall(request)
                held.append(s)
            time.sleep(1)
            before = cpu_ticks(server.pid)
            time.sleep(seconds)
            used = (cpu_ticks(server.pid) - before) / os.sysconf("SC_CLK_TCK")
            served = ask(port, time.monotonic() + 10)
            with open(log_path) as f:
                lines = sum(1 for line in f if "Accept error" in line)
            return "%s %.2f %s %d" % (kind, 100 * used / seconds, "%.3f" % served if served else "none", lines)
        finally:
            for s in held:
                s.close()
            server.kill()
            server.wait()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    limit = int(sys.argv[2]) if len(sys.argv) > 2 else 256
    clients = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 10
    for kind in ("idle", "busy"):
        print(measure(binary, limit, clients, seconds, kind), flush=True)


if __name__ == "__main__":
    main()
