#!/usr/bin/env python3
"""Draws the sample entities (all our own, drawn by code) and writes their
descriptions.

Run from the repository root; writes content/source/entities/: for each of the
four peoples a unit (8 facings: walk, stand, an attack, two deaths, two idles;
attack and hit points), a building of each
size class (a picture and a standing animation per damage state, a ground pad
layer, enter, exit, fire and tower points), trees and rocks, flames and smoke
(make_fire_smoke.py), each with its .ent.xml and, where it blocks, its
pass grid. Units and buildings come as the three player-colour files
(name.red.bmp, name.green.bmp, name.blue.bmp: the player's areas drawn in pure
red, green and blue, everything else alike), decorations as one 24-bit BMP.
The build converts them into run-length images (tools/zimg). Also writes
content/source/entities_sheet.png, a contact sheet to look at. The outputs are
committed, so the build does not need Python.
"""
import math
import os
import struct
import sys
import zlib

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

OUT = "content/source/entities"
SHEET = "content/source/entities_sheet.png"
KEY = (255, 0, 255)
OUTLINE = (22, 16, 12)
K = 181.0 / 256.0  # screen y per map y
LIGHT = (-0.45, -0.55, 0.70)  # screen-space light: from the upper left, toward the viewer
CHANNELS = {"red": (1, 0, 0), "green": (0, 1, 0), "blue": (0, 0, 1)}
FACINGS = [(0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1), (1, 0), (1, 1)]  # S SW W NW N NE E SE


def norm(v):
    d = math.sqrt(sum(c * c for c in v)) or 1.0
    return tuple(c / d for c in v)


L = norm(LIGHT)


def hash2(x, y, s=0):
    n = (x * 374761393 + y * 668265263 + s * 2147483647) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65535.0


class Canvas:
    """One frame: colours (fixed RGB or ("player", value)) with a depth buffer."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[None] * w for _ in range(h)]
        self.depth = [[-1e9] * w for _ in range(h)]

    def put(self, x, y, depth, colour):
        if 0 <= x < self.w and 0 <= y < self.h and depth > self.depth[y][x]:
            self.depth[y][x] = depth
            self.px[y][x] = colour

    def outline(self):
        """Draws the outline colour on every empty pixel beside a drawn one
        (left, right, above or below)."""
        w, h, px = self.w, self.h, self.px
        drawn = [row.count(None) < w for row in px]
        add = []
        for y in range(h):
            if not (drawn[y] or (y > 0 and drawn[y - 1]) or (y + 1 < h and drawn[y + 1])):
                continue
            row = px[y]
            above = px[y - 1] if y > 0 else None
            below = px[y + 1] if y + 1 < h else None
            for x in range(w):
                if row[x] is not None:
                    continue
                if ((x + 1 < w and row[x + 1] is not None) or (x > 0 and row[x - 1] is not None)
                        or (below is not None and below[x] is not None) or (above is not None and above[x] is not None)):
                    add.append((x, y))
        for x, y in add:
            px[y][x] = OUTLINE


def shade(colour, light):
    if colour[0] == "player":
        return ("player", max(0.12, min(1.0, colour[1] * light)))
    r, g, b = colour
    return (max(0, min(255, int(r * light))), max(0, min(255, int(g * light))), max(0, min(255, int(b * light))))


def sphere(cv, cx, cy, depth, rx, ry, colour, grain=0.0, seed=0):
    """A shaded ellipsoid seen on screen: centre (cx, cy), radii rx, ry.
    Pixels nearer already are passed over before they are shaded."""
    l0, l1, l2 = L
    near = min(rx, ry)
    for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
        if not 0 <= y < cv.h:
            continue
        v = (y + 0.5 - cy) / ry
        depths, pixels = cv.depth[y], cv.px[y]
        for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
            u = (x + 0.5 - cx) / rx
            d = u * u + v * v
            if d > 1.0 or not 0 <= x < cv.w:
                continue
            nz = math.sqrt(1.0 - d)
            z = depth + nz * near
            if z <= depths[x]:
                continue
            light = 0.38 + 0.85 * max(0.0, u * l0 + v * l1 + nz * l2)
            if grain:
                light *= 1.0 - grain + 2 * grain * hash2(x, y, seed)
            depths[x] = z
            pixels[x] = shade(colour, light)


def capsule(cv, p0, p1, r, colour):
    steps = max(2, int(math.hypot(p1[0] - p0[0], p1[1] - p0[1]) * 2))
    for i in range(steps + 1):
        t = i / steps
        sphere(cv, p0[0] + (p1[0] - p0[0]) * t, p0[1] + (p1[1] - p0[1]) * t, p0[2] + (p1[2] - p0[2]) * t, r, r, colour)


def rod(cv, p0, p1, colour, width=1):
    steps = max(2, int(math.hypot(p1[0] - p0[0], p1[1] - p0[1]) * 2))
    for i in range(steps + 1):
        t = i / steps
        x, y = p0[0] + (p1[0] - p0[0]) * t, p0[1] + (p1[1] - p0[1]) * t
        d = p0[2] + (p1[2] - p0[2]) * t
        for w in range(width):
            cv.put(int(x) + w, int(y), d, colour)


# ---- Units ----

SKIN = (222, 170, 128)
PEOPLES = {
    "Gaul": dict(unit="Warrior", leg=(120, 96, 60), helmet="horns", metal=(176, 170, 150), weapon="sword", shield="oval",
                 hair=(200, 140, 50)),
    "Rome": dict(unit="Legionary", leg=(200, 170, 120), helmet="crest", metal=(200, 190, 150), weapon="sword",
                 shield="square", hair=(70, 50, 30)),
    "Carthage": dict(unit="Spearman", leg=(150, 110, 80), helmet="cone", metal=(190, 160, 90), weapon="spear",
                     shield="round", hair=(40, 30, 25)),
    "Iberia": dict(unit="Slinger", leg=(110, 90, 70), helmet="hood", metal=(150, 150, 150), weapon="sling",
                   shield="buckler", hair=(50, 35, 25)),
}
UNIT_CELL = (36, 40)
UNIT_ORIGIN = (18, 34)


def draw_unit(cv, people, facing, phase, walking, origin=UNIT_ORIGIN, pose=None):
    """pose (optional): "fall" (angle, forward, right): the whole body tips over its
    feet toward the direction (forward, right) in the unit's frame; "lean": the
    upper body shifts to the right by that much; "look": the face turns to the
    right by that much; "strike": 0..1 through a blow (wind-up, blow at 0.5,
    follow-through)."""
    pose = pose or {}
    p = PEOPLES[people]
    fx, fy = norm(FACINGS[facing])
    rx, ry = -fy, fx  # the unit's right hand
    ox, oy = origin
    fall, fall_f, fall_r = pose.get("fall", (0.0, 0.0, 0.0))
    lean, look = pose.get("lean", 0.0), pose.get("look", 0.0)

    def at(f, r, z):
        if fall:
            u = f * fall_f + r * fall_r
            u2, z = u * math.cos(fall) + z * math.sin(fall), z * math.cos(fall) - u * math.sin(fall) + 2.5 * math.sin(fall)
            f, r = f + (u2 - u) * fall_f, r + (u2 - u) * fall_r
        if lean and z > 9:
            r += lean * (z - 9) / 16.0
        x = fx * f + rx * r
        y = fy * f + ry * r
        return (ox + x, oy + y * K - z, y + z * K)

    swing = math.sin(phase) * (3.5 if walking else 0.0)
    bob = abs(math.cos(phase)) * (1.0 if walking else 0.0) + (0.4 * math.sin(phase) if not walking else 0.0)
    player = ("player", 0.95)
    # Shadow on the ground (under the body when it lies).
    sx = sy = 0
    if fall:
        lie = 12 * math.sin(fall)
        sx = int(round((fx * fall_f + rx * fall_r) * lie))
        sy = int(round((fy * fall_f + ry * fall_r) * lie * K))
    for y in range(-3, 4):
        for x in range(-8, 9):
            if (x / 8.5) ** 2 + (y / 3.5) ** 2 <= 1:
                cv.put(ox + sx + x, oy + sy + y, -50, (58, 54, 40))
    # Legs.
    for side, s in ((1, 1), (-1, -1)):
        foot = at(swing * s, 2.2 * side, 1)
        hip = at(0, 2.0 * side, 10 + bob)
        capsule(cv, hip, foot, 1.6, p["leg"])
        sphere(cv, foot[0], foot[1] + 0.5, foot[2] + 1, 2.0, 1.4, (70, 50, 35))
    # Tunic (player colour) and belt.
    body = at(0, 0, 15 + bob)
    sphere(cv, body[0], body[1], body[2], 5.2, 6.2, player)
    belt = at(0.2, 0, 11.5 + bob)
    sphere(cv, belt[0], belt[1], belt[2] + 0.5, 5.0, 1.3, (90, 60, 35))
    # Arms.
    strike = pose.get("strike")
    weapon_hand = (swing * -0.8 + 1.5, 5.6, 12 + bob) if strike is None else strike_hand(p["weapon"], strike)
    for side, s in ((1, -1), (-1, 1)):
        sh = at(0, 5.0 * side, 19 + bob)
        hand = at(*weapon_hand) if side == 1 else at(swing * s * 0.8 + 1.5, 5.6 * side, 12 + bob)
        capsule(cv, sh, hand, 1.4, SKIN)
    # Head and helmet.
    head = at(0.3, 0, 24 + bob)
    sphere(cv, head[0], head[1], head[2], 3.4, 3.6, SKIN)
    hair = at(-1.2, -look * 0.5, 25 + bob)
    sphere(cv, hair[0], hair[1], hair[2] - 0.5, 3.3, 3.2, p["hair"])
    face = at(2.6, look, 24 + bob)
    if fy > -0.5 and not fall:  # eyes when the face is toward the viewer
        cv.put(int(face[0] + rx * 1.2), int(face[1] - 0.5), face[2] + 5, (30, 20, 20))
        cv.put(int(face[0] - rx * 1.2), int(face[1] - 0.5), face[2] + 5, (30, 20, 20))
    top = at(0, 0, 26.5 + bob)
    if p["helmet"] == "crest":
        sphere(cv, top[0], top[1], top[2] + 1, 3.7, 2.6, p["metal"])
        for i in range(-3, 4):
            c = at(i * 0.8, 0, 29.5 + bob - abs(i) * 0.2)
            sphere(cv, c[0], c[1], c[2] + 2, 1.0, 1.5, (190, 30, 30))
    elif p["helmet"] == "horns":
        sphere(cv, top[0], top[1], top[2] + 1, 3.7, 2.6, p["metal"])
        for side in (1, -1):
            h0, h1 = at(0, 3.0 * side, 27 + bob), at(0.5, 5.0 * side, 31 + bob)
            capsule(cv, h0, h1, 0.8, (235, 225, 200))
    elif p["helmet"] == "cone":
        for i in range(5):
            c = at(0, 0, 26.5 + bob + i * 1.1)
            sphere(cv, c[0], c[1], c[2] + 1, 3.8 - i * 0.7, 1.6, p["metal"])
    else:
        sphere(cv, top[0], top[1] + 0.5, top[2] + 0.5, 3.8, 2.8, (120, 100, 80))
    # Shield on the left arm (player colour face, metal boss).
    sh = at(2.5, -6.5, 15 + bob)
    sd = sh[2] + (3 if fy > 0 else -3)
    size = {"oval": (3.2, 5.5), "square": (3.6, 6.0), "round": (4.5, 4.5), "buckler": (2.6, 2.6)}[p["shield"]]
    if p["shield"] == "square":
        w = max(1.2, abs(fx) * size[0] * 0.4 + abs(fy) * size[0])
        for y in range(int(sh[1] - size[1]), int(sh[1] + size[1]) + 1):
            for x in range(int(sh[0] - w), int(sh[0] + w) + 1):
                u = (x + 0.5 - sh[0]) / (w + 0.01)
                cv.put(x, y, sd, shade(("player", 0.85), 0.9 + 0.25 * -u))
    else:
        sphere(cv, sh[0], sh[1], sd, max(1.3, abs(fy) * size[0] + abs(fx) * size[0] * 0.45), size[1], ("player", 0.85))
    sphere(cv, sh[0], sh[1], sd + 3, 1.0, 1.0, p["metal"])
    # Weapon in the right hand.
    hand = at(*weapon_hand)
    if strike is not None:
        (hf, hr, hz), (tf, tr, tz) = weapon_hand, strike_tip(p["weapon"], strike)
        if p["weapon"] == "spear":
            butt, tip = at(2 * hf - tf, 2 * hr - tr, 2 * hz - tz), at(tf, tr, tz)
            rod(cv, butt, tip, (120, 80, 40))
            sphere(cv, tip[0], tip[1], tip[2] + 1, 1.0, 1.0, (210, 210, 215))
        else:
            tip = at(tf, tr, tz)
            sword = p["weapon"] == "sword"
            rod(cv, hand, (tip[0], tip[1], tip[2] + 2), (215, 215, 225) if sword else (150, 120, 80))
            if not sword:
                sphere(cv, tip[0], tip[1], tip[2] + 1, 1.2, 1.2, (110, 90, 70))
    elif p["weapon"] == "sword":
        tip = at(swing * -0.8 + 6.5, 6.0, 17 + bob)
        rod(cv, hand, (tip[0], tip[1], tip[2] + 2), (215, 215, 225))
    elif p["weapon"] == "spear":
        butt, tip = at(-4, 5.6, 4 + bob), at(4, 5.6, 36 + bob)
        rod(cv, butt, tip, (120, 80, 40))
        sphere(cv, tip[0], tip[1], tip[2] + 1, 1.0, 2.0, (210, 210, 215))
    else:
        end = at(1.5, 6.0, 7 + bob - swing)
        rod(cv, hand, end, (150, 120, 80))
        sphere(cv, end[0], end[1], end[2] + 1, 1.2, 1.2, (110, 90, 70))


def _ease(a, b, t):
    t = max(0.0, min(1.0, t))
    t = t * t * (3 - 2 * t)
    return a + (b - a) * t


def strike_hand(weapon, s):
    """The weapon hand (forward, right, height) at s in 0..1 of a blow; the
    blow lands at 0.5."""
    if weapon == "spear":  # drawn back, then thrust
        f = _ease(-3.0, 6.0, (s - 0.2) / 0.3) if s < 0.5 else _ease(6.0, 1.0, (s - 0.5) / 0.5)
        return (f, 5.0, 18.0)
    if weapon == "sling":  # whirled over the head, let go at the blow
        a = s * 4 * math.pi
        return (1.0 + 1.5 * math.cos(a), 5.0, 25.0 + 0.5 * math.sin(a))
    # sword: raised over the shoulder, then a cut forward and down
    if s < 0.5:
        return (_ease(1.5, -1.0, s / 0.3), 5.6, _ease(12.0, 24.0, s / 0.3)) if s < 0.3 else \
            (_ease(-1.0, 6.0, (s - 0.3) / 0.2), 5.4, _ease(24.0, 15.0, (s - 0.3) / 0.2))
    return (_ease(6.0, 1.5, (s - 0.5) / 0.5), 5.6, _ease(15.0, 12.0, (s - 0.5) / 0.5))


def strike_tip(weapon, s):
    """The far end of the weapon at s (the spear's point, the sword's tip, the
    sling's pouch)."""
    hf, hr, hz = strike_hand(weapon, s)
    if weapon == "spear":
        return (hf + 13.0, hr, hz + 1.5)
    if weapon == "sling":
        a = s * 4 * math.pi if s < 0.5 else 2 * math.pi + (s - 0.5) * 1.5
        return (hf + 5.0 * math.cos(a), hr + 1.0, hz + 2.0 + 5.0 * math.sin(a))
    # the blade's angle above the forward line: up and back, then forward and down
    if s < 0.3:
        a = _ease(45.0, 130.0, s / 0.3)
    elif s < 0.5:
        a = _ease(130.0, -20.0, (s - 0.3) / 0.2)
    else:
        a = _ease(-20.0, 45.0, (s - 0.5) / 0.5)
    a = math.radians(a)
    return (hf + 7.0 * math.cos(a), hr + 0.4, hz + 7.0 * math.sin(a) - 2.0)


# ---- Buildings: height fields seen through the view ----

def heightfield(cv, origin, xr, yr, field):
    """field(x, y) answers (height, material(x, y, z, wall) -> colour) or None."""
    ox, oy = origin
    # The pixels of a column march through the same points: each is asked once.
    answers = {}
    ask = field

    def field(x, y):
        key = (x, y)
        if key not in answers:
            answers[key] = ask(x, y)
        return answers[key]
    for py in range(cv.h):
        for px in range(cv.w):
            sx, sy = px + 0.5 - ox, py + 0.5 - oy
            y = yr[1]
            prev = None
            while y >= yr[0]:
                zr = y * K - sy
                hit = field(sx, y)
                if hit and hit[0] >= zr and zr >= -0.01:
                    h, mat = hit
                    wall = prev is None or (prev[0] if prev else 0) < zr - 0.6 or hit[0] - zr > 1.0
                    if wall:
                        n = (0.0, 0.0, 1.0)
                        light = 0.62
                    else:
                        e = 0.5
                        hx = (field(sx + e, y) or (h,))[0] - (field(sx - e, y) or (h,))[0]
                        hy = (field(sx, y + e) or (h,))[0] - (field(sx, y - e) or (h,))[0]
                        n = norm((-hx / (2 * e), -hy / (2 * e) * 0.7 - 0.7, 0.7))
                        light = 0.35 + 0.9 * max(0.0, n[0] * L[0] + n[1] * L[1] + n[2] * L[2])
                    cv.put(px, py, y, shade(mat(sx, y, zr, wall), light))
                    break
                prev = hit
                y -= 0.5


def stone(x, z, base):
    row = int(z // 4)
    col = int((x + (3 if row % 2 else 0)) // 6)
    joint = (z % 4) < 0.7 or ((x + (3 if row % 2 else 0)) % 6) < 0.7
    f = 0.75 if joint else 0.9 + 0.2 * hash2(col, row, 7)
    return tuple(int(c * f) for c in base)


def building_hut(x, y):
    d = math.hypot(x, y / 1.0)
    if d > 26:
        return None
    h = 16 + (26 - d) / 26 * 24

    def mat(px, py, z, wall):
        if z < 14:
            if abs(px) < 4 and py > 0 and z < 10:
                return (60, 40, 25)  # door
            if 10 <= z < 13:
                return ("player", 0.9)
            return (150, 110, 70) if (int(px + 40) // 3) % 2 else (135, 98, 62)
        streak = 0.85 + 0.3 * hash2(int(math.atan2(py, px) * 30), int(z // 3), 3)
        return tuple(int(c * streak) for c in (196, 160, 80))
    return (h if d < 24 else 14, mat)


def building_tower(x, y):
    if abs(x) > 24 or abs(y) > 24:
        return None
    edge = abs(x) > 20 or abs(y) > 20
    h = 58
    if edge and ((int(x + 24) // 6) % 2 if abs(y) > 20 else (int(y + 24) // 6) % 2):
        h = 64

    def mat(px, py, z, wall):
        if 44 <= z < 48:
            return ("player", 0.9)
        if abs(px) < 4 and z < 12 and py > 0:
            return (50, 36, 24)
        if 28 <= z < 34 and abs(px) < 2:
            return (30, 26, 24)
        if not wall and z > 57 and not edge:
            return (120, 110, 100)
        return stone(px, z, (170, 158, 136))
    return (h, mat)


def building_barracks(x, y):
    if abs(x) > 56 or abs(y) > 40:
        return None
    wallh = 26
    inner = abs(x) <= 52 and abs(y) <= 36
    h = wallh + max(0.0, (40 - abs(y))) / 40 * 22 if inner or abs(y) <= 40 else wallh

    def mat(px, py, z, wall):
        if z <= wallh + 0.5 and wall:
            if abs(px) < 6 and z < 14:
                return (70, 45, 30)
            if (int(px + 60) % 16) < 3:
                return (215, 210, 195)  # pillars
            if 16 < z < 21 and (int(px + 60) % 16) in range(7, 11):
                return (40, 34, 30)
            return (235, 228, 210)
        if z < wallh + 1.5:
            return (90, 60, 40)  # eaves
        if abs(py) < 1.5:
            return ("player", 0.55)  # ridge
        tile = 0.8 + 0.2 * (1 if (int(px + 60) // 5) % 2 else 0)
        tile *= 0.82 if (int(abs(py)) % 6) < 1 else 1.0
        return ("player", 0.85 * tile)
    return (h, mat)


def building_palace(x, y):
    if abs(x) > 72 or abs(y) > 56:
        return None
    d = math.hypot(x, y)
    h = 32
    if d < 28:
        h = 32 + math.sqrt(max(0.0, 28 * 28 - d * d)) * 1.3
    for cx in (-64, 64):
        for cy in (-48, 48):
            if abs(x - cx) < 8 and abs(y - cy) < 8:
                h = 46

    def mat(px, py, z, wall):
        if z > 33 and math.hypot(px, py) < 29:
            if z < 38:
                return (200, 160, 90)  # the drum under the dome
            ribs = 0.82 if (int((math.atan2(py, px) + 4) * 5)) % 2 else 1.0
            return ("player", 0.95 * ribs)
        if abs(px) < 8 and z < 18 and wall:
            return (60, 40, 20)
        if 20 < z < 26 and wall and (int(px + 80) % 14) < 4:
            return (50, 40, 30)
        if 28 <= z <= 32.5:
            return (200, 160, 90)
        return stone(px, z, (222, 196, 142))
    return (h, mat)


def building_watchtower(x, y):
    """A tall round stone tower with a crenellated top and a banner band."""
    d = math.hypot(x, y)
    if d > 26:
        return None
    h = 150.0
    if d > 22 and (int((math.atan2(y, x) + math.pi) * 22 / math.pi) % 2):
        h = 158.0  # merlons on the parapet

    def mat(px, py, z, wall):
        if 118 <= z < 124:
            return ("player", 0.9)
        if abs(px) < 5 and z < 16 and py > 0:
            return (50, 36, 24)  # door
        if wall and abs(px) < 2 and any(a <= z < a + 7 for a in (40, 72, 100, 132)):
            return (28, 24, 22)  # arrow slits
        if not wall and z > 149 and d < 22:
            return (112, 104, 96)  # the platform
        return stone(px, z, (176, 166, 146))
    return (h, mat)


BUILDINGS = [
    # people, name, field, cell (w, h), origin, footprint cells (w, d)
    ("Gaul", "Hut", building_hut, (64, 78), (32, 58), (3, 3)),
    ("Iberia", "Tower", building_tower, (56, 100), (28, 84), (3, 3)),
    ("Rome", "Barracks", building_barracks, (120, 112), (60, 84), (7, 5)),
    ("Carthage", "Palace", building_palace, (152, 152), (76, 116), (9, 7)),
]

# Tall buildings: the rows of the picture more than TALL_SPLIT pixels above
# the origin become a second layer at TALL_TOP_Z, drawn over the units that
# pass behind the building.
TALL_BUILDINGS = [
    ("Iberia", "Watchtower", building_watchtower, (56, 196), (28, 176), (3, 3)),
]
TALL_SPLIT = 72

# Where a building burns: fractions of its picture's width.
FIRE_COLUMNS = {"Hut": (0.3, 0.7), "Tower": (0.35, 0.65), "Barracks": (0.2, 0.5, 0.8),
                "Palace": (0.15, 0.4, 0.6, 0.85), "Watchtower": (0.4, 0.6)}
# Where a tower's arrows leave (screen offsets from the position): the tops
# of the towers and of the palace's corner towers.
TOWER_TOPS = {"Tower": [(0, -60)], "Watchtower": [(0, -150)],
              "Palace": [(-64, int(-48 * K) - 44), (64, int(-48 * K) - 44), (-64, int(48 * K) - 44),
                         (64, int(48 * K) - 44)]}

# ---- Decorations ----

def tree_base(cv, ground, bark):
    """The ground patch under a tree and its trunk; answers the tree's origin."""
    ox, oy = cv.w // 2, cv.h - 8
    for y in range(-3, 4):
        for x in range(-10, 11):
            if (x / 10.5) ** 2 + (y / 3.5) ** 2 <= 1:
                cv.put(ox + x, oy + y, -50, ground)
    capsule(cv, (ox, oy, 0), (ox, oy - 20, 0), 2.2, bark)
    return ox, oy


def draw_tree(cv, variant):
    ox, oy = tree_base(cv, (50, 60, 35), (110, 78, 48))
    if variant == 2:  # a fir: stacked cones of needles
        for i in range(7):
            r = 11 - i * 1.4
            sphere(cv, ox, oy - 14 - i * 5.5, 10 + i, r, 4.0, (46, 104, 58), grain=0.25, seed=i)
        return
    clusters = [(0, -34, 12), (-8, -28, 8), (8, -27, 8), (-4, -42, 8), (6, -40, 7)] if variant == 0 else \
        [(0, -30, 10), (-7, -37, 8), (7, -36, 8), (0, -45, 7)]
    leaf = (70, 130, 52) if variant == 0 else (96, 140, 50)
    for i, (dx, dy, r) in enumerate(clusters):
        sphere(cv, ox + dx, oy + dy, 20 + i, r, r * 0.95, leaf, grain=0.22, seed=i + variant * 10)


def draw_rock(cv, variant):
    ox, oy = cv.w // 2, cv.h - 8
    parts = [[(0, -6, 10, 8), (-7, -3, 6, 5), (7, -4, 6, 6)], [(0, -7, 12, 9), (6, -2, 5, 4)], [(0, -5, 8, 6)]][variant]
    for i, (dx, dy, rx, ry) in enumerate(parts):
        sphere(cv, ox + dx, oy + dy, dy * -0.1 + i, rx, ry, (150, 146, 138), grain=0.18, seed=i + 40)


def draw_tree_winter(cv, variant):
    """The tree of the winter season: bare or snowed branches, a white ground."""
    ox, oy = tree_base(cv, (210, 214, 222), (96, 70, 46))
    if variant == 2:
        for i in range(7):
            r = 11 - i * 1.4
            sphere(cv, ox, oy - 14 - i * 5.5, 10 + i, r, 4.0, (36, 84, 52) if i % 2 else (232, 236, 244),
                   grain=0.2, seed=i)
        return
    for i, (dx, dy) in enumerate(((-6, -30), (6, -32), (-3, -40), (4, -44))):
        rod(cv, (ox, oy - 18, 5), (ox + dx, oy + dy, 5 + i), (96, 70, 46), width=1)
        sphere(cv, ox + dx, oy + dy, 8 + i, 2.5, 1.6, (236, 240, 248), seed=i + variant)


def draw_bush(cv, variant, phase=0.0):
    """A round bush; phase bends its top to one side (the swaying frames)."""
    ox, oy = cv.w // 2, cv.h - 6
    lean = math.sin(phase) * 3.0
    leaf = [(64, 120, 48), (84, 132, 44), (58, 110, 62)][variant]
    for i, (dx, dy, r) in enumerate(((0, -8, 9), (-6, -5, 6), (6, -5, 6), (0, -14, 6))):
        bend = lean * (-dy / 14.0)
        sphere(cv, ox + dx + int(round(bend)), oy + dy, 10 + i, r, r * 0.85, leaf, grain=0.25, seed=i + variant * 7)
    if variant == 1:  # berries
        for i, (dx, dy) in enumerate(((-4, -9), (3, -12), (5, -6))):
            cv.put(ox + dx + int(round(lean * 0.6)), oy + dy, 40 + i, (190, 40, 50))


SWAY_FRAMES = 4

DECORATIONS = [
    # folder, name, drawer, cell, footprint cells
    ("Trees", "Tree", draw_tree, (48, 64), (1, 1)),
    ("Rocks", "Rock", draw_rock, (40, 28), (1, 1)),
    ("Trees", "TreeWinter", draw_tree_winter, (48, 64), (1, 1)),
]

# The decoration types of the sample data ("MapObjects/decors/decors.ini"):
# section, type, entity per season (None: the default one), name, group, subgroup.
DECOR_TYPES = [
    ("Tree", 1, {"": "Trees/Tree", "_winter": "Trees/TreeWinter"}, "Tree", "Vegetation", "Trees"),
    ("Rock", 2, {"": "Rocks/Rock"}, "Rock", "Stones", "Rocks"),
    ("Bush", 3, {"": "Bushes/Bush"}, "Bush", "Vegetation", "Bushes"),
]
DECORS_INI = "content/packs/data/MapObjects/decors/decors.ini"


# ---- Files ----

def resolve(colour, channel):
    if colour is None:
        return KEY
    if colour[0] == "player":
        v = int(255 * colour[1])
        return tuple(v * c for c in CHANNELS[channel]) if channel else (v, v // 3, v // 4)
    return colour


def write_sheet(path, cells, columns, rows, cell, channels):
    """cells[(c, r)] -> Canvas; one file per channel, or one plain file (24-bit
    BMP, as bmp24 writes it; each colour is encoded once)."""
    w, h = cell
    width, height = w * columns, h * rows
    pad = bytes(((width * 3 + 3) & ~3) - width * 3)
    for channel in channels:
        name = path if channel is None else path.replace(".bmp", "." + channel + ".bmp")
        encoded = {}
        data = bytearray()
        for y in range(height - 1, -1, -1):  # bottom-up rows
            row, line = y // h, y % h
            for c in range(columns):
                pixels = cells[(c, row)].px[line]
                for colour in set(pixels).difference(encoded):
                    r, g, b = resolve(colour, channel)
                    encoded[colour] = bytes((b, g, r))
                data += b"".join(map(encoded.__getitem__, pixels))
            data += pad
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        with open(name, "wb") as f:
            f.write(header + info + data)


def write_pass(path, cells_w, cells_d):
    """A 2048 x 2048 GRID of 16-unit 1-bit cells around the entity origin (1016, 1032)."""
    words = [0] * (128 * 4)
    for cy in range(64 - cells_d // 2, 64 + cells_d // 2 + 1):
        for cx in range(63 - cells_w // 2, 63 + cells_w // 2 + 1):
            words[cy * 4 + cx // 32] |= 1 << (cx % 32)
    with open(path, "wb") as f:
        f.write(struct.pack("<5I", 0x47524944, 16, 1, 2048, 2048))
        f.write(struct.pack("<%dI" % len(words), *words))


def write_pass_cells(path, cells):
    """The same grid with the listed cells (cx, cy) blocked: cell (0, 0) is the
    one under the origin, x to the east, y to the south (the grid's rows run
    north)."""
    words = [0] * (128 * 4)
    for cx, cy in cells:
        words[(64 - cy) * 4 + (63 + cx) // 32] |= 1 << ((63 + cx) % 32)
    with open(path, "wb") as f:
        f.write(struct.pack("<5I", 0x47524944, 16, 1, 2048, 2048))
        f.write(struct.pack("<%dI" % len(words), *words))


# Layer z of everything that stands on the ground (units, buildings, trees):
# one sorted bin orders them by their feet. Layers from 1000 up also cover
# units behind them, which the view then shows through at a quarter opacity.
STANDING_Z = 1000
# The upper part of a tall building: drawn over every unit, whatever its y.
TALL_TOP_Z = 1040
# Effects lying on the ground (ripples): under everything standing.
GROUND_Z = 0


# Point types: where a unit's shots leave and its blows land (attack points),
# and where the blows and shots of others strike it (hit points).
POINT_ATTACK, POINT_HIT = 3, 4


def entity_xml(name, etype, variations, pass_file, images, layers, states, anims, state_offset=(0, 0), points=()):
    """states: (name, image, row, anim[, (offsetx, offsety)]); anims: (name,
    startstate, endstate, frame durations[, (image, (offsetx, offsety)) or
    [(layer, image, (offsetx, offsety)), ...][, action_time[, step]]]) by
    index from 1 (step: the distance a walk cycle covers), None for an empty
    slot; points: (x, y, type)."""
    out = ['<?xml version="1.0"?>\n', '<?xml-stylesheet type="text/xsl" href="../entity.xsl"?>\n\n']
    out.append('<entity name="%s" type="%s" variations="%d" pass_file="%s">\n' % (name, etype, variations, pass_file))
    out.append("<images>\n")
    for i, (file, mode, rows, cols) in enumerate(images):
        out.append('<image idx="%d" file="%s" drawmode="%s" remaping="none" rows="%d" columns="%d"/>\n'
                   % (i + 1, file, mode, rows, cols))
    out.append("</images>\n<points>\n")
    for i, (x, y, ptype) in enumerate(points):
        out.append('<point idx="%d" type="%d" x="%d" y="%d"/>\n' % (i + 1, ptype, x, y))
    out.append("</points>\n<layers>\n")
    for i, layer in enumerate(layers):
        lname, image, ox, oy = layer[:4]
        z = layer[4] if len(layer) > 4 else STANDING_Z
        out.append('<layer idx="%d" name="%s" image="%d" z="%d" offsetx="%d" offsety="%d" sortoffsetx="0" '
                   'sortoffsety="0" xray="0"/>\n' % (i + 1, lname, image, z, ox, oy))
    out.append("</layers>\n<states>\n")
    # anim 65536 stands for none (no animation starts from the state).
    for i, state in enumerate(states):
        sname, image, row, anim = state[:4]
        sx, sy = state[4] if len(state) > 4 else state_offset
        out.append('<state idx="%d" name="%s" image_idx="%d" image_row="%d" offsetx="%d" offsety="%d" anim_idx="%d" '
                   'anim_frame="1"/>\n' % (i + 1, sname, image, row, sx, sy, anim))
    out.append("</states>\n<anims>\n")
    # An animation may name the image its layer 1 shows during the frames
    # between its first (start state) and last (end state) one.
    for i, anim in enumerate(anims):
        if anim is None:
            continue
        aname, start, end, durations = anim[:4]
        action = anim[5] if len(anim) > 5 else 0
        step = anim[6] if len(anim) > 6 else 1
        out.append('<anim idx="%d" name="%s" startstate="%d" endstate="%d" frames="%d" duration="%d" '
                   'default_duration="100" action_time="%d" step="%d">\n'
                   % (i + 1, aname, start, end, len(durations), sum(durations), action, step))
        if len(anim) > 4:
            # One replacement of layer 1, or a list of (layer, image, offset).
            replaces = anim[4] if isinstance(anim[4], list) else [(1,) + tuple(anim[4])]
            for layer, image, (ox, oy) in replaces:
                out.append('<replace layer="%d" image="%d" offsetx="%d" offsety="%d"/>\n' % (layer, image, ox, oy))
        for f, d in enumerate(durations):
            out.append('<frame idx="%d" duration="%d"/>\n' % (f + 1, d))
        out.append("</anim>\n")
    out.append("</anims>\n</entity>\n")
    return "".join(out)


def write(path, text):
    with open(path, "w", newline="\n") as f:
        f.write(text)


WALK_FRAMES, STAND_FRAMES = 8, 4
# The distance one walk cycle (8 frames of 100) covers: at a class "speed" of
# 100 the cycle takes as long as its frames (80 * 1000 / 100 = 800).
WALK_STEP = 80
# The combat pictures: each a sheet of 8 facings (columns) by its frames (rows),
# in a cell of its own size around the unit's feet.
ATTACK_FRAMES, ATTACK_BLOW = 8, 4  # the blow lands as frame 4 (from 0) starts
DEATH_FRAMES, IDLE_FRAMES = 7, 8
ATTACK_CELL, ATTACK_ORIGIN = (56, 48), (28, 38)
DEATH_CELL, DEATH_ORIGIN = (72, 68), (36, 40)
# Animation numbers as the game plays them (index in the file - 1): walk 0,
# stand 1, attack 4 (variants 5-7), death 8-11, idle 12-15.
ANIM_ATTACK, ANIM_DEATH, ANIM_IDLE = 4, 8, 12
HIT_POINT = (0, -15)  # the chest


def unit_frames(people, frames, cell, origin, pose_of, walking=False, extra=None):
    """Draws the 8 facings x frames of one picture; pose_of(facing, frame) gives
    the pose (None for the plain stance at the frame's phase); extra (optional)
    draws more onto each frame: extra(cv, facing, phase, walking, origin, pose)."""
    cells = {}
    for facing in range(8):
        for f in range(frames):
            cv = Canvas(*cell)
            phase, pose = 2 * math.pi * f / frames, pose_of(facing, f)
            draw_unit(cv, people, facing, phase, walking, origin, pose)
            if extra:
                extra(cv, facing, phase, walking, origin, pose)
            cv.outline()
            cells[(facing, f)] = cv
    return cells


def strike_point(people, facing):
    """The screen offset from the feet of the weapon's end as the blow lands."""
    fx, fy = norm(FACINGS[facing])
    rx, ry = -fy, fx
    f, r, z = strike_tip(PEOPLES[people]["weapon"], 0.5)
    return (int(round(fx * f + rx * r)), int(round((fy * f + ry * r) * K - z)))


def framed(durations):
    # An animation shows its start state first and its end state last, for no time.
    return [0] + durations + [0]


def make_units(sheet):
    for people, p in PEOPLES.items():
        make_unit_entity(sheet, people, p["unit"], os.path.join(OUT, "Units", people, p["unit"]))


def make_unit_entity(sheet, people, unit, folder, extra=None):
    """One unit's pictures and description in folder, drawn with the look
    PEOPLES[people] (and extra, see unit_frames)."""
    os.makedirs(folder, exist_ok=True)
    pictures = [
        ("walk", WALK_FRAMES, UNIT_CELL, UNIT_ORIGIN, lambda c, f: None, True),
        ("stand", STAND_FRAMES, UNIT_CELL, UNIT_ORIGIN, lambda c, f: None, False),
        ("attack", ATTACK_FRAMES, ATTACK_CELL, ATTACK_ORIGIN,
         lambda c, f: {"strike": f / ATTACK_FRAMES * (0.5 * ATTACK_FRAMES / ATTACK_BLOW)
                       if f <= ATTACK_BLOW else 0.5 + 0.5 * (f - ATTACK_BLOW) / (ATTACK_FRAMES - ATTACK_BLOW)},
         False),
        # Falling backward, and sinking to the unit's left.
        ("death", DEATH_FRAMES, DEATH_CELL, DEATH_ORIGIN,
         lambda c, f: {"fall": (_ease(0.0, math.pi / 2, f / (DEATH_FRAMES - 1)), -1.0, 0.0)}, False),
        ("death2", DEATH_FRAMES, DEATH_CELL, DEATH_ORIGIN,
         lambda c, f: {"fall": (_ease(0.0, math.pi / 2, f / (DEATH_FRAMES - 1)), 0.0, -1.0)}, False),
        # Shifting the weight from foot to foot, and looking around.
        ("idle", IDLE_FRAMES, UNIT_CELL, UNIT_ORIGIN,
         lambda c, f: {"lean": 1.5 * math.sin(2 * math.pi * f / IDLE_FRAMES)}, False),
        ("idle2", IDLE_FRAMES, UNIT_CELL, UNIT_ORIGIN,
         lambda c, f: {"look": 1.6 * math.sin(2 * math.pi * f / IDLE_FRAMES)}, False),
    ]
    for image, frames, cell, origin, pose_of, walking in pictures:
        cells = unit_frames(people, frames, cell, origin, pose_of, walking, extra)
        write_sheet(os.path.join(folder, image + ".bmp"), cells, 8, frames, cell, ("red", "green", "blue"))
        if walking:
            sheet.append(("%s %s" % (people, unit), [cells[(c, 0)] for c in range(8)] +
                          [cells[(0, f)] for f in range(1, frames)]))
        elif image in ("attack", "death"):
            sheet.append(("%s %s %s" % (people, unit, image), [cells[(1, f)] for f in range(frames)]))
    ox, oy = UNIT_ORIGIN
    ax, ay = ATTACK_ORIGIN
    dx, dy = DEATH_ORIGIN
    attack = [100] * ATTACK_FRAMES
    anims = [None] * (ANIM_IDLE + 2)
    anims[0] = ("walk", 2, 2, [100] * WALK_FRAMES, (1, (-ox, -oy)), 0, WALK_STEP)
    anims[1] = ("stand", 1, 1, [250] * STAND_FRAMES, (2, (-ox, -oy)))
    anims[ANIM_ATTACK] = ("attack", 1, 1, framed(attack), (3, (-ax, -ay)), sum(attack[:ATTACK_BLOW]))
    anims[ANIM_DEATH] = ("death", 1, 3, framed([110] * DEATH_FRAMES), (4, (-dx, -dy)))
    anims[ANIM_DEATH + 1] = ("death2", 1, 4, framed([110] * DEATH_FRAMES), (5, (-dx, -dy)))
    anims[ANIM_IDLE] = ("idle", 1, 1, framed([150] * IDLE_FRAMES), (6, (-ox, -oy)))
    anims[ANIM_IDLE + 1] = ("idle2", 1, 1, framed([150] * IDLE_FRAMES), (7, (-ox, -oy)))
    points = [strike_point(people, c) + (POINT_ATTACK,) for c in range(8)] + [HIT_POINT + (POINT_HIT,)]
    write(os.path.join(folder, unit + ".ent.xml"), entity_xml(
        unit, "unit", 8, "",
        [("walk", "player_color", WALK_FRAMES, 8), ("stand", "player_color", STAND_FRAMES, 8),
         ("attack", "player_color", ATTACK_FRAMES, 8), ("death", "player_color", DEATH_FRAMES, 8),
         ("death2", "player_color", DEATH_FRAMES, 8), ("idle", "player_color", IDLE_FRAMES, 8),
         ("idle2", "player_color", IDLE_FRAMES, 8)],
        [("body", 1, -ox, -oy)],
        [("stand", 2, 1, 2), ("walk", 1, 1, 1),
         ("dead", 4, DEATH_FRAMES, 65536, (-dx, -dy)), ("dead2", 5, DEATH_FRAMES, 65536, (-dx, -dy))],
        anims, state_offset=(-ox, -oy), points=points))


# ---- Building damage, points and pads ----

# The damage states a building shows, one standing animation each (the
# animation number is the state: 0 intact, 1 and 2 damaged, 3 broken).
DAMAGE_STATES = ["intact", "damaged", "burning", "broken"]
STAND_DURATION = 1000
# Point types of buildings: where units go in and come out, where fire and
# smoke burn, and where a tower's arrows leave.
POINT_ENTER, POINT_EXIT, POINT_FIRE, POINT_TOWER = 1, 2, 4, 7
# The layer under a building that only the editor shows: its ground pad.
PAD_Z = 500
SOOT = (38, 30, 26)
RUBBLE = (122, 112, 98)


def darker(colour, f):
    if colour[0] == "player":
        return ("player", colour[1] * f)
    return tuple(int(c * f) for c in colour)


def damaged_field(field, level, seed):
    """The height field of a building in damage state level: soot patches
    (1), holes in the roof and scorched walls (2), a ruin standing to about
    half its height among its rubble (3)."""
    if level == 0:
        return field

    def f(x, y):
        hit = field(x, y)
        if hit is None:
            return None
        h, mat = hit
        n = hash2(int((x + 400) // 7), int((y + 400) // 7), seed)
        if level == 3:
            h = min(h, 4 + h * 0.45 + n * 12)
        elif level == 2 and n > 0.72 and h > 20:
            h = h * 0.7

        def burnt(px, py, z, wall):
            c = mat(px, py, z, wall)
            # Walls vary with their height, roofs with their depth.
            m = hash2(int((px + 400) // 5), int((z + py * 0.7 + 400) // 4), seed + 3)
            if level == 3:
                return RUBBLE if z < 6 and m > 0.5 else darker(c, 0.45 + 0.25 * m)
            if level == 2:
                return SOOT if m > 0.82 else darker(c, 0.6 + 0.25 * m)
            return darker(c, 0.55) if m > 0.8 else c
        return (h, burnt)
    return f


def pad_picture(cell, origin, foot):
    """The ground pad: the footprint, flat on the ground, packed earth
    inside a ring of stones."""
    cv = Canvas(*cell)
    hx, hy = 8 + 16 * (foot[0] // 2), 8 + 16 * (foot[1] // 2)
    for py in range(cell[1]):
        for px in range(cell[0]):
            x, y = px + 0.5 - origin[0], (py + 0.5 - origin[1]) / K
            if abs(x) > hx or abs(y) > hy:
                continue
            rim = abs(x) > hx - 4 or abs(y) > hy - 4
            c = stone(x, y, (150, 140, 120)) if rim else (132, 104, 70)
            cv.put(px, py, -100, darker(c, 0.9 + 0.2 * hash2(px, py, 11)))
    return cv


def opaque(cv, x, y):
    return 0 <= x < cv.w and 0 <= y < cv.h and cv.px[y][x] not in (None, OUTLINE)


def fire_points(intact, broken, origin, fractions):
    """Where flames sit: in the columns at the given fractions of the
    picture's width, halfway up what stands of the ruin, on a pixel that
    the intact building covers as well."""
    points = []
    xs = [x for x in range(intact.w) if any(opaque(intact, x, y) for y in range(intact.h))]
    for f in fractions:
        x = xs[0] + int((xs[-1] - xs[0]) * f)
        column = [y for y in range(broken.h) if opaque(broken, x, y) and opaque(intact, x, y)]
        if not column:
            continue
        y = column[len(column) // 2]
        points.append((x - origin[0], y - origin[1], POINT_FIRE))
    return points


def door_points(foot):
    """Enter and exit points on free ground in front of the footprint (the
    side toward the viewer), a cell and a half beyond it."""
    hx, hy = 8 + 16 * (foot[0] // 2), 8 + 16 * (foot[1] // 2)
    front = hy + 24

    def screen(mx, my):
        return (mx, int(round(my * K)))
    return ([screen(0, front) + (POINT_ENTER,)] +
            [screen(mx, my) + (POINT_EXIT,) for mx, my in ((-hx, front), (0, front + 16), (hx, front))])


def make_buildings(sheet):
    tall = {name for _, name, _, _, _, _ in TALL_BUILDINGS}
    for people, name, field, cell, origin, foot in BUILDINGS + TALL_BUILDINGS:
        make_building(sheet, os.path.join(OUT, "Buildings", people, name), "%s %s" % (people, name), name, field,
                      cell, origin, foot, FIRE_COLUMNS[name], TOWER_TOPS.get(name, []),
                      origin[1] - TALL_SPLIT if name in tall else None)


def building_state(name, field, cell, origin, level, depth=(-120, 120), touch=None):
    """The picture of one damage state of a building (see make_building)."""
    cv = Canvas(*cell)
    heightfield(cv, origin, (-200, 200), depth, damaged_field(field, level, len(name) + 17 * level))
    if touch:
        touch(cv, level)
    cv.outline()
    return cv


def make_building(sheet, folder, label, name, field, cell, origin, foot, fire_columns, tower_tops, split=None,
                  touch=None, pass_cells=None, extra=None, lead_points=(), depth=(-120, 120), states=None,
                  doors=None):
    """One building: its four damage states drawn from the height field (the
    rows above split, when given, a second layer at TALL_TOP_Z), its pass grid
    (the footprint, or the cells pass_cells lists), its pad and points.
    touch(cv, level) changes a state's picture after it is drawn; extra
    (optional) is (file, rows, z): one more player-colour layer after the
    others but the pad, a picture per state; lead_points come first among
    the points; depth is the span of map y the field is searched over
    (narrower is quicker); states (optional) are the state pictures drawn
    beforehand by building_state; doors (optional) are the enter and exit
    points in place of those before the footprint's front. Answers the state
    pictures."""
    os.makedirs(folder, exist_ok=True)
    if states is None:
        states = [building_state(name, field, cell, origin, level, depth, touch)
                  for level in range(len(DAMAGE_STATES))]
    lower = name.lower()
    body = ("body", 1, -origin[0], -origin[1])
    if pass_cells is None:
        write_pass(os.path.join(folder, lower + ".pass.grid"), *foot)
    else:
        write_pass_cells(os.path.join(folder, lower + ".pass.grid"), pass_cells)
    if split is not None:
        pictures = {lower: [], lower + "_top": []}
        for cv in states:
            base, top = Canvas(*cell), Canvas(*cell)
            for y in range(cell[1]):
                (top if y < split else base).px[y] = list(cv.px[y])
            pictures[lower].append(base)
            pictures[lower + "_top"].append(top)
        layers = [body, ("top", 2, -origin[0], -origin[1], TALL_TOP_Z)]
    else:
        pictures = {lower: states}
        layers = [body]
    if extra:
        file, rows, z = extra
        pictures[file] = rows
        layers.append((file, len(pictures), -origin[0], -origin[1], z))
    for file, rows in pictures.items():
        write_sheet(os.path.join(folder, file + ".bmp"), {(0, r): p for r, p in enumerate(rows)}, 1, len(rows),
                    cell, ("red", "green", "blue"))
    pad = lower + "_pad"
    write_sheet(os.path.join(folder, pad + ".bmp"), {(0, 0): pad_picture(cell, origin, foot)}, 1, 1, cell, (None,))
    layers.append(("pad", len(pictures) + 1, -origin[0], -origin[1], PAD_Z))
    images = [(file, "player_color", len(rows), 1) for file, rows in pictures.items()] + [(pad, "index", 1, 1)]
    points = list(lead_points) + (door_points(foot) if doors is None else list(doors))
    points += fire_points(states[0], states[3], origin, fire_columns)
    points += [(x, y, POINT_TOWER) for x, y in tower_tops]
    # The states name no image of their own (image_idx 0): a state's own
    # image would stand in for every layer, so each layer draws its own
    # row, the state's number.
    write(os.path.join(folder, name + ".ent.xml"), entity_xml(
        name, "building", 1, lower + ".pass.grid", images, layers,
        [(state, 0, i + 1, 65536) for i, state in enumerate(DAMAGE_STATES)],
        [(state, i + 1, i + 1, framed([STAND_DURATION])) for i, state in enumerate(DAMAGE_STATES)],
        state_offset=(-origin[0], -origin[1]), points=points))
    sheet.append((label, states))
    return states


def make_decorations(sheet):
    for group, name, drawer, cell, foot in DECORATIONS:
        folder = os.path.join(OUT, "MapObjects", group)
        os.makedirs(folder, exist_ok=True)
        cells = {}
        for v in range(3):
            cv = Canvas(*cell)
            drawer(cv, v)
            cv.outline()
            cells[(v, 0)] = cv
        write_sheet(os.path.join(folder, name.lower() + ".bmp"), cells, 3, 1, cell, (None,))
        write_pass(os.path.join(folder, name.lower() + ".pass.grid"), *foot)
        ox, oy = cell[0] // 2, cell[1] - 8
        write(os.path.join(folder, name + ".ent.xml"), entity_xml(
            name, "decoration", 3, name.lower() + ".pass.grid",
            [(name.lower(), "index", 1, 3)], [("body", 1, -ox, -oy)], [("stand", 1, 1, 65536)], [],
            state_offset=(-ox, -oy)))
        sheet.append((name, [cells[(v, 0)] for v in range(3)]))


def make_bushes(sheet):
    """An animated decoration: a bush standing still, and swaying now and then."""
    folder = os.path.join(OUT, "MapObjects", "Bushes")
    os.makedirs(folder, exist_ok=True)
    cell = (32, 32)
    still, sway = {}, {}
    for v in range(3):
        cv = Canvas(*cell)
        draw_bush(cv, v)
        cv.outline()
        still[(v, 0)] = cv
        for f in range(SWAY_FRAMES):
            cv = Canvas(*cell)
            draw_bush(cv, v, 2 * math.pi * (f + 1) / (SWAY_FRAMES + 1))
            cv.outline()
            sway[(v, f)] = cv
    write_sheet(os.path.join(folder, "bush.bmp"), still, 3, 1, cell, (None,))
    write_sheet(os.path.join(folder, "bush_sway.bmp"), sway, 3, SWAY_FRAMES, cell, (None,))
    write_pass(os.path.join(folder, "bush.pass.grid"), 1, 1)
    ox, oy = cell[0] // 2, cell[1] - 8
    write(os.path.join(folder, "Bush.ent.xml"), entity_xml(
        "Bush", "decoration", 3, "bush.pass.grid",
        [("bush", "index", 1, 3), ("bush_sway", "index", SWAY_FRAMES, 3)], [("body", 1, -ox, -oy)],
        [("stand", 1, 1, 65536)], [("sway", 1, 1, [120] * (SWAY_FRAMES + 2), (2, (-ox, -oy)))],
        state_offset=(-ox, -oy)))
    sheet.append(("Bush", [still[(v, 0)] for v in range(3)] + [sway[(0, f)] for f in range(SWAY_FRAMES)]))


RIPPLE_FRAMES = 6


def draw_ripple(cv, frame):
    """Rings spreading on the water around the origin, fading as they grow."""
    ox, oy = cv.w // 2, cv.h // 2
    t = (frame + 1) / (RIPPLE_FRAMES + 1)
    for ring, lag in enumerate((0.0, 0.35)):
        r = (t - lag) * 15.0
        if r < 2.0:
            continue
        light = 1.0 - 0.6 * t - 0.2 * ring
        colour = tuple(int(c * light + 60 * (1 - light)) for c in (200, 225, 245))
        steps = int(r * 8)
        for i in range(steps):
            a = 2 * math.pi * i / steps
            cv.put(ox + int(round(r * math.cos(a))), oy + int(round(r * K * math.sin(a))), 1, colour)


def make_ripples(sheet):
    """The ripple a wading unit leaves: one picture standing, the rings spreading."""
    folder = os.path.join(OUT, "MapObjects", "Ripples")
    os.makedirs(folder, exist_ok=True)
    cell = (36, 28)
    frames = {}
    for f in range(RIPPLE_FRAMES):
        cv = Canvas(*cell)
        draw_ripple(cv, f)
        frames[(0, f)] = cv
    write_sheet(os.path.join(folder, "ripple.bmp"), {(0, 0): frames[(0, RIPPLE_FRAMES - 1)]}, 1, 1, cell, (None,))
    write_sheet(os.path.join(folder, "ripple_spread.bmp"), frames, 1, RIPPLE_FRAMES, cell, (None,))
    ox, oy = cell[0] // 2, cell[1] // 2
    # No pass file: a ripple blocks nothing.
    write(os.path.join(folder, "Ripple.ent.xml"), entity_xml(
        "Ripple", "visual", 1, "",
        [("ripple", "index", 1, 1), ("ripple_spread", "index", RIPPLE_FRAMES, 1)], [("rings", 1, -ox, -oy, GROUND_Z)],
        [("calm", 1, 1, 65536)], [("spread", 1, 1, [110] * (RIPPLE_FRAMES + 2), (2, (-ox, -oy)))],
        state_offset=(-ox, -oy)))
    sheet.append(("Ripple", [frames[(0, f)] for f in range(RIPPLE_FRAMES)]))


def make_decors_ini():
    os.makedirs(os.path.dirname(DECORS_INI), exist_ok=True)
    lines = []
    for section, dtype, entities, name, group, subgroup in DECOR_TYPES:
        lines.append("[%s]" % section)
        for season, entity in entities.items():
            lines.append("Entity%s=MapObjects/%s.ent.xml" % (season, entity))
        lines += ["type=%d" % dtype, "Name=%s" % name, "Group=%s" % group, "SubGroup=%s" % subgroup, ""]
    with open(DECORS_INI, "w", newline="\r\n") as f:
        f.write("\n".join(lines))


# ---- Contact sheet ----

GRASS = (92, 128, 64)
SHEET_COLOURS = [(40, 90, 200), (200, 40, 40), (230, 200, 40), (40, 170, 70)]


def write_png(path, w, h, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def make_contact_sheet(sheet, scale=2):
    pad = 4
    width = max(sum(cv.w + pad for cv in cvs) for _, cvs in sheet) + pad
    height = sum(max(cv.h for cv in cvs) + pad for _, cvs in sheet) + pad
    img = [[GRASS for _ in range(width)] for _ in range(height)]
    y0 = pad
    for i, (_, cvs) in enumerate(sheet):
        x0 = pad
        tint = SHEET_COLOURS[i % len(SHEET_COLOURS)]
        for cv in cvs:
            for y in range(cv.h):
                for x in range(cv.w):
                    c = cv.px[y][x]
                    if c is None:
                        continue
                    if c[0] == "player":
                        c = tuple(int(t * c[1]) for t in tint)
                    img[y0 + y][x0 + x] = c
            x0 += cv.w + pad
        y0 += max(cv.h for cv in cvs) + pad
    rows = []
    for r in img:
        line = []
        for c in r:
            line.extend(c * scale)
        for _ in range(scale):
            rows.append(line)
    write_png(SHEET, width * scale, height * scale, rows)


def main():
    sheet = []
    make_units(sheet)
    make_buildings(sheet)
    make_decorations(sheet)
    make_bushes(sheet)
    make_ripples(sheet)
    import make_fire_smoke
    make_fire_smoke.make_fire_smoke(sheet)
    import make_shots
    make_shots.make_shots(sheet)
    import make_marks
    make_marks.make_marks(sheet)
    import make_note_icons
    make_note_icons.make_note_icons([])
    import make_heroes
    make_heroes.make_heroes(sheet)
    import make_soldiers
    make_soldiers.make_soldiers(sheet)
    import make_chest
    make_chest.make_chest(sheet)
    import make_kinds_art
    make_kinds_art.make_kinds_art(sheet)
    make_decors_ini()
    make_contact_sheet(sheet)


if __name__ == "__main__":
    main()
