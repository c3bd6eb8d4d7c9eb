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
    genbmp.py layout:NAME WIDTH HEIGHT OUT.bmp [SEED]

Layouts (the 8-bit picture's colours stored another way, for timing each
layout the loader reads against the 24-bit one): 1, 4, rle4 (indexes cut to
1 or 4 bits), 16 (5-5-5), 16bf (5-6-5 bit fields), 32 (blue, green, red,
unused), 32bf (bit fields 8-8-8 in the top three bytes), 32bf10 (10-10-10
bit fields), os2 (8 bits, OS/2 1.x header), 24 (the same picture at 24
bits, to compare with), topdown (24 bits, top row first), 24of1 and 24of4
(the pictures of 1 and 4, rle4 at 24 bits, to compare those with).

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
    if bits.startswith("layout:"):
        layout(bits[7:], width, height, out, int(sys.argv[5]) if len(sys.argv) > 5 else 1)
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


def rle_nibble_row(row):
    """RLE4 codes of a row of 4-bit indexes: runs of 4 and more, the rest
    as literals of up to 252 pixels (whole bytes, padded to 16 bits)."""
    out = bytearray()
    i, n = 0, len(row)
    literal = []

    def flush():
        nonlocal literal
        while literal:
            part, literal = literal[:252], literal[252:]
            if len(part) < 3:
                for v in part:
                    out.extend((1, v << 4))
                continue
            packed = bytes((part[k] << 4) | (part[k + 1] if k + 1 < len(part) else 0) for k in range(0, len(part), 2))
            out.extend((0, len(part)))
            out.extend(packed)
            if len(packed) & 1:
                out.append(0)

    while i < n:
        j = i + 1
        while j < n and j - i < 255 and row[j] == row[i]:
            j += 1
        if j - i >= 4:
            flush()
            out.extend((j - i, (row[i] << 4) | row[i]))
        else:
            literal.extend(row[i:j])
        i = j
    flush()
    out.extend((0, 0))
    return bytes(out)


def layout(name, width, height, out, seed):
    """The 8-bit picture (as write() makes it) in another layout."""
    rng = random.Random(seed)
    n = width
    texture = bytes(rng.randrange(0, 24) for _ in range(n + 64 * 37))
    ramp = bytes((x * 256 // max(1, width)) & 0xFF for x in range(n))
    colours = [PALETTE[4 * i:4 * i + 3] for i in range(256)]  # blue, green, red
    cache = {}

    def indexes(y):
        shift = (y % 64) * 37
        base = cache.get(shift)
        if base is None:
            base = cache[shift] = bytes((a + b) & 0xFF for a, b in zip(ramp, texture[shift:shift + n]))
        return base.translate(LIFT[(y * 32) // height])

    def pack16(v):
        return bytes((v & 0xFF, v >> 8))

    def pack32(v):
        return struct.pack("<I", v)

    # Each layout: bits, compression, palette, masks, and a row-of-indexes
    # to stored-row function (cached: rows repeat).
    if name in ("1", "4", "rle4", "24of1", "24of4"):
        bits = 1 if name in ("1", "24of1") else 4
        levels = 2 if bits == 1 else 16
        palette = b"".join(bytes(PALETTE[4 * (i * 255 // (levels - 1)):4 * (i * 255 // (levels - 1)) + 4])
                           for i in range(levels))
        cut = bytes(v & 1 if bits == 1 else v >> 4 for v in range(256))
        if name.startswith("24of"):
            # The same picture at 24 bits: its colours as they are.
            level_colours = [palette[4 * i:4 * i + 3] for i in range(levels)]
            bits, palette = 24, b""

            def stored(row):
                return b"".join(level_colours[v] for v in row.translate(cut))
        elif name == "rle4":
            def stored(row):
                return rle_nibble_row(row.translate(cut))
        elif bits == 4:
            def stored(row):
                r = row.translate(cut)
                return bytes((r[k] << 4) | (r[k + 1] if k + 1 < n else 0) for k in range(0, n, 2))
        else:
            def stored(row):
                r = row.translate(cut)
                out = bytearray()
                for k in range(0, n, 8):
                    b = 0
                    for j in range(8):
                        b = (b << 1) | (r[k + j] if k + j < n else 0)
                    out.append(b)
                return bytes(out)
        compression = 2 if name == "rle4" else 0
        masks = None
    elif name in ("16", "16bf", "32", "32bf", "32bf10"):
        palette = b""
        if name == "16":
            pix = [pack16(((c[2] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[0] >> 3)) for c in colours]
            bits, compression, masks = 16, 0, None
        elif name == "16bf":
            pix = [pack16(((c[2] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[0] >> 3)) for c in colours]
            bits, compression, masks = 16, 3, (0xF800, 0x07E0, 0x001F)
        elif name == "32":
            pix = [bytes(c) + b"\0" for c in colours]
            bits, compression, masks = 32, 0, None
        elif name == "32bf":
            pix = [pack32((c[2] << 24) | (c[1] << 16) | (c[0] << 8)) for c in colours]
            bits, compression, masks = 32, 3, (0xFF000000, 0x00FF0000, 0x0000FF00)
        else:
            pix = [pack32(((c[2] * 4) << 20) | ((c[1] * 4) << 10) | (c[0] * 4)) for c in colours]
            bits, compression, masks = 32, 3, (0x3FF00000, 0x000FFC00, 0x000003FF)

        def stored(row):
            return b"".join(pix[v] for v in row)
    elif name in ("os2", "topdown", "24"):
        bits = 8 if name == "os2" else 24
        compression, masks = 0, None
        palette = b"".join(bytes(c) for c in colours) if name == "os2" else b""
        if name == "os2":
            def stored(row):
                return row
        else:
            def stored(row):
                return b"".join(colours[v] for v in row)
    else:
        sys.exit(f"genbmp.py: no layout {name}")

    rows = {}
    def row_of(y):
        key = ((y % 64) * 37, (y * 32) // height)
        r = rows.get(key)
        if r is None:
            r = stored(indexes(y))
            if compression != 2:
                r += bytes(-len(r) % 4)
            rows[key] = r
        return r

    order = range(height) if name == "topdown" else range(height)
    data = bytearray()
    chunks = []
    size = 0
    for y in order:
        r = row_of(y)
        chunks.append(r)
        size += len(r)
    if compression == 2:
        chunks.append(b"\0\1")
        size += 2
    if name == "os2":
        offset = 14 + 12 + len(palette)
        head = b"BM" + struct.pack("<IHHI", offset + size, 0, 0, offset)
        head += struct.pack("<IHHHH", 12, width, height, 1, bits) + palette
    else:
        extra = b"".join(struct.pack("<I", m) for m in masks) if masks else b""
        offset = 14 + 40 + len(extra) + len(palette)
        h = -height if name == "topdown" else height
        head = b"BM" + struct.pack("<IHHI", (offset + size) & 0xFFFFFFFF, 0, 0, offset)
        head += struct.pack("<IiiHHIIiiII", 40, width, h, 1, bits, compression, size & 0xFFFFFFFF, 0, 0,
                            len(palette) // 4 if palette else 0, 0)
        head += extra + palette
    with open(out, "wb") as f:
        f.write(head)
        for c in chunks:
            f.write(c)


if __name__ == "__main__":
    main()
