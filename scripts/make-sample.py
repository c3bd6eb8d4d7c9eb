#!/usr/bin/env python3
"""Draws data/sample.bmp, the bitmap that ships with the program: a sunset over
hills and a lake, 192 x 128, in 32 flat colours. Written run-length encoded
(8 bits a pixel, BI_RLE8): flat colours make long runs, so the file stays at a
few KiB while the picture is big enough to look at. Python's standard library
only; the output is the same bytes on every run.

    python3 scripts/make-sample.py [OUT.bmp]     (default: data/sample.bmp)
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 192, 128
HORIZON = 100          # the lake's shore line
SUN_X, SUN_Y, SUN_R = 128, 60, 20


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def gradient(stops, count):
    """count colours evenly along a list of colour stops."""
    colours = []
    for i in range(count):
        t = i / (count - 1) * (len(stops) - 1)
        k = min(int(t), len(stops) - 2)
        colours.append(lerp(stops[k], stops[k + 1], t - k))
    return colours


# The colour table: sky bands, then the named colours, then the lake bands.
SKY = gradient([(29, 43, 83), (126, 37, 83), (255, 119, 168), (255, 163, 0)], 14)
NAMED = {
    "sun": (255, 236, 39),
    "mountain": (95, 58, 110),
    "mountain_far": (131, 79, 125),
    "hill": (31, 78, 74),
    "hill_near": (18, 52, 52),
    "shimmer": (255, 204, 110),
    "star": (255, 241, 232),
}
LAKE = gradient([(71, 45, 100), (18, 30, 60)], 11)
PALETTE = SKY + list(NAMED.values()) + LAKE
INDEX = {name: len(SKY) + i for i, name in enumerate(NAMED)}
assert len(PALETTE) <= 256


def sky(y):
    return min(len(SKY) - 1, y * len(SKY) // HORIZON)


def ridge(x, base, waves):
    return base + sum(a * math.sin(x / p + s) for a, p, s in waves)


def pixel(x, y):
    far = ridge(x, 76, [(7, 13, 0.5), (3, 5, 1.7)])
    mountain = ridge(x, 84, [(9, 23, 2.0), (3, 7, 0.3)])
    hill = ridge(x, 93, [(4, 31, 4.0), (1.5, 9, 1.0)])
    hill_near = ridge(x, 97, [(3, 19, 1.0)])
    if y < HORIZON:
        if y >= hill_near:
            return INDEX["hill_near"]
        if y >= hill:
            return INDEX["hill"]
        if y >= mountain:
            return INDEX["mountain"]
        if y >= far:
            return INDEX["mountain_far"]
        dx, dy = x - SUN_X, y - SUN_Y
        # The sun, cut by thin sky-coloured bars that widen towards the horizon.
        if dx * dx + dy * dy < SUN_R * SUN_R - SUN_R // 2 and not (dy > 0 and (dy % 6) < 1 + dy // 8):
            return INDEX["sun"]
        if y < 36 and ((x * 7919) ^ (y * 104729)) % 89 == 0:
            return INDEX["star"]
        return sky(y)
    # The lake: darker with depth, the sun's path as broken lines of light.
    depth = y - HORIZON
    half = 22 - depth * 0.6
    if depth % 3 == 1 and abs(x - SUN_X + 3 * math.sin(depth)) < half:
        return INDEX["shimmer"]
    return len(SKY) + len(NAMED) + min(len(LAKE) - 1, depth * len(LAKE) // (HEIGHT - HORIZON))


def rle8_row(row):
    """One row in encoded mode only: (count, index) pairs, then end of line."""
    out = bytearray()
    x = 0
    while x < len(row):
        run = 1
        while x + run < len(row) and run < 255 and row[x + run] == row[x]:
            run += 1
        out += bytes((run, row[x]))
        x += run
    return bytes(out) + b"\x00\x00"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "sample.bmp")
    rows = [[pixel(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]
    # Bottom-up, as run-length data must be; end of bitmap after the top row.
    data = b"".join(rle8_row(row) for row in reversed(rows))[:-2] + b"\x00\x01"
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    offset = 14 + 40 + len(table)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    # 2835 pixels a metre: 72 dots an inch.
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, len(data), 2835, 2835,
                       len(PALETTE), 0)
    with open(out, "wb") as f:
        f.write(header + info + table + data)


if __name__ == "__main__":
    main()
