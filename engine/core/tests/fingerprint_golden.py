#!/usr/bin/env python3
"""Independent fingerprint computation for the golden tests.

Prints one line per image kind and seed: bits as four hex words, colour signature, texture and
sharpness, computed from the same synthetic images the C++ test draws.
"""
import struct
import sys

MASK = (1 << 64) - 1


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def image(kind, seed):
    state = seed
    px = []
    for i in range(1024):
        state = (state * 6364136223846793005 + 1442695040888963407) & MASK
        noise = state >> 56
        x, y = i % 32, i // 32
        if kind == "noise":
            r, g, b = noise, (noise * 7 + x) & 255, (noise * 13 + y) & 255
        else:  # "blocks": large shapes with a little noise
            base = 200 if ((x // 8) + (y // 5)) % 2 == 0 else 40
            r = min(255, base + (noise & 15))
            g = (base + 3 * x) & 255
            b = (255 - base + y) & 255
        px.append((r, g, b, 255))
    return px


def fingerprint(px):
    y = [f32((0.299 * r + 0.587 * g) + 0.114 * b) for (r, g, b, _a) in px]
    edge = [32 * k // 9 for k in range(10)]
    cells = [[0.0] * 9 for _ in range(9)]
    for i in range(9):
        for j in range(9):
            s, n = 0.0, 0
            for row in range(edge[i], edge[i + 1]):
                for col in range(edge[j], edge[j + 1]):
                    s += y[row * 32 + col]
                    n += 1
            cells[i][j] = f32(s / n)
    words = [0, 0, 0, 0]
    texture = 0.0
    for r in range(8):
        for k in range(8):
            n = 8 * r + k
            if cells[r][k + 1] < cells[r][k]:
                words[n // 32] |= 1 << (31 - n % 32)
            if cells[r + 1][k] < cells[r][k]:
                words[2 + n // 32] |= 1 << (31 - n % 32)
            texture += abs(cells[r][k] - cells[r][k + 1]) + abs(cells[r][k] - cells[r + 1][k])
    texture *= 0.0078125
    s = sq = 0.0
    for row in range(1, 31):
        for col in range(1, 31):
            at = lambda rr, cc: y[rr * 32 + cc]
            lap = (((4.0 * at(row, col) - at(row, col - 1)) - at(row, col + 1)) - at(row - 1, col)) - at(row + 1, col)
            s += lap
            sq += lap * lap
    sharp = sq / 900.0 - (s / 900.0) ** 2
    sums = [[0, 0, 0] for _ in range(4)]
    for i, (r, g, b, _a) in enumerate(px):
        x, yy = i % 32, i // 32
        q = 2 * (yy >= 16) + (x >= 16)
        for c, v in enumerate((r, g, b)):
            sums[q][c] += v
    sig = [(sums[q][c] + 128) >> 8 for q in range(4) for c in range(3)]
    return words, sig, texture, sharp


def main():
    for kind in ("noise", "blocks"):
        for seed in (1, 7, 12345):
            words, sig, tex, sharp = fingerprint(image(kind, seed))
            print(kind, seed, " ".join("%08x" % w for w in words), " ".join(str(v) for v in sig),
                  repr(tex), repr(sharp))


if __name__ == "__main__":
    sys.exit(main())
