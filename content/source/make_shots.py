#!/usr/bin/env python3
"""Draws the shots of ranged fighters and catapults (all our own, drawn by
code) and writes their descriptions; make_entities.py calls it.

Writes content/source/entities/MapObjects/Shots/:
- Arrow, Javelin and SlingStone: one picture per facing (8 columns), three
  flight animations (0 and 1 a flat flight, 2 a slower lob: the game picks 0
  or 2 at each shot), drawn over everything standing.
- Stone (a catapult's stone, spinning as it flies), StoneShadow (its dark spot
  on the ground), Trail (a puff of dust the stone leaves behind, played once)
  and Blast (the stone bursting on the ground, played once).
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_entities as ent  # noqa: E402

FOLDER = os.path.join(ent.OUT, "MapObjects", "Shots")
# Shots fly over everything standing (z above the tall buildings' tops); the
# game lifts the layers deeper than 800 along an arrow's flight.
SHOT_Z = 1045
SHADOW_Z = ent.GROUND_Z + 10
# The flight animations of arrows: a flat flight and a slower lob (ms).
FLIGHT, LOB = 400, 480

WOOD = (132, 92, 52)
IRON = (150, 156, 162)
FEATHER = (236, 232, 220)
STONE = (128, 120, 108)
DUST = (170, 152, 120)


def facing_vector(facing):
    fx, fy = ent.norm(ent.FACINGS[facing])
    return fx, fy * ent.K


def draw_missile(cv, origin, facing, length, head, tail, shaft, tip_colour):
    """A straight missile along the facing, centred on the origin."""
    ox, oy = origin
    dx, dy = facing_vector(facing)
    d = math.hypot(dx, dy) or 1.0
    dx, dy = dx / d, dy / d
    for i in range(-length // 2, length // 2 + 1):
        x, y = ox + dx * i, oy + dy * i
        if i > length // 2 - head:
            colour = tip_colour
        elif i < -length // 2 + tail:
            colour = FEATHER
        else:
            colour = shaft
        cv.put(int(round(x)), int(round(y)), 10, colour)
        if i < -length // 2 + tail and tail > 1:
            # The fletching: a pixel on each side.
            cv.put(int(round(x - dy)), int(round(y + dx)), 9, FEATHER)
            cv.put(int(round(x + dy)), int(round(y - dx)), 9, FEATHER)


def draw_pebble(cv, origin, radius, spin, colour):
    ox, oy = origin
    for y in range(oy - radius - 1, oy + radius + 2):
        for x in range(ox - radius - 1, ox + radius + 2):
            u, v = (x + 0.5 - ox) / radius, (y + 0.5 - oy) / radius
            d = u * u + v * v
            if d > 1.0:
                continue
            light = 0.75 + 0.35 * max(0.0, -0.6 * u - 0.8 * v)
            grain = 0.9 + 0.2 * ent.hash2(int(x - ox + 3 * spin), int(y - oy), 5)
            cv.put(x, y, 10 - d, tuple(min(255, int(c * light * grain)) for c in colour))
    cv.outline()


def missile_entity(sheet, name, cell, drawer):
    lower = name.lower()
    origin = (cell[0] // 2, cell[1] // 2)
    cells = {}
    for facing in range(8):
        cv = ent.Canvas(*cell)
        drawer(cv, origin, facing)
        cells[(facing, 0)] = cv
    ent.write_sheet(os.path.join(FOLDER, lower + ".bmp"), cells, 8, 1, cell, (None,))
    off = (-origin[0], -origin[1])
    anims = [("fly", 1, 1, ent.framed([FLIGHT]), (1, off)), ("fly2", 1, 1, ent.framed([FLIGHT]), (1, off)),
             ("lob", 1, 1, ent.framed([LOB]), (1, off))]
    ent.write(os.path.join(FOLDER, name + ".ent.xml"), ent.entity_xml(
        name, "visual", 8, "", [(lower, "index", 1, 8)], [("shot", 1, off[0], off[1], SHOT_Z)],
        [("flying", 1, 1, 65536)], anims, state_offset=off))
    sheet.append((name, [cells[(c, 0)] for c in range(8)]))


def frames_entity(sheet, name, cell, origin, frames, duration, drawer, z):
    """One animation of frames pictures (one facing), and its first picture as
    the still state."""
    lower = name.lower()
    cells = {}
    for f in range(frames):
        cv = ent.Canvas(*cell)
        drawer(cv, origin, f / frames)
        cells[(0, f)] = cv
    ent.write_sheet(os.path.join(FOLDER, lower + ".bmp"), cells, 1, frames, cell, (None,))
    off = (-origin[0], -origin[1])
    anims = [("play", 1, 1, ent.framed([duration] * frames), (1, off))]
    ent.write(os.path.join(FOLDER, name + ".ent.xml"), ent.entity_xml(
        name, "visual", 1, "", [(lower, "index", frames, 1)], [("body", 1, off[0], off[1], z)],
        [("shown", 1, 1, 65536)], anims, state_offset=off))
    sheet.append((name, [cells[(0, f)] for f in range(frames)]))


def draw_stone(cv, origin, phase):
    draw_pebble(cv, origin, 6, phase * 8, STONE)


def draw_shadow(cv, origin, phase):
    ox, oy = origin
    for y in range(oy - 3, oy + 4):
        for x in range(ox - 7, ox + 8):
            u, v = (x + 0.5 - ox) / 7.0, (y + 0.5 - oy) / 3.5
            if u * u + v * v <= 1.0 and (x + y) % 2 == 0:
                cv.put(x, y, 0, (20, 18, 16))


def draw_trail(cv, origin, phase):
    ox, oy = origin
    r = 3 + 5 * phase
    keep = 1.0 - 0.8 * phase
    for y in range(int(oy - r) - 1, int(oy + r) + 2):
        for x in range(int(ox - r) - 1, int(ox + r) + 2):
            u, v = (x + 0.5 - ox) / r, (y + 0.5 - oy) / r
            if u * u + v * v > 1.0 or ent.hash2(x, y, int(phase * 10)) > keep:
                continue
            cv.put(x, y, 0, DUST)


def draw_blast(cv, origin, phase):
    ox, oy = origin
    # A ring of dust and flying chips that widens and thins.
    r = 4 + 20 * phase
    for k in range(24):
        a = 2 * math.pi * k / 24 + ent.hash2(k, 1, 3)
        for s in range(3):
            rr = r * (0.6 + 0.2 * s)
            x, y = ox + math.cos(a) * rr, oy + math.sin(a) * rr * ent.K - 6 * phase
            if ent.hash2(k, s, int(phase * 8)) < 1.0 - 0.7 * phase:
                colour = DUST if s < 2 else STONE
                cv.put(int(x), int(y), s, colour)
                cv.put(int(x) + 1, int(y), s, colour)
    if phase < 0.4:
        # The flash of the impact.
        for y in range(oy - 4, oy + 5):
            for x in range(ox - 6, ox + 7):
                if ((x - ox) / 6.0) ** 2 + ((y - oy) / 4.0) ** 2 <= 1.0:
                    cv.put(x, y, 5, (255, 236, 170))


def make_shots(sheet):
    os.makedirs(FOLDER, exist_ok=True)
    missile_entity(sheet, "Arrow", (28, 24),
                   lambda cv, o, f: draw_missile(cv, o, f, 20, 3, 4, WOOD, IRON))
    missile_entity(sheet, "Javelin", (36, 28),
                   lambda cv, o, f: draw_missile(cv, o, f, 30, 5, 1, WOOD, IRON))
    missile_entity(sheet, "SlingStone", (12, 12), lambda cv, o, f: draw_pebble(cv, o, 2, f, STONE))
    frames_entity(sheet, "Stone", (20, 20), (10, 10), 4, 100, draw_stone, SHOT_Z)
    frames_entity(sheet, "StoneShadow", (18, 10), (9, 5), 1, 100, draw_shadow, SHADOW_Z)
    frames_entity(sheet, "Trail", (22, 22), (11, 11), 6, 90, draw_trail, SHOT_Z - 1)
    frames_entity(sheet, "Blast", (64, 48), (32, 30), 8, 80, draw_blast, SHOT_Z)
