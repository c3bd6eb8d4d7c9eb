#!/usr/bin/env python3
"""Writes the benchmark's input bitmaps: a photo-like picture (smooth colour
gradients with a fine texture) at 24 bits, or at 8 bits with a 256-colour
table, stored as they are or run-length coded (rle8: runs of 3 and more,
the rest as literal pixels). No resolution fields, bottom-up, as most
writers store them. "bomb" is a run-length header of any size whose codes
end at once (1,080 bytes): a black picture that costs no file.

    genbmp.py 24|8|rle8 WIDTH HEIGHT OUT.bmp [SEED]
    genbmp.py 24|8|rle8 WIDTH HEIGHT 'OUT%03d.bmp' COUNT   (COUNT files, seeds 1..COUNT)
    genbmp.py bomb WIDTH HEIGHT OUT.bmp

Rows repeat from a small set (64 texture shifts x 32 brightness lifts), each
made with one bytes.translate of a prepared row, so even 30000 x 20000
(1.8 GB) takes seconds and little memory.
"""
import random
import struct
import sys


def main():
    bits, width, height, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    if bits == "bomb":
        bomb(width, height, out)
        return
    number = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    if "%" in out:
        for seed in range(1, number + 1):
            write(bits, width, height, out % seed, seed)
    else:
        write(bits, width, height, out, number)


# LIFT[k] adds k * 6 to every byte, modulo 256.
LIFT = [bytes((v + k * 6) & 0xFF for v in range(256)) for k in range(32)]


PALETTE = b"".join(bytes((i, (i * 3) % 256, 255 - i, 0)) for i in range(256))


def headers(width, height, bits, compression, palette, data_size):
    offset = 14 + 40 + len(palette)
    # Sizes past 4 GiB do not fit the header's size fields; readers take the
    # width and height instead, and so do we.
    header = b"BM" + struct.pack("<IHHI", (offset + data_size) & 0xFFFFFFFF, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, data_size & 0xFFFFFFFF, 0, 0, 0, 0)
    return header + info + palette


def bomb(width, height, out):
    with open(out, "wb") as f:
        f.write(headers(width, height, 8, 1, PALETTE, 2) + b"\0\1")


# One row as RLE8 codes, split into control bytes and pixel bytes
# (controls[i] then pixels[i]), so a lifted copy of the row is coded by
# translating the pixel bytes alone.
def rle8_row(row):
    controls, pixels, literal = [], [], bytearray()
    pad = b""

    def flush():
        nonlocal pad, literal
        while literal:
            part, literal = bytes(literal[:255]), literal[255:]
            if len(part) < 3:  # too short for a literal: runs of one
                for v in part:
                    controls.append(pad + b"\1")
                    pixels.append(bytes((v,)))
                    pad = b""
                continue
            controls.append(pad + bytes((0, len(part))))
            pixels.append(part)
            pad = b"\0" if len(part) & 1 else b""

    i, n = 0, len(row)
    while i < n:
        j = i + 1
        while j < n and j - i < 255 and row[j] == row[i]:
            j += 1
        if j - i >= 3:
            flush()
            controls.append(pad + bytes((j - i,)))
            pixels.append(row[i:i + 1])
            pad = b""
        else:
            literal += row[i:j]
        i = j
    flush()
    controls.append(pad + b"\0\0")  # end of line
    pixels.append(b"")
    return controls, pixels


def write(bits, width, height, out, seed):
    rle = bits == "rle8"
    bits = 8 if rle else int(bits)
    rng = random.Random(seed)
    bpp = 3 if bits == 24 else 1
    stride = (width * bpp + 3) & ~3
    palette = PALETTE if bits == 8 else b""
    # One long row of texture; each picture row is a shifted slice of it over
    # per-channel colour ramps, lifted by a vertical gradient.
    n = width * bpp
    texture = bytes(rng.randrange(0, 24) for _ in range(n + 64 * 37))
    ramp = bytes(((x // bpp) * 256 * (1 + x % bpp) // max(1, width)) & 0xFF for x in range(n))
    pad = bytes(stride - n)
    shifted = {}
    with open(out, "wb") as f:
        f.write(headers(width, height, bits, 1 if rle else 0, palette, 0 if rle else stride * height))
        coded = 0
        for y in range(height):
            shift = (y % 64) * 37
            base = shifted.get(shift)
            if base is None:
                base = bytes((a + b) & 0xFF for a, b in zip(ramp, texture[shift:shift + n]))
                shifted[shift] = rle8_row(base) if rle else base
                base = shifted[shift]
            lift = LIFT[(y * 32) // height]
            if rle:
                row = b"".join(c + p.translate(lift) for c, p in zip(*base))
                coded += len(row)
                f.write(row)
            else:
                f.write(base.translate(lift) + pad)
        if rle:
            f.write(b"\0\1")  # end of bitmap
            f.seek(0)
            f.write(headers(width, height, bits, 1, palette, coded + 2))


if __name__ == "__main__":
    main()
