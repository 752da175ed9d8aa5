#!/usr/bin/env python3
"""Draws the mouse cursors of the game (all our own, made by code).

Run from the repository root; writes 8-bit BMP files of 32 x 32 pixels into
content/packs/data/data/cursors/. Palette index 0 is black (outline), 1 white
(fill), 2 the see-through index that data/cursors.xml names. The outputs are
committed, so the build does not need Python.

  default.bmp  an arrow pointing up-left, hot spot (1, 1)
  wait.bmp     an hourglass, hot spot (15, 15)
  move.bmp     a four-way cross of arrows, hot spot (15, 15)
  target.bmp   a ring with a centre dot, hot spot (15, 15)
"""
import os
import struct

OUT = "content/packs/data/data/cursors"
SIZE = 32
BLACK, WHITE, CLEAR = 0, 1, 2


def blank():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def outline(img):
    """Gives every white pixel a black border where it meets the see-through."""
    out = [row[:] for row in img]
    for y in range(SIZE):
        for x in range(SIZE):
            if img[y][x] != CLEAR:
                continue
            near = [(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
            if any(0 <= nx < SIZE and 0 <= ny < SIZE and img[ny][nx] == WHITE for nx, ny in near):
                out[y][x] = BLACK
    return out


def arrow():
    img = blank()
    for y in range(1, 19):
        for x in range(1, 2 + (y - 1) * 11 // 17):
            img[y][x] = WHITE
    for y in range(14, 25):  # the tail, leaning down-right
        x0 = 5 + (y - 14) // 2
        for x in range(x0, x0 + 3):
            img[y][x] = WHITE
    return outline(img)


def hourglass():
    img = blank()
    for y in range(4, 28):
        half = abs(y - 15.5)
        width = int(half * 0.8) + 1
        for x in range(15 - width, 17 + width):
            img[y][x] = WHITE
    for x in range(6, 26):
        img[3][x] = WHITE
        img[28][x] = WHITE
    return outline(img)


def cross():
    img = blank()
    for i in range(5, 27):
        for w in (15, 16):
            img[i][w] = WHITE
            img[w][i] = WHITE
    for k in range(4):  # arrow heads
        for d in range(-k, k + 2):
            img[4 + k][15 + d] = WHITE
            img[27 - k][15 + d] = WHITE
            img[15 + d][4 + k] = WHITE
            img[15 + d][27 - k] = WHITE
    return outline(img)


def ring():
    img = blank()
    for y in range(SIZE):
        for x in range(SIZE):
            r = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
            if 9 <= r <= 11.5 or r <= 1.6:
                img[y][x] = WHITE
    return outline(img)


def write_bmp(path, img):
    palette = [(0, 0, 0), (255, 255, 255), (255, 0, 255)] + [(0, 0, 0)] * 253
    rows = b"".join(bytes(img[y]) for y in reversed(range(SIZE)))  # bottom-up, 32 bytes a row
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + rows)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, draw in (("default", arrow), ("wait", hourglass), ("move", cross), ("target", ring)):
        write_bmp(os.path.join(OUT, name + ".bmp"), draw())


if __name__ == "__main__":
    main()
