#!/usr/bin/env python3
"""Draws the mouse cursors of the game (all our own, made by code).

  make_cursors.py OUTDIR

writes 8-bit BMP files of 32 x 32 pixels into OUTDIR/data/cursors/ (the build
packs OUTDIR as cursors.pak; nothing is committed). Palette index 0 is black
(outline), 1 white (fill), 2 the see-through magenta (data/cursors.xml names
its place, the corner (31, 31), with "transpx" and "transpy"), 3 red and 4
steel grey.

  default.bmp  an arrow pointing up-left, hot spot (1, 1)
  wait.bmp     an hourglass, hot spot (15, 15)
  move.bmp     a four-way cross of arrows, hot spot (15, 15)
  target.bmp   a ring with a centre dot, hot spot (15, 15)
  attack.bmp   a sword pointing up-left with a red hilt, hot spot (2, 2)
  talk.bmp     a speech bubble with three dots, hot spot (6, 24) at its tail
"""
import os
import struct
import sys

SIZE = 32
BLACK, WHITE, CLEAR, RED, STEEL = 0, 1, 2, 3, 4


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
            if any(0 <= nx < SIZE and 0 <= ny < SIZE and img[ny][nx] not in (CLEAR, BLACK) for nx, ny in near):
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


def sword():
    """A blade on the diagonal from the top-left, a cross guard and a red grip."""
    img = blank()
    for i in range(2, 20):  # the blade, three pixels wide, steel with a white edge
        img[i][i] = WHITE
        img[i][i + 1] = STEEL
        img[i + 1][i] = STEEL
    for k in range(-4, 5):  # the guard across the blade
        x, y = 20 + k, 20 - k
        img[y][x] = RED
        img[y + 1][x] = RED
    for i in range(21, 26):  # the grip
        img[i][i] = RED
        img[i][i + 1] = RED
    img[26][26] = WHITE  # the pommel
    img[26][27] = WHITE
    img[27][26] = WHITE
    return outline(img)


def bubble():
    img = blank()
    for y in range(4, 20):  # the bubble, an ellipse
        for x in range(2, 30):
            if ((x - 15.5) / 13.5) ** 2 + ((y - 11.5) / 7.5) ** 2 <= 1:
                img[y][x] = WHITE
    for k in range(7):  # the tail, down to the hot spot
        for x in range(4 + k // 2, 10 - k // 2):
            img[19 + k][x] = WHITE
    for cx in (10, 15, 20):  # the dots
        for y in (11, 12):
            img[y][cx] = BLACK
            img[y][cx + 1] = BLACK
    return outline(img)


def write_bmp(path, img):
    palette = [(0, 0, 0), (255, 255, 255), (255, 0, 255), (200, 30, 30), (150, 160, 175)] + [(0, 0, 0)] * 251
    rows = b"".join(bytes(img[y]) for y in reversed(range(SIZE)))  # bottom-up, 32 bytes a row
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + rows)


def main(argv):
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: make_cursors.py OUTDIR\n")
        return 2
    out = os.path.join(argv[1], "data", "cursors")
    os.makedirs(out, exist_ok=True)
    drawings = (("default", arrow), ("wait", hourglass), ("move", cross), ("target", ring), ("attack", sword),
                ("talk", bubble))
    for name, draw in drawings:
        img = draw()
        assert img[SIZE - 1][SIZE - 1] == CLEAR, name  # the see-through corner data/cursors.xml names
        write_bmp(os.path.join(out, name + ".bmp"), img)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
