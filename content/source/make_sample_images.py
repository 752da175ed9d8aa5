#!/usr/bin/env python3
"""Makes the sample images of the bundled data (all our own, drawn by code).

Run from the repository root; writes into content/packs/data/data/ui/ and the
program icon into content/packs/data/data/icons/. The outputs are committed,
so the build does not need Python.
"""
import math
import os
import struct

OUT = "content/packs/data/data/ui"
ICONS = "content/packs/data/data/icons"


def bmp24(path, width, height, pixel):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        line += bytes(row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def bmp8(path, width, height, palette, index):
    row = (width + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray(index(x, y) for x in range(width))
        line += bytes(row - len(line))
        data += line
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    offset = 54 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(data), 2835, 2835, len(palette), 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + data)


def hash2(x, y):
    n = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return (n ^ (n >> 16)) & 0xFF


def stone(x, y):
    # Cobbles: offset rows of rounded stones with grit.
    by = y // 16
    bx = (x + (8 if by % 2 else 0)) // 16
    cx = (x + (8 if by % 2 else 0)) % 16 - 7.5
    cy = y % 16 - 7.5
    edge = max(abs(cx), abs(cy))
    base = 96 + (hash2(bx, by) % 40)
    grit = hash2(x, y) % 14
    if edge > 6.5:
        v = 48 + grit
        return (v, v - 4, v - 10)
    shade = int(base + grit - cx - cy)
    return (shade, shade - 6, shade - 16)


def banner():
    palette = []
    for i in range(64):  # sky, light to deep blue
        palette.append((120 - i, 170 - i, 230 - i // 2))
    for i in range(64):  # hills, greens
        palette.append((40 + i // 2, 110 + i, 40 + i // 3))
    for i in range(64):  # soil and roads
        palette.append((110 + i, 80 + i // 2, 50))
    for i in range(64):  # sun and highlights
        palette.append((255, 200 + i // 2, 80 + i))

    def index(x, y):
        hill1 = 40 + 8 * math.sin(x / 23.0) + 4 * math.sin(x / 7.0)
        hill2 = 50 + 6 * math.sin(x / 31.0 + 1.3)
        if (x - 200) ** 2 + (y - 16) ** 2 < 100:
            return 192 + min(63, ((x - 200) ** 2 + (y - 16) ** 2) // 2)
        if y > hill2:
            return 128 + min(63, int((y - hill2) * 3) + hash2(x, y) % 6)
        if y > hill1:
            return 64 + min(63, int((y - hill1) * 4) + hash2(x, y) % 5)
        return min(63, y)

    return palette, index


def icon():
    """The program icon (resource 100): a tower on a blue shield, 32 x 32.

    Index 0 is pure magenta, which the window icon shows as transparent.
    """
    palette = [(255, 0, 255), (20, 24, 40), (40, 70, 150), (70, 110, 200),
               (200, 200, 190), (150, 150, 140), (230, 180, 40), (90, 60, 30)]

    def inside_shield(x, y):
        cx = x - 15.5
        if y < 3 or y > 29 or abs(cx) > 13:
            return False
        if y < 18:
            return True
        # The lower half narrows to a point.
        return abs(cx) <= 13 * (29 - y) / 11.0

    def index(x, y):
        if not inside_shield(x, y):
            return 0
        if not (inside_shield(x - 1, y) and inside_shield(x + 1, y) and
                inside_shield(x, y - 1) and inside_shield(x, y + 1)):
            return 1  # outline
        # A tower with three merlons and a gate.
        if 11 <= x <= 20 and 10 <= y <= 23:
            if 14 <= x <= 17 and y >= 19:
                return 7  # gate
            if y in (14, 18) and x % 3 == 0:
                return 5  # stone courses
            return 4
        if 7 <= y <= 9 and x in (11, 12, 15, 16, 19, 20):
            return 4
        if y == 5 and 15 <= x <= 16:
            return 6  # banner on top
        if 5 <= y <= 6 and x == 15:
            return 6
        return 3 if (x + y) % 7 else 2

    return palette, index


def main():
    os.makedirs(ICONS, exist_ok=True)
    palette, index = icon()
    bmp8(os.path.join(ICONS, "100.bmp"), 32, 32, palette, index)
    os.makedirs(OUT, exist_ok=True)
    bmp24(os.path.join(OUT, "tile.bmp"), 64, 64, stone)
    palette, index = banner()
    bmp8(os.path.join(OUT, "banner.bmp"), 256, 64, palette, index)


if __name__ == "__main__":
    main()
