#!/usr/bin/env python3
"""Makes the prepared terrain art of the zoom map's picture (all our own,
made by code from the sample terrain).

Run from the repository root; reads content/packs/terrain/ (the type list
data/terrains.xml and its textures) and writes content/packs/minimap/ (the
pack minimap.pak), for each zoom z = 8, 16 and 32 map units a picture pixel:
  minimap/zoom<z>/terrain/<minimap>.bmp   24-bit: the first frame of each
                                          type's texture, box-averaged to
                                          one pixel per z / 2 map units (the
                                          picture is built at twice its
                                          final size) with a little more
                                          contrast, so that the land still
                                          reads at that size
  minimap/zoom<z>/terrain/transitions/<s><mmmm>.bmp
                                          8-bit masks of one 64-unit terrain
                                          cell at that size (64 / (z / 2)
                                          pixels wide, its projected rows
                                          high): the weight 0..255 of the
                                          upper texture; mask bits mmmm
                                          (top-left, top-right, bottom-right,
                                          bottom-left) mark the corners of
                                          the lower one. Set c serves even
                                          terrain rows, d odd ones; their
                                          ragged edges differ.
The outputs are committed, so the build does not need Python.
"""
import math
import os
import re
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_sample_images import bmp8  # noqa: E402

SOURCE = "content/packs/terrain"
OUT = "content/packs/minimap"
ZOOMS = (8, 16, 32)
FRAME = 128        # rows of a texture's first frame
CONTRAST = 1.2


def read_bmp16(path):
    """The 5-5-5 pixels of a 16-bit BMP as rows of (r, g, b) 8-bit tuples, top row first."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 16:
        raise ValueError(f"{path}: {bits} bits a pixel")
    stride = (width * 2 + 3) & ~3
    rows = []
    for r in range(abs(height)):
        y = abs(height) - 1 - r if height > 0 else r
        line = []
        for x in range(width):
            v = struct.unpack_from("<H", data, offset + y * stride + x * 2)[0]
            line.append(((v >> 10 & 31) * 255 // 31, (v >> 5 & 31) * 255 // 31, (v & 31) * 255 // 31))
        rows.append(line)
    return rows


def bmp24(path, width, height, pixel):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def shrink(rows, factor):
    """Box average by factor, then the contrast raised around the mean colour."""
    height = min(FRAME, len(rows)) // factor
    width = len(rows[0]) // factor
    out = []
    for y in range(height):
        line = []
        for x in range(width):
            acc = [0, 0, 0]
            for j in range(factor):
                for i in range(factor):
                    p = rows[y * factor + j][x * factor + i]
                    for c in range(3):
                        acc[c] += p[c]
            line.append([a / (factor * factor) for a in acc])
        out.append(line)
    mean = [sum(p[c] for line in out for p in line) / (width * height) for c in range(3)]
    return [[tuple(int(max(0, min(255, round(mean[c] + (p[c] - mean[c]) * CONTRAST)))) for c in range(3))
             for p in line] for line in out]


def hash3(x, y, seed):
    n = (x * 374761393 + y * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65535.0


def mask_value(mask, u, v, x, y, seed):
    """Weight of the upper texture at (u, v) in 0..1 of the cell: a corner
    blend, ragged by noise that fades out at the cell's edges."""
    tl, tr, br, bl = [0.0 if mask & bit else 1.0 for bit in (8, 4, 2, 1)]
    f = (tl * (1 - u) + tr * u) * (1 - v) + (bl * (1 - u) + br * u) * v
    window = math.sin(math.pi * u) * math.sin(math.pi * v)
    f += (hash3(x, y, seed + mask) - 0.5) * 0.5 * window
    t = max(0.0, min(1.0, (f - 0.35) / 0.3))
    return int(round(t * t * (3 - 2 * t) * 255))


def make_masks(zoom):
    half = zoom // 2
    width = 64 // half
    height = ((64 * 181) >> (half.bit_length() - 1 + 8)) + 1
    folder = f"{OUT}/minimap/zoom{zoom}/terrain/transitions"
    os.makedirs(folder, exist_ok=True)
    greys = [(v, v, v) for v in range(256)]
    for s, seed in (("c", 401), ("d", 409)):
        for m in range(1, 15):
            def weight(x, y, m=m, seed=seed):
                return mask_value(m, (x + 0.5) / width, (y + 0.5) / height, x, y, seed)
            bmp8(f"{folder}/{s}{m:04b}.bmp", width, height, greys, weight)


def main():
    with open(f"{SOURCE}/data/terrains.xml", encoding="utf-8") as f:
        listing = f.read()
    layers = re.findall(r'<layer[^>]*\bimage="([^"]+)"[^>]*\bminimap="([^"]+)"', listing)
    if not layers:
        raise SystemExit("no terrain layers found")
    for zoom in ZOOMS:
        folder = f"{OUT}/minimap/zoom{zoom}/terrain"
        os.makedirs(folder, exist_ok=True)
        for image, name in layers:
            rows = read_bmp16(f"{SOURCE}/{image}")
            small = shrink(rows, zoom // 2)
            bmp24(f"{folder}/{name}.bmp", len(small[0]), len(small), lambda x, y, s=small: s[y][x])
        make_masks(zoom)


if __name__ == "__main__":
    main()
