#!/usr/bin/env python3
"""Writes the load-test tree into the folder given as the only argument.

static/index.html   1 KiB page (the small page)
static/app.js       100 KiB script
static/big.bin      16 MiB file
data/list/          a directory of 500 entries (served as a listing under /data/list/)
data/doc-NNN.json   200 documents of about 2 KiB, each with a "title"
"""
import json
import os
import random
import sys

KIB = 1024


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def sized_text(head, size, fill):
    body = head
    while len(body) < size:
        body += fill
    return body[:size]


def small_page():
    head = b"<!DOCTYPE html>\n<html><head><title>bench</title></head><body>\n"
    tail = b"</body></html>\n"
    middle = sized_text(b"", KIB - len(head) - len(tail), b"<p>defview load test page.</p>\n")
    return head + middle + tail


def script():
    return sized_text(b"// bench script\n", 100 * KIB, b"function f(a, b) { return a + b; }\n")


def big_file():
    rng = random.Random(16)
    return rng.randbytes(16 * KIB * KIB)


def document(index):
    fields = [{"name": "field%d" % i, "type": "string", "describe": "A field of record %d, kept short." % index}
              for i in range(20)]
    doc = {"title": "Document %03d" % index, "version": 1, "fields": fields}
    return json.dumps(doc, indent=1).encode()


def main():
    root = sys.argv[1]
    write(os.path.join(root, "static", "index.html"), small_page())
    write(os.path.join(root, "static", "app.js"), script())
    write(os.path.join(root, "static", "big.bin"), big_file())
    for i in range(500):
        write(os.path.join(root, "data", "list", "entry-%04d.txt" % i), b"x\n")
    for i in range(200):
        write(os.path.join(root, "data", "doc-%03d.json" % i), document(i))


if __name__ == "__main__":
    main()
