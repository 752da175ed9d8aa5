#!/usr/bin/env python3
"""Draws the chest that holds items lying on the map (all our own, drawn by
code) and writes its description; make_entities.py calls it.

Writes content/source/entities/MapObjects/Chest/: Chest.ent.xml (type
"visual", no pass file: units walk up to it and over its place), chest.bmp (the
closed chest standing, 24-bit, magenta see-through) and chest_glint.bmp (a
glint running over the lock, six frames), played as animation 0 "glint".
The item holder classes ("DefItemHolder", "SupplyCache") show it.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_entities as ent  # noqa: E402

FOLDER = os.path.join(ent.OUT, "MapObjects", "Chest")
CELL, ORIGIN = (40, 36), (20, 28)
GLINT_FRAMES = 6
GLINT_MS = 110
WOOD, WOOD_DARK = (138, 88, 44), (96, 58, 28)
IRON, BRASS = (70, 72, 78), (214, 176, 62)


def box(cv, x0, x1, y0, y1, z0, z1, top, front, side):
    """An axis-aligned block seen from the front and above: x to the right,
    y (depth) into the picture, z up; screen y = origin - z - depth * 0.5."""
    ox, oy = ORIGIN
    for y in range(y0, y1):
        for x in range(x0, x1):
            # The lid's top face.
            sx, sy = ox + x, oy - z1 - int(y * 0.5)
            cv.put(sx, sy, 100 - y, top(x, y))
    for z in range(z0, z1):
        for x in range(x0, x1):
            # The front face at depth y0.
            sx, sy = ox + x, oy - z - int(y0 * 0.5)
            cv.put(sx, sy, 200 - z * 0.01, front(x, z))
        for y in range(y0, y1):
            # The right side face.
            sx, sy = ox + x1, oy - z - int(y * 0.5)
            cv.put(sx, sy, 150 - y, side(y, z))


def grain(colour, x, y, seed):
    f = 0.85 + 0.2 * ent.hash2(x // 2, y, seed)
    return tuple(max(0, min(255, int(c * f))) for c in colour)


def draw_chest(cv, glint=None):
    def front(x, z):
        if z in (3, 4, 12, 13) or x in (-12, -11, 10, 11):
            return IRON  # iron bands and corners
        if -2 <= x <= 1 and 6 <= z <= 10:
            return BRASS  # the lock plate
        return grain(WOOD, x + 40, z, 1) if (z // 3) % 2 == 0 else grain(WOOD_DARK, x + 40, z, 2)

    def top(x, y):
        if x in (-12, -11, 10, 11) or y in (1, 8):
            return IRON
        return ent.shade(grain(WOOD, x + 40, y, 3), 0.95)

    def side(y, z):
        if z in (3, 4, 12, 13):
            return ent.darker(IRON, 0.8)
        return ent.darker(grain(WOOD_DARK, y, z, 4), 0.75)

    box(cv, -12, 12, 0, 10, 0, 16, top, front, side)
    if glint is not None:
        # A bright spot sweeping over the lock plate and dying away.
        ox, oy = ORIGIN
        t = glint / float(GLINT_FRAMES - 1)
        gx = -2 + int(round(3 * t))
        strength = math.sin(math.pi * t)
        for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)):
            c = 255 if (dx, dy) == (0, 0) else int(220 + 35 * strength)
            cv.put(ox + gx + dx, oy - 8 + dy, 1000, (c, c, int(160 + 90 * strength)))


def make_chest(sheet):
    os.makedirs(FOLDER, exist_ok=True)
    still = ent.Canvas(*CELL)
    draw_chest(still)
    still.outline()
    ent.write_sheet(os.path.join(FOLDER, "chest.bmp"), {(0, 0): still}, 1, 1, CELL, (None,))
    frames = {}
    for f in range(GLINT_FRAMES):
        cv = ent.Canvas(*CELL)
        draw_chest(cv, f)
        cv.outline()
        frames[(0, f)] = cv
    ent.write_sheet(os.path.join(FOLDER, "chest_glint.bmp"), frames, 1, GLINT_FRAMES, CELL, (None,))
    offset = (-ORIGIN[0], -ORIGIN[1])
    images = [("chest", "index", 1, 1), ("chest_glint", "index", GLINT_FRAMES, 1)]
    anims = [("glint", 1, 1, ent.framed([GLINT_MS] * GLINT_FRAMES), (2, offset))]
    ent.write(os.path.join(FOLDER, "Chest.ent.xml"), ent.entity_xml(
        "Chest", "visual", 1, "", images, [("body", 1, offset[0], offset[1])],
        [("stand", 1, 1, 65536)], anims, state_offset=offset))
    sheet.append(("Chest", [still, frames[(0, GLINT_FRAMES // 2)]]))


if __name__ == "__main__":
    make_chest([])
