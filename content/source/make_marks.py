#!/usr/bin/env python3
"""Draws the feedback marks (all our own, drawn by code) and writes their
descriptions; make_entities.py calls it.

Writes content/source/entities/MapObjects/Marks/: one .ent.xml per mark (type
"visual", no pass file) with a still picture and one animation, number 0,
which the game plays once or again and again while the mark lasts. A mark
stands over the head of what it follows (or on the ground for an order's
target), so its picture rises above its origin. Its layer lies over
everything standing.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_entities as ent  # noqa: E402

FOLDER = os.path.join(ent.OUT, "MapObjects", "Marks")
FRAMES = 8
FRAME_MS = 80
MARK_Z = 1043
CELL, ORIGIN = (32, 40), (16, 36)
GROUND_CELL, GROUND_ORIGIN = (40, 24), (20, 12)


def disc(cv, cx, cy, r, depth, colour):
    for y in range(int(cy - r) - 1, int(cy + r) + 2):
        for x in range(int(cx - r) - 1, int(cx + r) + 2):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                cv.put(x, y, depth, colour)


def ring(cv, cx, cy, rx, ry, width, colour):
    for y in range(int(cy - ry) - 2, int(cy + ry) + 3):
        for x in range(int(cx - rx) - 2, int(cx + rx) + 3):
            d = math.hypot((x + 0.5 - cx) / max(rx, 0.5), (y + 0.5 - cy) / max(ry, 0.5))
            if abs(d - 1.0) * max(rx, ry) <= width / 2.0:
                cv.put(x, y, 1, colour)


def line(cv, p0, p1, width, colour, depth=2):
    steps = int(max(abs(p1[0] - p0[0]), abs(p1[1] - p0[1])) * 2) + 1
    for i in range(steps + 1):
        t = i / steps
        disc(cv, p0[0] + (p1[0] - p0[0]) * t, p0[1] + (p1[1] - p0[1]) * t, width / 2.0, depth, colour)


def draw_order(cv, phase):
    """An order's target on the ground: a green ring closing in."""
    ox, oy = GROUND_ORIGIN
    r = 16 - 10 * phase
    ring(cv, ox, oy, r, r * 0.5, 2, (90, 230, 90))
    ring(cv, ox, oy, r * 0.5, r * 0.25, 1, (200, 255, 200))


def draw_rage(cv, phase):
    """A red burst of jagged rays."""
    ox, oy = ORIGIN
    cy = oy - 14
    for k in range(8):
        a = k * math.pi / 4 + phase * 0.6
        length = 8 + 5 * (0.5 + 0.5 * math.sin(phase * 2 * math.pi + k))
        line(cv, (ox, cy), (ox + math.cos(a) * length, cy + math.sin(a) * length), 2, (230, 40, 20))
    disc(cv, ox, cy, 3, 3, (255, 200, 60))


def draw_death_blow(cv, phase):
    """Two dark red slashes crossing."""
    ox, oy = ORIGIN
    cy = oy - 14
    s = 4 + 7 * min(1.0, phase * 2)
    line(cv, (ox - s, cy - s), (ox + s, cy + s), 3, (140, 0, 0))
    line(cv, (ox + s, cy - s), (ox - s, cy + s), 3, (200, 20, 20))


def draw_charge(cv, phase):
    """Yellow chevrons rushing upwards."""
    ox, oy = ORIGIN
    for k in range(3):
        y = oy - 6 - ((k * 8 + phase * 24) % 24)
        line(cv, (ox - 7, y + 5), (ox, y), 2, (250, 220, 40))
        line(cv, (ox, y), (ox + 7, y + 5), 2, (250, 220, 40))


def draw_defensive_stand(cv, phase):
    """A blue shield, glinting."""
    ox, oy = ORIGIN
    top = oy - 26
    for y in range(18):
        half = 8 if y < 9 else 8 * (1 - (y - 9) / 9.0)
        for x in range(int(ox - half), int(ox + half) + 1):
            glint = abs((x - ox) + (y - 9) - (phase * 36 - 18)) < 2
            cv.put(x, top + y, 1, (220, 240, 255) if glint else (50, 90, 200))
    ring(cv, ox, top + 7, 3, 3, 1, (240, 220, 90))


def draw_curse(cv, phase):
    """A purple swirl turning over the head."""
    ox, oy = ORIGIN
    cy = oy - 14
    for i in range(40):
        t = i / 40.0
        a = t * 4 * math.pi + phase * 2 * math.pi
        r = 2 + 9 * t
        disc(cv, ox + math.cos(a) * r, cy + math.sin(a) * r * 0.6, 1.2, t, (150 + int(80 * t), 40, 190))


def draw_exclamation(cv, phase):
    """A yellow exclamation mark, bobbing."""
    ox, oy = ORIGIN
    bob = 2 * math.sin(phase * 2 * math.pi)
    line(cv, (ox, oy - 30 + bob), (ox, oy - 14 + bob), 4, (250, 210, 40))
    disc(cv, ox, oy - 8 + bob, 2.2, 2, (250, 210, 40))


def draw_show(cv, phase):
    """White sparkles spreading out."""
    ox, oy = ORIGIN
    cy = oy - 14
    for k in range(6):
        a = k * math.pi / 3 + 0.3
        r = 2 + 12 * phase
        disc(cv, ox + math.cos(a) * r, cy + math.sin(a) * r, 1.8 * (1 - phase) + 0.6, 1, (255, 255, 230))


def draw_hide(cv, phase):
    """A grey puff drawing together."""
    ox, oy = ORIGIN
    cy = oy - 14
    for k in range(7):
        a = k * 2 * math.pi / 7
        r = 13 * (1 - phase) + 2
        disc(cv, ox + math.cos(a) * r, cy + math.sin(a) * r * 0.8, 3 * (1 - phase) + 1, k, (150, 150, 160))


def draw_death_magic(cv, phase):
    """Pale green wisps rising."""
    ox, oy = ORIGIN
    for k in range(4):
        t = (k / 4.0 + phase) % 1.0
        x = ox - 6 + 4 * k + 2 * math.sin(t * 2 * math.pi + k)
        y = oy - 4 - 26 * t
        disc(cv, x, y, 2.5 * (1 - t) + 0.8, k, (120, 230, 140))


# Name, drawer, cell and origin.
MARKS = [
    ("Feedback", draw_order, GROUND_CELL, GROUND_ORIGIN),
    ("Rage", draw_rage, CELL, ORIGIN),
    ("DeathBlow", draw_death_blow, CELL, ORIGIN),
    ("Charge", draw_charge, CELL, ORIGIN),
    ("DefensiveStand", draw_defensive_stand, CELL, ORIGIN),
    ("Curse", draw_curse, CELL, ORIGIN),
    ("Exclamation_Mark", draw_exclamation, CELL, ORIGIN),
    ("show_feedback", draw_show, CELL, ORIGIN),
    ("hide_feedback", draw_hide, CELL, ORIGIN),
    ("Death_Magic", draw_death_magic, CELL, ORIGIN),
]


def make_one(sheet, name, drawer, cell, origin):
    lower = name.lower()
    frames = {}
    for f in range(FRAMES):
        cv = ent.Canvas(*cell)
        drawer(cv, f / float(FRAMES))
        frames[(0, f)] = cv
    ent.write_sheet(os.path.join(FOLDER, lower + "_run.bmp"), frames, 1, FRAMES, cell, (None,))
    ent.write_sheet(os.path.join(FOLDER, lower + ".bmp"), {(0, 0): frames[(0, 0)]}, 1, 1, cell, (None,))
    offset = (-origin[0], -origin[1])
    images = [(lower, "index", 1, 1), (lower + "_run", "index", FRAMES, 1)]
    anims = [("run", 1, 1, ent.framed([FRAME_MS] * FRAMES), (2, offset))]
    ent.write(os.path.join(FOLDER, name + ".ent.xml"), ent.entity_xml(
        name, "visual", 1, "", images, [("mark", 1, offset[0], offset[1], MARK_Z)],
        [("shown", 1, 1, 65536)], anims, state_offset=offset))
    sheet.append((name, [frames[(0, f)] for f in (0, FRAMES // 2)]))


def make_marks(sheet):
    os.makedirs(FOLDER, exist_ok=True)
    for name, drawer, cell, origin in MARKS:
        make_one(sheet, name, drawer, cell, origin)


if __name__ == "__main__":
    make_marks([])
