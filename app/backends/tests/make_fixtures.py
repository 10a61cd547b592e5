#!/usr/bin/env python3
# Makes the review fixtures: 64x48 24-bit BMPs of five distinct scenes (9,270 bytes each), byte
# copies of them, and fixed modification times set with os.utime.
# Usage: make_fixtures.py DEST   (writes DEST/lib)
#
# lib:  a/s0.bmp  b/s0-copy.bmp                   -> group 0 (items 1, 2)
#       a/s1.bmp  b/s1-1.bmp  b/s1-2.bmp          -> group 1 (items 3, 4, 5)
#       a/s2.bmp  s2-copy.bmp                     -> group 2 (items 6, 7)
import os
import shutil
import struct
import sys

WIDTH, HEIGHT = 64, 48
BMP_BYTES = 54 + WIDTH * 3 * HEIGHT  # rows of 192 bytes need no padding

# 2021-03-04 05:06:07 UTC plus a per-file offset, with nanoseconds that whole seconds lose.
BASE_NS = 1_614_834_367_000_000_000


def scene_cells(scene):
    """Per-scene random levels on a 16 x 12 grid of 4 x 4 pixel cells (a fixed LCG per scene),
    so each scene has texture in every direction and shares no structure with the others."""
    state = 0x9E3779B9 * (scene + 1) & 0xFFFFFFFF
    cells = []
    for _ in range(16 * 12):
        rgb = []
        for _ in range(3):
            state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
            rgb.append(state >> 24)
        cells.append(tuple(rgb))
    return cells


def scene_pixel(cells, x, y):
    return cells[(y // 4) * 16 + x // 4]


def scene_bmp(scene):
    header = struct.pack("<2sIHHI", b"BM", BMP_BYTES, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, WIDTH * 3 * HEIGHT,
                       2835, 2835, 0, 0)
    cells = scene_cells(scene)
    rows = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom-up
        for x in range(WIDTH):
            r, g, b = scene_pixel(cells, x, y)
            rows += bytes((b, g, r))
    data = header + info + bytes(rows)
    assert len(data) == BMP_BYTES
    return data


# (relative path, scene, seconds after BASE, extra nanoseconds)
LIB = [
    ("a/s0.bmp", 0, 0, 111),
    ("b/s0-copy.bmp", 0, 60, 222),
    ("a/s1.bmp", 1, 120, 333),
    ("b/s1-1.bmp", 1, 180, 444),
    ("b/s1-2.bmp", 1, 240, 555),
    ("a/s2.bmp", 2, 300, 666),
    ("s2-copy.bmp", 2, 360, 777),
]


def write_library(root, files):
    for rel, scene, secs, ns in files:
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(scene_bmp(scene))
        t = BASE_NS + secs * 1_000_000_000 + ns
        os.utime(path, ns=(t, t))


def make_lib(dest):
    root = os.path.join(dest, "lib")
    shutil.rmtree(root, ignore_errors=True)
    write_library(root, LIB)
    return root


if __name__ == "__main__":
    print(make_lib(sys.argv[1]))
