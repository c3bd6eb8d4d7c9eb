#!/usr/bin/env python3
"""Writes the benchmark's input bitmaps: a photo-like picture (smooth colour
gradients with a fine texture) at 24 bits, or at 8 bits with a 256-colour
table. No resolution fields, bottom-up, as most writers store them.

    genbmp.py 24|8 WIDTH HEIGHT OUT.bmp [SEED]
    genbmp.py 24|8 WIDTH HEIGHT 'OUT%03d.bmp' COUNT   (COUNT files, seeds 1..COUNT)

Rows repeat from a small set (64 texture shifts x 32 brightness lifts), each
made with one bytes.translate of a prepared row, so even 30000 x 20000
(1.8 GB) takes seconds and little memory.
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


# LIFT[k] adds k * 6 to every byte, modulo 256.
LIFT = [bytes((v + k * 6) & 0xFF for v in range(256)) for k in range(32)]


def write(bits, width, height, out, seed):
    rng = random.Random(seed)
    bpp = 3 if bits == 24 else 1
    stride = (width * bpp + 3) & ~3
    palette = b""
    if bits == 8:
        palette = b"".join(bytes((i, (i * 3) % 256, 255 - i, 0)) for i in range(256))
    offset = 14 + 40 + len(palette)
    size = offset + stride * height
    # Sizes past 4 GiB do not fit the header's size fields; readers take the
    # width and height instead, and so do we.
    header = b"BM" + struct.pack("<IHHI", size & 0xFFFFFFFF, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, (stride * height) & 0xFFFFFFFF, 0, 0, 0, 0)
    # One long row of texture; each picture row is a shifted slice of it over
    # per-channel colour ramps, lifted by a vertical gradient.
    n = width * bpp
    texture = bytes(rng.randrange(0, 24) for _ in range(n + 64 * 37))
    ramp = bytes(((x // bpp) * 256 * (1 + x % bpp) // max(1, width)) & 0xFF for x in range(n))
    pad = bytes(stride - n)
    shifted = {}
    with open(out, "wb") as f:
        f.write(header + info + palette)
        for y in range(height):
            shift = (y % 64) * 37
            base = shifted.get(shift)
            if base is None:
                base = bytes((a + b) & 0xFF for a, b in zip(ramp, texture[shift:shift + n]))
                shifted[shift] = base
            f.write(base.translate(LIFT[(y * 32) // height]) + pad)


if __name__ == "__main__":
    main()
