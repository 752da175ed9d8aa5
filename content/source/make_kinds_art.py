#!/usr/bin/env python3
"""Draws the building kinds of the towns' defences and wonders (all our own,
drawn by code) and writes their descriptions; make_entities.py calls it.

Writes into content/source/entities/:
- Buildings/Common/Wall: a stretch of stone wall, east to west, nine cells
  long and three deep, with a walkway behind its merlons.
- Buildings/Common/Gate: a gatehouse as long as a wall stretch: two towers
  and an arched passage of three cells between them. Its upper part (the
  masonry above the arch) is a second layer at z 1040; its third layer
  (layer 2 counted from 0, at z 1001) is the grille, which the game slides
  up by the gate's opening (0 to 70) behind that masonry; the broken gate's grille
  hangs torn. Points 0 and 1 (type 8) are the ends of the passage line, map
  offsets across the passage between the towers' inner faces.
- Buildings/Common/Tavern: a timber-framed inn with a thatched roof.
- Buildings/Common/Outpost: a palisade with two corner towers; its tower
  points (type 7) are where the game puts the "FakeTower" buildings.
- Buildings/Common/Teleport: a ring of stone round a glowing pool.
- Buildings/Common/SacredSite: standing stones round an altar.
- MapObjects/Siege/Catapult: a wheeled catapult in eight directions (the
  columns face south, south-west, west ... south-east, as the units do):
  animation 0 the construction (six pictures, from nearly done to the first
  beams, as the game picks them by the health built so far), 1 standing
  built, 4 the throw (the stone leaves as frame 4 starts: "action_time"),
  17 and 18 a turn by one direction, clockwise from the column's direction
  and back into it from the next one; launch points (type 3), one per
  direction in column order, as map offsets of the bucket at the release.
Every building has the four damage states, pad and points of the others.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_entities as ent  # noqa: E402

COMMON = os.path.join(ent.OUT, "Buildings", "Common")
K = ent.K
STONE = (176, 166, 146)
DARK_STONE = (128, 120, 108)
WOOD = (132, 92, 52)
DARK_WOOD = (92, 62, 36)
IRON = (74, 76, 84)
ROPE = (170, 150, 100)
THATCH = (196, 164, 92)
PLASTER = (232, 222, 196)
GLOW = (110, 190, 250)
# Passage line ends of the gate: a point type of their own.
POINT_PASSAGE = 8


def merlons(x, period, top, low):
    return top if (int(x + 400) // period) % 2 else low


# ---- Wall and gate ----

WALL_HALF = (72, 20)
WALL_H = 64


def field_wall(x, y):
    if abs(x) > WALL_HALF[0] or abs(y) > WALL_HALF[1]:
        return None
    h = WALL_H + 6 if abs(y) > 12 and y > 0 else WALL_H
    if abs(y) > 12 and y > 0:
        h = merlons(x, 8, WALL_H + 7, WALL_H)

    def mat(px, py, z, wall):
        if not wall and z > WALL_H - 1 and abs(py) <= 12:
            return (140, 130, 116)  # the walkway
        if 40 <= z < 44 and wall:
            return ("player", 0.85)
        return ent.stone(px, z, STONE)
    return (h, mat)


GATE_TOWER_H, GATE_MIDDLE_H = 132, 122
ARCH_HALF, ARCH_H, ARCH_SPRING = 20, 46, 36
GATE_FRONT = 20  # the passage's front face (map y)
GATE_CELL, GATE_ORIGIN = (160, 200), (80, 170)
# The screen rows above the arch's crown belong to the upper layer.
GATE_SPLIT = GATE_ORIGIN[1] + int(GATE_FRONT * K) - ARCH_H
GRILLE_Z = ent.STANDING_Z + 1  # over the gatehouse and whatever stands behind it


def field_gate(x, y):
    if abs(x) > 72 or abs(y) > 24:
        return None
    if abs(x) >= 24:
        h = GATE_TOWER_H
        if abs(x) > 64 or abs(y) > 16:
            h = merlons(x + y, 8, GATE_TOWER_H + 8, GATE_TOWER_H)
    else:
        if abs(y) > GATE_FRONT:
            return None
        h = merlons(x, 8, GATE_MIDDLE_H + 7, GATE_MIDDLE_H) if y > 12 else GATE_MIDDLE_H

    def mat(px, py, z, wall):
        if abs(px) >= 24 and 100 <= z < 106:
            return ("player", 0.9)
        if wall and abs(px) >= 24 and abs(abs(px) - 48) < 2 and any(a <= z < a + 8 for a in (50, 84)):
            return (28, 24, 22)  # arrow slits
        if not wall and z > GATE_MIDDLE_H - 1 and abs(px) < 24:
            return (140, 130, 116)
        return ent.stone(px, z, STONE)
    return (h, mat)


def arch_height(sx):
    u = min(1.0, abs(sx) / ARCH_HALF)
    return ARCH_SPRING + (ARCH_H - ARCH_SPRING) * math.sqrt(max(0.0, 1.0 - u * u))


def open_arch(cv, level):
    """The passage seen through the arch: see-through from the front face's
    foot up to the vault, with the vault's stones framing it."""
    ox, oy = GATE_ORIGIN
    front = oy + int(GATE_FRONT * K)
    for sx in range(-ARCH_HALF + 1, ARCH_HALF):
        top = front - int(arch_height(sx))
        for py in range(top, front + 1):
            cv.px[py][ox + sx] = None
        for py in range(top - 2, top):
            cv.px[py][ox + sx] = ent.shade(DARK_STONE, 0.9) if level < 3 else None


def grille_picture(level):
    """The grille in the middle of the passage (map y 0), down; the broken
    gate's hangs torn, its lower half gone."""
    cv = ent.Canvas(*GATE_CELL)
    ox, oy = GATE_ORIGIN
    bottom = oy
    top = oy - ARCH_H
    if level == 3:
        top, bottom = oy - ARCH_H, oy - ARCH_H + 18
    for sx in range(-ARCH_HALF + 2, ARCH_HALF - 1):
        for py in range(top, bottom + 1):
            bar = (sx + ARCH_HALF) % 6 in (0, 1)
            rail = (py - top) % 9 in (0, 1)
            if level == 3 and bar and (sx * 7 + py) % 5 == 0:
                continue
            if bar or rail:
                light = 1.15 if (sx + ARCH_HALF) % 6 == 0 else 0.85
                cv.put(ox + sx, py, 0, ent.shade(IRON, light + (0.1 if rail else 0)))
        if (sx + ARCH_HALF) % 6 in (0, 1) and level < 3:
            cv.put(ox + sx, bottom + 1, 0, ent.shade(IRON, 0.7))  # the spikes
    cv.outline()
    return cv


def gate_points():
    """The passage line's ends first (points 0 and 1): map offsets across
    the passage from the west tower's inner face to the east one's."""
    return [(-32, 0, POINT_PASSAGE), (31, 0, POINT_PASSAGE)]


def gate_pass_cells():
    # Both towers block; the three middle columns are the passage.
    return [(cx, cy) for cx in range(-4, 5) for cy in range(-1, 2) if abs(cx) >= 2]


# ---- Tavern, outpost, teleport, sacred site ----

def field_tavern(x, y):
    if abs(x) > 40 or abs(y) > 38:
        return None
    wallh = 22
    h = wallh + (38 - abs(y)) / 38 * 26
    if abs(x - 18) < 4 and abs(y + 6) < 4:
        h = max(h, 54)  # the chimney

    def mat(px, py, z, wall):
        if abs(px - 18) < 4 and abs(py + 6) < 4 and z > 40:
            return ent.stone(px, z, DARK_STONE)
        if z <= wallh + 0.5 and wall:
            if abs(px) < 5 and z < 14 and py > 0:
                return (70, 45, 30)  # the door
            if abs(px + 22) < 5 and 4 < z < 13 and py > 0:
                return ("player", 0.9)  # the sign
            beam = (int(px + 60) % 12) < 2 or int(z) % 11 < 2 or abs(int(px + 60) % 12 - int(z) % 12) < 1
            return DARK_WOOD if beam else PLASTER
        if z < wallh + 1.5:
            return DARK_WOOD
        straw = 0.85 + 0.25 * ent.hash2(int(px + 60), int(z * 2), 21)
        return tuple(int(c * straw) for c in THATCH)
    return (h, mat)


OUTPOST_TOWERS = [(-40, 40), (40, 40)]
OUTPOST_TOWER_H = 62


def field_outpost(x, y):
    if abs(x) > 56 or abs(y) > 56:
        return None
    for tx, ty in OUTPOST_TOWERS:
        if abs(x - tx) <= 10 and abs(y - ty) <= 10:
            roof = OUTPOST_TOWER_H + (10 - max(abs(x - tx), abs(y - ty))) * 1.4
            return (roof, tower_mat(tx, ty))
    if abs(x) >= 48 or abs(y) >= 48:
        stake = int(x + y + 400) % 4
        return (28 + (3 if stake == 1 else 0) - (2 if stake == 3 else 0), palisade_mat)
    if abs(x) < 14 and abs(y + 10) < 12:
        return (18 + (12 - abs(y + 10)) * 0.8, hut_mat)
    return (0.5, yard_mat)


def tower_mat(tx, ty):
    def mat(px, py, z, wall):
        if z > OUTPOST_TOWER_H:
            return ("player", 0.85)
        if wall and 40 < z < 46 and abs(px - tx) < 3:
            return (30, 24, 20)
        return WOOD if (int(px + 60) % 4) else DARK_WOOD
    return mat


def palisade_mat(px, py, z, wall):
    if z > 25:
        return (196, 170, 120)  # the sharpened tips
    return WOOD if (int(px + py + 60) % 4) else DARK_WOOD


def hut_mat(px, py, z, wall):
    if z > 18:
        return tuple(int(c * (0.85 + 0.2 * ent.hash2(int(px), int(z), 5))) for c in THATCH)
    return PLASTER if wall else DARK_WOOD


def yard_mat(px, py, z, wall):
    return tuple(int(c * (0.9 + 0.15 * ent.hash2(int(px + 80), int(py + 80), 9))) for c in (150, 124, 86))


def outpost_tower_tops():
    return [(tx, int(ty * K) - OUTPOST_TOWER_H - 6) for tx, ty in OUTPOST_TOWERS]


def field_teleport(x, y):
    d = math.hypot(x, y)
    if d > 38:
        return (1, paving_mat) if abs(x) <= 40 and abs(y) <= 40 else None
    a = math.atan2(y, x)
    if d > 28:
        pillar = abs(((a + math.pi) * 4 / math.pi) % 1.0 - 0.5) < 0.12
        return (30 if pillar else 14, ring_mat)
    if d > 24:
        return (6, ring_mat)
    return (2, pool_mat)


def ring_mat(px, py, z, wall):
    if 20 < z < 24:
        return ("player", 0.85)
    if z > 29:
        return GLOW  # glowing stones on the pillars' tops
    return ent.stone(px + py, z, DARK_STONE)


def paving_mat(px, py, z, wall):
    return ent.stone(px, py, (150, 142, 128))


def pool_mat(px, py, z, wall):
    d = math.hypot(px, py)
    swirl = 0.7 + 0.3 * math.sin(d * 0.6 - math.atan2(py, px) * 3)
    return tuple(min(255, int(c * swirl + 40 * (1 - d / 24))) for c in GLOW)


SACRED_STONES = 10


def field_sacred(x, y):
    d = math.hypot(x, y)
    if abs(x) > 56 or abs(y) > 56:
        return None
    for i in range(SACRED_STONES):
        a = 2 * math.pi * i / SACRED_STONES
        sx, sy = 44 * math.cos(a), 44 * math.sin(a)
        # Each stone stands across the ring: wide along it, thin across.
        u = (x - sx) * -math.sin(a) + (y - sy) * math.cos(a)
        v = (x - sx) * math.cos(a) + (y - sy) * math.sin(a)
        if abs(u) < 7 and abs(v) < 4:
            return (44 + 10 * ent.hash2(i, 3, 1) - abs(u) * 0.6, standing_mat)
    if d < 10 and abs(y) < 7:
        return (12, altar_mat)
    return (1, sacred_ground_mat)


def standing_mat(px, py, z, wall):
    lichen = ent.hash2(int(px + 80) // 2, int(z) // 3, 13)
    if lichen > 0.85:
        return (120, 140, 96)
    return tuple(int(c * (0.8 + 0.3 * lichen)) for c in (160, 156, 148))


def altar_mat(px, py, z, wall):
    if not wall and z > 11:
        return ("player", 0.8)  # a cloth laid over the altar
    return ent.stone(px, z, DARK_STONE)


def sacred_ground_mat(px, py, z, wall):
    d = math.hypot(px, py)
    if 30 < d < 34:
        return (210, 200, 170)  # the pale ring of the processions
    return tuple(int(c * (0.9 + 0.15 * ent.hash2(int(px + 80), int(py + 80), 17))) for c in (118, 140, 82))


# ---- Catapult ----

CAT_CELL, CAT_ORIGIN = (112, 96), (56, 64)
CAT_DIRECTIONS = 8
CAT_BUILD_ROWS = 6
CAT_THROW = [12, 12, 40, 84, 116, 110, 70, 30]  # the arm's rise from the rear, degrees
CAT_THROW_MS = 90
CAT_RELEASE = 4  # the stone leaves as this frame starts
CAT_TURN_FRAMES, CAT_TURN_MS = 3, 90
CAT_REST = 12
ARM_PIVOT, ARM_LENGTH = (-8.0, 9.0), 34.0


def column_angle(c):
    """The heading of column c in map space (x east, y south), radians."""
    return math.atan2(ent.FACINGS[c][1], ent.FACINGS[c][0])


def arm_end(arm):
    a = math.radians(arm)
    return ARM_PIVOT[0] - ARM_LENGTH * math.cos(a), ARM_PIVOT[1] + ARM_LENGTH * math.sin(a)


def draw_catapult(cv, heading, arm, stage=1.0, stone=False):
    """The catapult heading that way; arm: the arm's rise from the rear
    (degrees); stage: how much of it is built (0..1: beams, wheels,
    uprights, crossbar, skein, arm)."""
    fx, fy = math.cos(heading), math.sin(heading)
    rx, ry = -fy, fx
    ox, oy = CAT_ORIGIN

    def at(f, r, z):
        x, y = fx * f + rx * r, fy * f + ry * r
        return (ox + x, oy + y * K - z, y + z * K)

    # The shadow, then a heap of timber while it is being built.
    for y in range(-14, 15):
        for x in range(-34, 35):
            if (x / 34.5) ** 2 + (y / 14.5) ** 2 <= 1:
                cv.put(ox + x, oy + y, -80, (70, 66, 48))
    if stage < 1.0:
        for i in range(3):
            p0, p1 = at(-30 + i * 3, 18, 2 + i * 2), at(-6 + i * 3, 20, 2 + i * 2)
            ent.capsule(cv, p0, p1, 1.6, WOOD)
    if stage >= 0.1:
        for r in (-10, 10):
            ent.capsule(cv, at(-24, r, 6), at(24, r, 6), 2.2, WOOD)
    if stage >= 0.25:
        for f in (-20, 0, 20):
            ent.capsule(cv, at(f, -10, 6), at(f, 10, 6), 1.8, DARK_WOOD)
    if stage >= 0.4:
        for f in (-16, 16):
            for r in (-13, 13):
                for i in range(16):
                    t = 2 * math.pi * i / 16
                    p = at(f + 6 * math.cos(t), r, 6 + 6 * math.sin(t))
                    ent.sphere(cv, p[0], p[1], p[2], 1.5, 1.5, DARK_WOOD)
                hub = at(f, r, 6)
                ent.sphere(cv, hub[0], hub[1], hub[2] + 1, 1.6, 1.6, IRON)
    if stage >= 0.55:
        for r in (-9, 9):
            ent.capsule(cv, at(6, r, 6), at(6, r, 32), 1.8, WOOD)
            ent.capsule(cv, at(18, r, 6), at(6, r, 28), 1.4, DARK_WOOD)  # the braces
    if stage >= 0.7:
        ent.capsule(cv, at(6, -10, 32), at(6, 10, 32), 2.0, DARK_WOOD)
        pad = at(5, 0, 32)
        ent.sphere(cv, pad[0], pad[1], pad[2] + 2, 4.0, 2.5, ("player", 0.85))  # the cushion
    if stage >= 0.8:
        for r in (-7, 7):
            p = at(ARM_PIVOT[0], r, ARM_PIVOT[1])
            ent.sphere(cv, p[0], p[1], p[2], 3.4, 3.8, ROPE, grain=0.2, seed=3)
        ent.capsule(cv, at(ARM_PIVOT[0], -7, ARM_PIVOT[1]), at(ARM_PIVOT[0], 7, ARM_PIVOT[1]), 2.6, ROPE)
    if stage >= 0.9:
        ef, ez = arm_end(arm)
        ent.capsule(cv, at(ARM_PIVOT[0], 0, ARM_PIVOT[1]), at(ef, 0, ez), 1.7, WOOD)
        if stage >= 1.0:
            cup = at(ef, 0, ez)
            ent.sphere(cv, cup[0], cup[1], cup[2] + 1, 3.6, 3.0, DARK_WOOD)
            if stone:
                ent.sphere(cv, cup[0], cup[1] - 2.5, cup[2] + 3, 2.6, 2.6, (136, 128, 116), grain=0.2, seed=7)


def catapult_frames(rows, draw):
    """8 columns x rows pictures: draw(cv, column, row)."""
    cells = {}
    for c in range(CAT_DIRECTIONS):
        for r in range(rows):
            cv = ent.Canvas(*CAT_CELL)
            draw(cv, c, r)
            cv.outline()
            cells[(c, r)] = cv
    return cells


def launch_point(c):
    """The bucket at the release, as a map offset from the position."""
    f, _ = arm_end(CAT_THROW[CAT_RELEASE])
    heading = column_angle(c)
    return (int(round(math.cos(heading) * f)), int(round(math.sin(heading) * f)))


def make_catapult(sheet):
    folder = os.path.join(ent.OUT, "MapObjects", "Siege", "Catapult")
    os.makedirs(folder, exist_ok=True)
    step = 2 * math.pi / CAT_DIRECTIONS
    stand = catapult_frames(1, lambda cv, c, r: draw_catapult(cv, column_angle(c), CAT_REST))
    build = catapult_frames(CAT_BUILD_ROWS, lambda cv, c, r: draw_catapult(
        cv, column_angle(c), CAT_REST, (CAT_BUILD_ROWS - r) / (CAT_BUILD_ROWS + 1.0)))
    throw = catapult_frames(len(CAT_THROW), lambda cv, c, r: draw_catapult(
        cv, column_angle(c), CAT_THROW[r], stone=r < CAT_RELEASE))
    turn_on = catapult_frames(CAT_TURN_FRAMES, lambda cv, c, r: draw_catapult(
        cv, column_angle(c) + step * (r + 1) / (CAT_TURN_FRAMES + 1), CAT_REST))
    turn_back = catapult_frames(CAT_TURN_FRAMES, lambda cv, c, r: draw_catapult(
        cv, column_angle(c) + step * (CAT_TURN_FRAMES - r) / (CAT_TURN_FRAMES + 1), CAT_REST))
    files = [("catapult", stand, 1), ("catapult_build", build, CAT_BUILD_ROWS),
             ("catapult_throw", throw, len(CAT_THROW)), ("catapult_turn", turn_on, CAT_TURN_FRAMES),
             ("catapult_turn_back", turn_back, CAT_TURN_FRAMES)]
    for name, cells, rows in files:
        ent.write_sheet(os.path.join(folder, name + ".bmp"), cells, CAT_DIRECTIONS, rows, CAT_CELL,
                        ("red", "green", "blue"))
    ent.write_pass(os.path.join(folder, "catapult.pass.grid"), 3, 3)
    off = (-CAT_ORIGIN[0], -CAT_ORIGIN[1])
    anims = [None] * 19
    anims[0] = ("build", 1, 1, ent.framed([1000] * CAT_BUILD_ROWS), (2, off))
    anims[1] = ("stand", 1, 1, ent.framed([1000]), (1, off))
    anims[4] = ("throw", 1, 1, ent.framed([CAT_THROW_MS] * len(CAT_THROW)), (3, off), CAT_THROW_MS * CAT_RELEASE)
    anims[17] = ("turn", 1, 1, ent.framed([CAT_TURN_MS] * CAT_TURN_FRAMES), (4, off))
    anims[18] = ("turn_back", 1, 1, ent.framed([CAT_TURN_MS] * CAT_TURN_FRAMES), (5, off))
    points = [launch_point(c) + (ent.POINT_ATTACK,) for c in range(CAT_DIRECTIONS)]
    ent.write(os.path.join(folder, "Catapult.ent.xml"), ent.entity_xml(
        "Catapult", "building", CAT_DIRECTIONS, "catapult.pass.grid",
        [(name, "player_color", rows, CAT_DIRECTIONS) for name, _, rows in files],
        [("body", 1, off[0], off[1])], [("stand", 1, 1, 2)], anims, state_offset=off, points=points))
    sheet.append(("Catapult", [stand[(c, 0)] for c in range(CAT_DIRECTIONS)]))
    sheet.append(("Catapult build", [build[(1, r)] for r in range(CAT_BUILD_ROWS)]))
    sheet.append(("Catapult throw", [throw[(1, r)] for r in range(len(CAT_THROW))] +
                  [turn_on[(1, r)] for r in range(CAT_TURN_FRAMES)]))


# The ghost of a catapult being placed: the standing catapult washed green
# (the spot is accepted, standing state 0) or red (refused, state 1), one
# facing, no player colour.
PLACING_TINTS = ((70, 200, 80), (220, 60, 50))


def tinted(cv, tint):
    out = ent.Canvas(cv.w, cv.h)
    for y in range(cv.h):
        for x in range(cv.w):
            colour = cv.px[y][x]
            if colour is None:
                continue
            r, g, b = ent.resolve(colour, None)
            grey = (r * 3 + g * 6 + b) // 10
            out.px[y][x] = tuple((grey + 2 * t) // 3 for t in tint)
    return out


def make_catapult_placing(sheet):
    folder = os.path.join(ent.OUT, "MapObjects", "Siege", "CatapultPlacing")
    os.makedirs(folder, exist_ok=True)
    stand = ent.Canvas(*CAT_CELL)
    draw_catapult(stand, column_angle(1), CAT_REST)
    stand.outline()
    cells = {(0, r): tinted(stand, tint) for r, tint in enumerate(PLACING_TINTS)}
    ent.write_sheet(os.path.join(folder, "catapult_placing.bmp"), cells, 1, len(PLACING_TINTS), CAT_CELL, (None,))
    ent.write_pass(os.path.join(folder, "catapult_placing.pass.grid"), 3, 3)
    off = (-CAT_ORIGIN[0], -CAT_ORIGIN[1])
    # Standing states only: the ghost never animates, it changes state.
    none = 65536
    ent.write(os.path.join(folder, "CatapultPlacing.ent.xml"), ent.entity_xml(
        "CatapultPlacing", "building", 1, "catapult_placing.pass.grid",
        [("catapult_placing", "index", len(PLACING_TINTS), 1)],
        [("body", 1, off[0], off[1])], [("accepted", 1, 1, none), ("refused", 1, 2, none)], [], state_offset=off))
    sheet.append(("Catapult placing", [cells[(0, r)] for r in range(len(PLACING_TINTS))]))


# ---- The buildings ----

def gate_openings(states, grilles):
    """The intact gate as the game draws it at a few openings, for the
    sheet: the lower part, the grille slid up over it, the upper part over
    both."""
    out = []
    body, grille = states[0], grilles[0]
    w, h = GATE_CELL
    for opening in (0, 22, 45, 70):
        cv = ent.Canvas(w, h)
        for y in range(GATE_SPLIT, h):
            cv.px[y] = list(body.px[y])
        for y in range(h):
            for x in range(w):
                if grille.px[y][x] is not None and y - opening >= 0:
                    cv.px[y - opening][x] = grille.px[y][x]
        for y in range(GATE_SPLIT):
            for x in range(w):
                if body.px[y][x] is not None:
                    cv.px[y][x] = body.px[y][x]
        out.append(cv)
    return out


def make_kinds_art(sheet):
    ent.make_building(sheet, os.path.join(COMMON, "Wall"), "Wall", "Wall", field_wall, (160, 112), (80, 88),
                      (9, 3), (0.2, 0.5, 0.8), [])
    grilles = [grille_picture(level) for level in range(len(ent.DAMAGE_STATES))]
    states = ent.make_building(sheet, os.path.join(COMMON, "Gate"), "Gate", "Gate", field_gate, GATE_CELL,
                               GATE_ORIGIN, (9, 3), (0.15, 0.85), [], split=GATE_SPLIT, touch=open_arch,
                               pass_cells=gate_pass_cells(), extra=("gate_grille", grilles, GRILLE_Z),
                               lead_points=gate_points())
    sheet.append(("Gate opening", gate_openings(states, grilles)))
    ent.make_building(sheet, os.path.join(COMMON, "Tavern"), "Tavern", "Tavern", field_tavern, (88, 96), (44, 66),
                      (5, 5), (0.25, 0.6), [])
    ent.make_building(sheet, os.path.join(COMMON, "Outpost"), "Outpost", "Outpost", field_outpost, (128, 128),
                      (64, 84), (7, 7), (0.15, 0.5, 0.85), outpost_tower_tops())
    ent.make_building(sheet, os.path.join(COMMON, "Teleport"), "Teleport", "Teleport", field_teleport, (88, 80),
                      (44, 52), (5, 5), (0.2, 0.8), [])
    ent.make_building(sheet, os.path.join(COMMON, "SacredSite"), "Sacred site", "SacredSite", field_sacred,
                      (120, 120), (60, 84), (7, 7), (0.12, 0.3, 0.7, 0.88), [])
    make_catapult(sheet)
    make_catapult_placing(sheet)


if __name__ == "__main__":
    make_kinds_art([])
