#!/usr/bin/env python3
"""Draws the game screen's bars for each people: usage make_bar_images.py DIR.

Writes under DIR/gameres/ one folder per people (cmdbar/ the Gauls,
cmdbarRome/, cmdbarCarthage/, cmdbarIberia/), each with
- back.bmp: the command bar's backdrop, a nine-slice plate (64 x 54) the
  bar stretches over the screen's width;
- infobar.bmp: the information bar's frame (64 x 80, nine-slice);
- empty_back.bmp: the empty bar's plate (64 x 54, nine-slice);
- empty_<action>.bmp: the empty bar's nine buttons (menu, notes, qsave,
  qload, diplomacy, chat, map, help, party);
- abort.bmp: the cancel button shown while an order waits for its target;
- <order>.bmp: a button for every order of data/commands (the names the
  commands' "button" attributes give, the ships' orders included).
The quick-info icons' pictures go under DIR/gameres/infobar/: common/back.bmp
(52 x 60, a plain shield; a run-length back.rle beside it, which the game
draws in the owner's colour, takes its place when present), common/qi_empty.hi.bmp (an empty slot with a plus in its
assign corner) and, per people (rome, carthage, iberia, gaul),
qi_frame1.hi.bmp and qi_frame2.hi.bmp (the frame, the second one lit for the
group selected now; pure green 0x3E0 see-through). 16-bit 5-5-5 BMPs.
Every button is 40 x 40 a frame, three frames side by side: normal,
lit (under the pointer), greyed (not available). The plate's colour and
border are the people's own. 24-bit BMPs; nothing here is committed.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_command_buttons import SHIP_SYMBOLS, SYMBOLS, disc, polygon, strokes, union  # noqa: E402
from make_sample_images import bmp24  # noqa: E402

SIZE = 40
FRAMES = 3

# folder, plate, light edge, dark edge, ink
PEOPLES = {
    "cmdbar": ((120, 132, 70), (186, 196, 120), (52, 62, 26), (28, 34, 12)),
    "cmdbarRome": ((150, 44, 36), (222, 178, 92), (70, 16, 12), (250, 236, 200)),
    "cmdbarCarthage": ((96, 52, 112), (200, 170, 220), (40, 18, 52), (244, 230, 250)),
    "cmdbarIberia": ((170, 120, 48), (236, 204, 120), (82, 52, 16), (30, 40, 90)),
}

# The empty bar's actions and their symbols.
EMPTY = {
    # Three lines of a menu.
    "menu": strokes([(10, 12, 30, 12), (10, 20, 30, 20), (10, 28, 30, 28)], 1.8),
    # A sheet with writing and a folded corner.
    "notes": union(strokes([(11, 8, 24, 8), (11, 8, 11, 32), (11, 32, 29, 32), (29, 32, 29, 14), (24, 8, 29, 14)],
                           1.2), strokes([(14, 16, 25, 16), (14, 21, 25, 21), (14, 26, 22, 26)], 0.9)),
    # An arrow down into a chest.
    "qsave": union(strokes([(8, 24, 8, 32), (8, 32, 32, 32), (32, 32, 32, 24)], 1.6), strokes([(20, 6, 20, 22)], 1.8),
                   polygon([(13, 18), (27, 18), (20, 26)])),
    # An arrow up out of a chest.
    "qload": union(strokes([(8, 24, 8, 32), (8, 32, 32, 32), (32, 32, 32, 24)], 1.6), strokes([(20, 12, 20, 27)], 1.8),
                   polygon([(13, 14), (27, 14), (20, 6)])),
    # Two hands clasped.
    "diplomacy": union(strokes([(6, 24, 16, 18), (34, 24, 24, 18), (16, 18, 24, 18)], 2.2), disc(20, 18, 4.0)),
    # A speech bubble.
    "chat": union(lambda x, y: ((x + 0.5 - 20) / 13) ** 2 + ((y + 0.5 - 17) / 9) ** 2 <= 1.0,
                  polygon([(12, 22), (18, 24), (9, 33)])),
    # A folded map.
    "map": strokes([(7, 10, 15, 7), (15, 7, 25, 10), (25, 10, 33, 7), (33, 7, 33, 30), (33, 30, 25, 33),
                    (25, 33, 15, 30), (15, 30, 7, 33), (7, 33, 7, 10), (15, 7, 15, 30), (25, 10, 25, 33)], 1.2),
    # A question mark.
    "help": union(lambda x, y: 6.5 <= math.hypot(x + 0.5 - 20, y + 0.5 - 14) <= 9.5 and not (y > 14 and x < 20),
                  strokes([(20, 22, 20, 26)], 1.8), disc(20, 31, 2.0)),
    # Three heads of a party.
    "party": union(disc(12, 16, 4), disc(20, 13, 4.5), disc(28, 16, 4),
                   strokes([(6, 32, 12, 22), (12, 22, 18, 32), (14, 32, 20, 20), (20, 20, 26, 32),
                            (22, 32, 28, 22), (28, 22, 34, 32)], 1.4)),
}

ABORT = strokes([(11, 11, 29, 29), (29, 11, 11, 29)], 3.4)


def mask(shape):
    return [[bool(shape(x, y)) for x in range(SIZE)] for y in range(SIZE)]


def shade(colour, amount):
    return tuple(max(0, min(255, int(c * amount))) for c in colour)


def grey(colour):
    v = (colour[0] * 3 + colour[1] * 6 + colour[2]) // 10
    return (v, v, v)


def write_button(path, shape_mask, people, ink=None):
    plate, light, dark, people_ink = people
    ink = ink or people_ink

    def pixel(x, y):
        frame, fx = divmod(x, SIZE)
        lit = frame == 1
        off = frame == 2
        if fx in (0, 1) or y in (0, 1):
            c = light
        elif fx in (SIZE - 1, SIZE - 2) or y in (SIZE - 1, SIZE - 2):
            c = dark
        elif shape_mask[y][fx]:
            c = ink
        else:
            c = shade(plate, 1.0 - (((fx + y) % 7 == 0) * 0.06))
        if lit:
            c = shade(c, 1.25)
        if off:
            c = shade(grey(c), 0.7)
        return c
    bmp24(path, SIZE * FRAMES, SIZE, pixel)


def write_plate(path, width, height, people, band):
    plate, light, dark, _ = people

    def pixel(x, y):
        if y < 2 or x < 2:
            return light
        if y >= height - 2 or x >= width - 2:
            return dark
        if band and (y == 4 or y == height - 5):
            return shade(light, 0.85)
        return shade(plate, 0.55 + 0.1 * ((x // 4 + y // 4) % 2))
    bmp24(path, width, height, pixel)


# The quick-info icons' frames per people: (rim, lit rim).
QUICK_INFO_PEOPLES = {
    "rome": ((222, 178, 92), (255, 236, 150)),
    "carthage": ((200, 170, 220), (250, 226, 255)),
    "iberia": ((236, 204, 120), (255, 246, 180)),
    "gaul": ((186, 196, 120), (236, 250, 170)),
}
QI_W, QI_H = 52, 60
QI_KEY = 0x3E0


def pack555(c):
    return (min(31, c[0] >> 3) << 10) | (min(31, c[1] >> 3) << 5) | min(31, c[2] >> 3)


def bmp555(path, width, height, pixel):
    row = (width * 2 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = b"".join(struct.pack("<H", pixel(x, y)) for x in range(width))
        data += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 16, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def write_quick_info(root):
    common = os.path.join(root, "gameres", "infobar", "common")
    os.makedirs(common, exist_ok=True)

    def back(x, y):
        # A shield with a light top fading to a darker foot.
        t = y / (QI_H - 1)
        return pack555(shade((150, 150, 160), 1.1 - 0.5 * t))
    bmp555(os.path.join(common, "back.bmp"), QI_W, QI_H, back)

    def empty(x, y):
        if x < 2 or y < 2 or x >= QI_W - 2 or y >= QI_H - 2:
            return pack555((60, 56, 48))
        if QI_W - 16 <= x < QI_W - 2 and 2 <= y < 16 and (x == QI_W - 9 or y == 8):
            return pack555((220, 210, 180))
        return pack555((24, 22, 20) if (x + y) % 2 else (30, 28, 24))
    bmp555(os.path.join(common, "qi_empty.hi.bmp"), QI_W, QI_H, empty)

    for people, (rim, lit) in QUICK_INFO_PEOPLES.items():
        folder = os.path.join(root, "gameres", "infobar", people)
        os.makedirs(folder, exist_ok=True)
        for n, colour in ((1, rim), (2, lit)):
            def frame(x, y, colour=colour, n=n):
                edge = min(x, y, QI_W - 1 - x, QI_H - 1 - y)
                if edge == 0:
                    return pack555(shade(colour, 0.5))
                if edge <= n:
                    return pack555(colour)
                # The corner that assigns: a small notch.
                if x >= QI_W - 16 and y < 16 and (x == QI_W - 16 or y == 15):
                    return pack555(shade(colour, 0.8))
                return QI_KEY
            bmp555(os.path.join(folder, "qi_frame%d.hi.bmp" % n), QI_W, QI_H, frame)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_bar_images.py DIR")
    symbols = {name: mask(shape) for name, (shape, _) in {**SYMBOLS, **SHIP_SYMBOLS}.items()}
    accents = {name: colour for name, (_, colour) in {**SYMBOLS, **SHIP_SYMBOLS}.items()}
    empty = {name: mask(shape) for name, shape in EMPTY.items()}
    abort = mask(ABORT)
    for folder, people in PEOPLES.items():
        out = os.path.join(sys.argv[1], "gameres", folder)
        os.makedirs(out, exist_ok=True)
        write_plate(os.path.join(out, "back.bmp"), 64, 54, people, True)
        write_plate(os.path.join(out, "empty_back.bmp"), 64, 54, people, False)
        write_plate(os.path.join(out, "infobar.bmp"), 64, 80, people, True)
        for name, shape_mask in symbols.items():
            # The red accents (stop, cancel) keep their colour on every plate.
            red = accents[name] if accents[name][0] > 150 and accents[name][1] < 60 else None
            write_button(os.path.join(out, name + ".bmp"), shape_mask, people, red)
        for name, shape_mask in empty.items():
            write_button(os.path.join(out, "empty_" + name + ".bmp"), shape_mask, people)
        write_button(os.path.join(out, "abort.bmp"), abort, people, (200, 30, 24))
    write_quick_info(sys.argv[1])


if __name__ == "__main__":
    main()
