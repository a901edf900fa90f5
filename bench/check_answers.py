#!/usr/bin/env python3
"""Fetches every scenario once from one server and checks the status and body length, so that a
misconfigured server cannot win a scenario by answering something cheaper.

usage: check_answers.py PORT SMALL_PAGE_PATH
Prints one line per scenario; exits 1 when an answer is not the expected one.
"""
import http.client
import sys

# (scenario, path or None for the small page, extra headers, expected status, expected length)
CHECKS = [
    ("small", None, {}, 200, 1024),
    ("app.js", "/app.js", {}, 200, 100 * 1024),
    ("16MiB", "/big.bin", {}, 200, 16 * 1024 * 1024),
    ("404", "/missing.html", {}, 404, None),
    ("listing", "/data/list/", {}, 200, None),
    ("range", "/app.js", {"Range": "bytes=0-1023"}, 206, 1024),
]


def main():
    port, small = int(sys.argv[1]), sys.argv[2]
    ok = True
    for name, path, headers, status, length in CHECKS:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request("GET", path or small, headers=headers)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        good = response.status == status and (length is None or len(body) == length)
        if name == "listing":
            good = good and body.count(b"entry-") >= 500
        print("  %-8s %d %8d bytes %s" % (name, response.status, len(body), "ok" if good else "UNEXPECTED"))
        ok = ok and good
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
