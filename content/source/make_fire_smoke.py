#!/usr/bin/env python3
"""Draws the flames and the smoke of burning buildings (all our own, drawn by
code) and writes their descriptions; make_entities.py calls it.

Writes content/source/entities/MapObjects/Fire/: Fire.ent.xml and Smoke.ent.xml
(type "visual", no pass file), each with a still picture and three animations,
numbered as the game plays them by a fire's or a smoke's strength: 0 small,
1 middle, 2 big. Their layers lie over everything standing (z above the tall
buildings' tops), so flames on a roof show in front of the roof.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_entities as ent  # noqa: E402

FOLDER = os.path.join(ent.OUT, "MapObjects", "Fire")
FRAMES = 8
FIRE_Z, SMOKE_Z = 1041, 1042
FIRE_CELL, FIRE_ORIGIN = (40, 52), (20, 46)
SMOKE_CELL, SMOKE_ORIGIN = (56, 84), (24, 78)
# Per strength: tongues of flame (count, height, half width).
FLAMES = [(2, 14, 4.0), (3, 24, 6.5), (4, 38, 9.0)]
# Per strength: puffs of smoke (count, height climbed, largest radius, grey).
SMOKES = [(5, 34, 7.0, 150), (7, 52, 10.0, 120), (9, 70, 13.0, 92)]


def flame_colour(t, edge):
    """t: 0 at the base to 1 at the tip; edge: 0 in the core to 1 at the rim."""
    heat = max(0.0, 1.0 - 0.8 * t - 0.7 * edge)
    if heat > 0.75:
        return (255, 244, 170)
    if heat > 0.5:
        return (255, 200, 60)
    if heat > 0.25:
        return (240, 120, 30)
    return (190, 50, 20)


def draw_flames(cv, strength, phase):
    count, height, half = FLAMES[strength]
    ox, oy = FIRE_ORIGIN
    for i in range(count):
        spread = (i - (count - 1) / 2.0) * half * 0.9
        flicker = 0.75 + 0.25 * math.sin(phase * 2 * math.pi + i * 1.9)
        h = height * flicker * (1.0 if i % 2 == 0 else 0.8)
        sway = 1.5 * math.sin(phase * 2 * math.pi * 2 + i)
        for y in range(int(h) + 1):
            t = y / max(h, 1.0)
            w = half * (1.0 - t) ** 0.7 * (0.6 + 0.4 * math.sin(math.pi * min(1.0, t * 3 + 0.2)))
            cx = ox + spread + sway * t
            for x in range(int(cx - w) - 1, int(cx + w) + 2):
                edge = abs(x + 0.5 - cx) / max(w, 0.5)
                if edge > 1.0:
                    continue
                cv.put(x, oy - y, 10 + i - edge, flame_colour(t, edge))
    # Embers glowing at the base.
    for x in range(-int(half * count * 0.5) - 1, int(half * count * 0.5) + 2):
        if ent.hash2(x, int(phase * FRAMES), strength) > 0.4:
            cv.put(ox + x, oy + 1, 0, (150, 40, 16))


def draw_smoke(cv, strength, phase):
    count, climb, radius, grey = SMOKES[strength]
    ox, oy = SMOKE_ORIGIN
    for k in range(count):
        t = ((k + phase) / count) % 1.0
        r = radius * (0.6 + 0.4 * t)
        cx = ox + 10 * t * t + 2 * math.sin(k * 2.3)
        cy = oy - 6 - climb * t
        # Thinning as it rises: fewer pixels of the puff are drawn.
        keep = 1.0 - 0.6 * t
        for y in range(int(cy - r * 0.8) - 1, int(cy + r * 0.8) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                u, v = (x + 0.5 - cx) / r, (y + 0.5 - cy) / (r * 0.8)
                d = u * u + v * v
                if d > 1.0 or ent.hash2(x, y, k + 7 * strength) > keep:
                    continue
                light = 0.8 + 0.3 * max(0.0, -u * 0.6 - v * 0.8)
                g = max(0, min(255, int(grey * light + 40 * t)))
                cv.put(x, y, k * 10 - d, (g, g, min(255, g + 6)))


def make_one(sheet, name, drawer, strengths, cell, origin, z):
    lower = name.lower()
    images = [(lower, "index", 1, 1)]
    anims = []
    cells_shown = []
    for s, label in enumerate(strengths):
        frames = {}
        for f in range(FRAMES):
            cv = ent.Canvas(*cell)
            drawer(cv, s, f / FRAMES)
            frames[(0, f)] = cv
        file = "%s_%s" % (lower, label)
        ent.write_sheet(os.path.join(FOLDER, file + ".bmp"), frames, 1, FRAMES, cell, (None,))
        images.append((file, "index", FRAMES, 1))
        anims.append((label, 1, 1, ent.framed([110] * FRAMES), (len(images), (-origin[0], -origin[1]))))
        cells_shown.append(frames[(0, 0)])
        if s == 0:
            still = frames[(0, 0)]
    ent.write_sheet(os.path.join(FOLDER, lower + ".bmp"), {(0, 0): still}, 1, 1, cell, (None,))
    ent.write(os.path.join(FOLDER, name + ".ent.xml"), ent.entity_xml(
        name, "visual", 1, "", images, [("flames" if z == FIRE_Z else "puffs", 1, -origin[0], -origin[1], z)],
        [("shown", 1, 1, 65536)], anims, state_offset=(-origin[0], -origin[1])))
    sheet.append((name, cells_shown))


def make_fire_smoke(sheet):
    os.makedirs(FOLDER, exist_ok=True)
    make_one(sheet, "Fire", draw_flames, ("small", "middle", "big"), FIRE_CELL, FIRE_ORIGIN, FIRE_Z)
    make_one(sheet, "Smoke", draw_smoke, ("thin", "middle", "thick"), SMOKE_CELL, SMOKE_ORIGIN, SMOKE_Z)
