#!/usr/bin/env python3
"""Draws the command-bar buttons of the orders in data/commands/.

Each button is a 40 x 40, 24-bit BMP: a bevelled bronze plate with a dark
symbol (move arrow, crossed swords, stop hand, doorway, hammer, training
figure, cancel cross, a catapult's throw, an arrow through a ring, a
crewman with a hammer, a catapult's frame with a plus). Run from anywhere; writes
content/packs/data/data/ui/commands/<order>.bmp. The outputs are committed.

The buttons of the ships' orders (a figure stepping onto a hull, figures
stepping off it, a galley with a plus, a boat with a plus) are not
committed: the build runs `make_command_buttons.py --ships DIR`, which
writes them into DIR/data/ui/commands/, packed as <run>/Packs/shipbuttons.pak.
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_sample_images import bmp24  # noqa: E402

SIZE = 40
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUT = os.path.join(ROOT, "content", "packs", "data", "data", "ui", "commands")

PLATE = (150, 112, 58)
LIGHT = (214, 176, 104)
SHADOW = (84, 58, 26)
INK = (36, 26, 14)
ACCENT = (170, 30, 24)


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def strokes(segments, width):
    def inside(x, y):
        return any(segment_distance(x + 0.5, y + 0.5, *s) <= width for s in segments)
    return inside


def polygon(points):
    def inside(x, y):
        px, py = x + 0.5, y + 0.5
        result = False
        for i in range(len(points)):
            ax, ay = points[i]
            bx, by = points[i - 1]
            if (ay > py) != (by > py) and px < (bx - ax) * (py - ay) / (by - ay) + ax:
                result = not result
        return result
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r


SYMBOLS = {
    # An arrow pointing up and right.
    "move": (union(strokes([(11, 29, 27, 13)], 2.6), polygon([(31, 9), (31, 22), (18, 9)])), INK),
    # Two crossed swords with guards.
    "attack": (strokes([(10, 10, 30, 30), (30, 10, 10, 30), (13, 22, 18, 27), (27, 22, 22, 27)], 1.8), INK),
    # A red octagon with a white bar.
    "stop": (polygon([(15, 7), (25, 7), (33, 15), (33, 25), (25, 33), (15, 33), (7, 25), (7, 15)]), ACCENT),
    # A doorway in a wall.
    "enter": (union(strokes([(8, 32, 32, 32), (10, 32, 10, 12), (30, 32, 30, 12), (10, 12, 30, 12)], 1.6),
                    polygon([(15, 32), (15, 19), (20, 15), (25, 19), (25, 32)])), INK),
    # A hammer: handle and head.
    "repair": (union(strokes([(12, 31, 24, 15)], 2.0), polygon([(19, 9), (30, 17), (26, 22), (15, 14)])), INK),
    # A figure with a plus.
    "train": (union(disc(17, 12, 4), strokes([(17, 17, 17, 27), (17, 27, 12, 33), (17, 27, 22, 33),
                                             (11, 21, 23, 21), (29, 10, 29, 20), (24, 15, 34, 15)], 1.6)), INK),
    # A red cross.
    "cancel": (strokes([(11, 11, 29, 29), (29, 11, 11, 29)], 3.0), ACCENT),
    # A catapult's arm thrown up, its stone flying off.
    "autofire": (union(strokes([(8, 31, 32, 31), (12, 31, 20, 23), (20, 23, 14, 9)], 1.8), disc(15, 8, 2.6),
                       disc(27, 9, 3.2)), INK),
    # A crewman with a hammer over his shoulder.
    "crew": (union(disc(15, 11, 4), strokes([(15, 16, 15, 26), (15, 26, 10, 33), (15, 26, 20, 33),
                                            (9, 20, 21, 20), (21, 20, 28, 10)], 1.6),
                   polygon([(25, 6), (33, 11), (31, 14), (23, 9)])), INK),
    # A catapult's frame on its wheels with a plus above.
    "catapult": (union(strokes([(6, 28, 26, 28), (10, 28, 18, 18), (18, 18, 12, 8), (29, 6, 29, 16),
                                (24, 11, 34, 11)], 1.6), disc(10, 31, 2.6), disc(22, 31, 2.6)), INK),
    # A ring, an arrow passing through it.
    "teleport": (union(lambda x, y: 8.0 <= math.hypot(x + 0.5 - 17, y + 0.5 - 20) <= 11.0,
                       strokes([(6, 20, 30, 20)], 1.6), polygon([(35, 20), (28, 14), (28, 26)])), INK),
}

# A hull seen from the side: the deck from (x0, y) to (x1, y), the keel
# below it.
def hull(x0, x1, y, depth):
    return polygon([(x0, y), (x1, y), (x1 - depth, y + depth), (x0 + depth, y + depth)])


SHIP_SYMBOLS = {
    # A figure stepping down onto a hull.
    "board": (union(hull(6, 34, 26, 6), disc(20, 8, 3.4), strokes([(20, 12, 20, 19), (20, 19, 16, 25),
                                                                 (20, 19, 24, 24), (14, 14, 26, 14)], 1.5)), INK),
    # Two figures stepping off a hull onto the shore, an arrow out.
    "unload": (union(hull(4, 24, 26, 5), disc(12, 12, 3), strokes([(12, 15, 12, 22), (8, 18, 16, 18)], 1.4),
                     strokes([(22, 16, 33, 16)], 1.6), polygon([(36, 16), (31, 12), (31, 20)])), INK),
    # A galley with its mast and sail, a plus above.
    "ship": (union(hull(5, 33, 27, 6), strokes([(18, 27, 18, 9)], 1.3), polygon([(19, 10), (29, 14), (19, 22)]),
                   strokes([(30, 3, 30, 9), (27, 6, 33, 6)], 1.2)), INK),
    # A small boat with an oar, a plus above.
    "boat": (union(hull(9, 29, 26, 5), strokes([(12, 20, 30, 33)], 1.3), strokes([(28, 5, 28, 15), (23, 10, 33, 10)],
                                                                                  1.4)), INK),
}


def button(symbol, colour, bar=False):
    def pixel(x, y):
        if x == 0 or y == 0:
            return LIGHT
        if x == SIZE - 1 or y == SIZE - 1:
            return SHADOW
        if bar and 12 <= x <= 27 and 18 <= y <= 21:
            return (240, 236, 228)
        if symbol(x, y):
            return colour
        # A faint diagonal grain on the plate.
        shade = ((x + y) % 7 == 0) * 8
        return tuple(max(0, c - shade) for c in PLATE)
    return pixel


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--ships":
        out = os.path.join(sys.argv[2], "data", "ui", "commands")
        os.makedirs(out, exist_ok=True)
        for name, (symbol, colour) in SHIP_SYMBOLS.items():
            bmp24(os.path.join(out, name + ".bmp"), SIZE, SIZE, button(symbol, colour))
        return
    os.makedirs(OUT, exist_ok=True)
    for name, (symbol, colour) in SYMBOLS.items():
        bmp24(os.path.join(OUT, name + ".bmp"), SIZE, SIZE, button(symbol, colour, bar=name == "stop"))


if __name__ == "__main__":
    main()
