#!/usr/bin/env python3
# Writes a burst-series key from its inputs, independently of the C++ code.
# Usage: series_key.py PIPELINE WINDOW_NS MIN_SIZE [snap FID SIZE MTIME_NS CAPTURED_NS]... [id N]...
import hashlib
import struct
import sys


def text(t):
    b = t.encode("utf-8")
    return struct.pack("<Q", len(b)) + b


def main(argv):
    pipeline, window, min_size = argv[0], int(argv[1]), int(argv[2])
    out = text("brevalith-series-key-v1") + text("series-v1") + text("raw-jpeg-exclude-pair-v1")
    out += text(pipeline) + struct.pack("<Q", window) + struct.pack("<Q", min_size)
    rest = argv[3:]
    i = 0
    while i < len(rest):
        if rest[i] == "snap":
            fid, size, mtime, captured = rest[i + 1], int(rest[i + 2]), int(rest[i + 3]), int(rest[i + 4])
            out += text(fid) + struct.pack("<Q", size) + struct.pack("<q", mtime) + struct.pack("<q", captured)
            i += 5
        elif rest[i] == "id":
            out += struct.pack("<Q", int(rest[i + 1]))
            i += 2
        else:
            raise SystemExit("bad argument " + rest[i])
    print("series:" + hashlib.sha256(out).hexdigest()[:32])


main(sys.argv[1:])
