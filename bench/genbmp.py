#!/usr/bin/env python3
"""Writes the benchmark's input bitmaps: a photo-like picture (smooth colour
gradients with a fine texture) at 24 bits, or at 8 bits with a 256-colour
table. No resolution fields, bottom-up, as most writers store them.

    genbmp.py 24|8 WIDTH HEIGHT OUT.bmp [SEED]
    genbmp.py 24|8 WIDTH HEIGHT 'OUT%03d.bmp' COUNT   (COUNT files, seeds 1..COUNT)
"""
import random
import struct
import sys


def main():
    bits, width, height, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    number = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    if "%" in out:
        for seed in range(1, number + 1):
            write(bits, width, height, out % seed, seed)
    else:
        write(bits, width, height, out, number)


def write(bits, width, height, out, seed):
    rng = random.Random(seed)
    bpp = 3 if bits == 24 else 1
    stride = (width * bpp + 3) & ~3
    palette = b""
    if bits == 8:
        palette = b"".join(bytes((i, (i * 3) % 256, 255 - i, 0)) for i in range(256))
    offset = 14 + 40 + len(palette)
    size = offset + stride * height
    header = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, stride * height, 0, 0, 0, 0)
    # One long row of texture; each picture row is a shifted slice of it over
    # per-channel colour ramps and a vertical gradient. Rows repeat from a
    # small set (64 shifts x 32 lifts), which keeps generation to seconds.
    n = width * bpp
    texture = bytes(rng.randrange(0, 24) for _ in range(n + 64 * 37))
    ramp = bytes(((x // bpp) * 256 * (1 + x % bpp) // max(1, width)) & 0xFF for x in range(n))
    pad = bytes(stride - n)
    rows = {}
    with open(out, "wb") as f:
        f.write(header + info + palette)
        for y in range(height):
            key = ((y % 64) * 37, (y * 32) // height)
            row = rows.get(key)
            if row is None:
                lift = key[1] * 6
                row = bytes((a + b + lift) & 0xFF for a, b in zip(ramp, texture[key[0]:key[0] + n])) + pad
                rows[key] = row
            f.write(row)


if __name__ == "__main__":
    main()
