#!/usr/bin/env python3
"""Draws the entities of the unit kinds (all our own, drawn by code) and
writes their descriptions into a folder of the build tree:

    make_unit_kinds_art.py OUTDIR

The build runs it (content/CMakeLists.txt) and converts OUTDIR beside the
committed content/source/entities; nothing it writes is committed. It writes,
each folder with its pictures (BMP), its .ent.xml and, where it blocks, its
pass grid:
- Units/Ships/ShipL: the large ship, player colours (a striped sail), eight
  directions in the units' column order: 0 sail (rowing, under sail), 1 stand
  (moored, rocking, the sail furled), 4 volley (arrows leaving the deck;
  "action_time" as they leave), 8 sinking (rolling over and going under,
  ending in the lying state "dead": flotsam), 12 the volley again (the ships'
  blow plays animation 12), 16 the launch slide: the frames the game steps
  through once the ship has slid off the slip (bow down and lifted, dipping
  into a splash, rocking level). Attack points (type 3, one per direction:
  the fore deck where the arrows leave) and a hit point (type 4).
- Units/Ships/ShipS: the small supply boat (no player colours: its sail is
  canvas), with crates and sacks: 0 sail, 1 stand, 8 sinking, 16 launch.
- Units/Wagons/OxCart: an ox drawing a two-wheeled cart under a cover in
  the player's colour: 0 walk, 1 stand, 8 broken (a wheel gives way, the cart
  tips over and the ox goes down; ends in "dead").
- Units/Wagons/Mule: a pack mule with a blanket in the player's colour: 0
  walk, 1 stand, 8 death.
- Units/<people>/Druid: a druid of each people, robed in the people's colours
  with a stole in the player's: 0 walk, 1 stand, 4 cast (the staff raised, a
  glow at its head as the healing leaves: "action_time"), 8 and 9 deaths
  (ending in "dead" and "dead2"), 12 idle.
- Units/Animals/Crow: a crow of two layers: its body (layer 0, z 1000, which
  the game raises by the bird's height) and its shadow (layer 1, z 800,
  draw mode "shadow", which stays on the ground); the states (stand, walk,
  dead, fly) name no image, so each layer draws its own row, the state's
  number. Every animation replaces both layers: 0 hop, 1 stand, 8 death (ends
  in "dead"), 12 peck, 20 fly (a loop of wing beats from and to the state
  "fly", so no frame of it shows the bird standing), 21 take off (into "fly"),
  22 land (from "fly"); the shadow of the flight shows the spread wings.
- Units/Spirits/Ghost: the ghost, draw mode "clouds" (16-bit: each pixel
  lightens what lies under it, so the ground shows through): 0 float, 1
  stand, 4 drain ("action_time" at its pull), 8 fade (ends in "dead", a
  last wisp).
- Buildings/Common/Shipyard: a shed, a slipway running south past the
  footprint, over the beach, into the water (SLIP_END) with a hull in its
  frames, a mast flying a pennant in the player's colour
  and a timber stack, with the four damage states, pad and points of the
  other buildings: its first point is the launch point (type 3) on the water
  96 map units south of the slip's foot, where a launched ship ends its slide;
  the enter point and one exit point lie at the slip's foot, two more exit
  points before the shed and the timber. A ship slides south off the slip:
  its launch shows column 0.
- MapObjects/Sacred/SacredCircle: seven standing stones round an altar
  (type "building", footprint of the altar's ground): 0 still, 1 mist (a
  glowing mist rising among the stones).
- MapObjects/Ruins/HauntedRuin: a roofless chapel with broken walls and a
  ghostly glow inside, on the bare ground among stones fallen from its
  walls: 0 still.

Deterministic (the same script writes the same bytes) and quick: the pictures
are drawn by worker processes, one picture file or building state a task.
"""
import math
import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_entities as ent  # noqa: E402
import make_kinds_art as kinds  # noqa: E402
from make_terrain import bmp16, to555  # noqa: E402

K = ent.K
PLAYER = ("red", "green", "blue")
PLAIN = (None,)
WOOD = kinds.WOOD
DARK_WOOD = kinds.DARK_WOOD
DECK = (176, 138, 88)
FOAM = (228, 238, 246)
ROPE = kinds.ROPE
CANVAS = (226, 214, 182)
STONE = kinds.STONE
# The layer of a flying unit's shadow: under everything standing; the game
# moves its entries between the ground and the air sets.
SHADOW_Z = 800
# Animation numbers as the game plays them.
A_WALK, A_STAND, A_ATTACK, A_DEATH, A_IDLE, A_SHIP_BLOW, A_LAUNCH = 0, 1, 4, 8, 12, 12, 16
A_FLY, A_TAKE_OFF, A_LAND = 20, 21, 22


def heading(column):
    """The heading (radians, map x east, y south) of an image column."""
    fx, fy = ent.FACINGS[column]
    return math.atan2(fy, fx)


class Pose:
    """Body space (f forward, r to the right, z up) to the picture: turned to
    a heading, tipped by pitch (the front down) and roll (the right side
    down) about the origin's ground point, lifted, and seen from the view."""

    def __init__(self, head, origin, pitch=0.0, roll=0.0, lift=0.0):
        self.fx, self.fy = math.cos(head), math.sin(head)
        self.rx, self.ry = -self.fy, self.fx
        self.cp, self.sp = math.cos(pitch), math.sin(pitch)
        self.cq, self.sq = math.cos(roll), math.sin(roll)
        self.ox, self.oy = origin
        self.lift = lift

    def tilt(self, f, r, z):
        f1, z1 = f * self.cp + z * self.sp, z * self.cp - f * self.sp
        r1, z2 = r * self.cq + z1 * self.sq, z1 * self.cq - r * self.sq
        return f1, r1, z2

    def at(self, f, r, z):
        """(screen x, screen y, depth) of a body point."""
        f, r, z = self.tilt(f, r, z)
        z += self.lift
        x, y = self.fx * f + self.rx * r, self.fy * f + self.ry * r
        return (self.ox + x, self.oy + y * K - z, y + z * K)

    def ground(self, f, r):
        """The screen point on the ground under a body point (no tilt)."""
        x, y = self.fx * f + self.rx * r, self.fy * f + self.ry * r
        return (self.ox + x, self.oy + y * K)


def light_of(nx, ny, nz):
    """The light on a surface of map normal (x east, y south, z up) as the view
    sees it (from the south, 45 degrees above); thin surfaces are lit on the
    side seen."""
    sx, sy, sz = nx, 0.7071 * (ny - nz), 0.7071 * (ny + nz)
    d = math.sqrt(sx * sx + sy * sy + sz * sz) or 1.0
    dot = (sx * ent.L[0] + sy * ent.L[1] + sz * ent.L[2]) / d
    if sz < 0:
        dot = -dot
    return 0.38 + 0.85 * max(0.0, dot)


def render(cv, parts, pose, water=False):
    """Draws surface points (f, r, z, colour, nf, nr, nz, side) through the
    pose; on water, points under it are hidden and the hull's sides meet it in
    foam."""
    fx, fy, rx, ry = pose.fx, pose.fy, pose.rx, pose.ry
    cp, sp, cq, sq = pose.cp, pose.sp, pose.cq, pose.sq
    ox, oy, lift = pose.ox, pose.oy, pose.lift
    w, h, px, depth = cv.w, cv.h, cv.px, cv.depth
    for f, r, z, colour, nf, nr, nz, side in parts:
        f1, z1 = f * cp + z * sp, z * cp - f * sp
        r1, z2 = r * cq + z1 * sq, z1 * cq - r * sq
        z2 += lift
        if water and z2 < 0:
            continue
        x, y = fx * f1 + rx * r1, fy * f1 + ry * r1
        sx, sy = ox + x, oy + y * K - z2
        if sx < 0 or sy < 0:
            continue
        ix, iy = int(sx), int(sy)
        if ix >= w or iy >= h:
            continue
        d = y + z2 * K
        if d <= depth[iy][ix]:
            continue
        if water and side and z2 < 0.9:
            c = FOAM
        else:
            n1f, n1z = nf * cp + nz * sp, nz * cp - nf * sp
            n1r, n2z = nr * cq + n1z * sq, n1z * cq - nr * sq
            c = ent.shade(colour, light_of(fx * n1f + rx * n1r, fy * n1f + ry * n1r, n2z))
        depth[iy][ix] = d
        px[iy][ix] = c


def box(parts, f0, f1, r0, r1, z0, z1, colour, top=None, step=1.0):
    """The five faces of a box seen from above (no bottom)."""
    top = top or colour

    def span(a, b):
        n = max(1, int(math.ceil((b - a) / step)))
        return [a + (b - a) * i / n for i in range(n + 1)]
    fs, rs, zs = span(f0, f1), span(r0, r1), span(z0, z1)
    for f in fs:
        for r in rs:
            parts.append((f, r, z1, top, 0, 0, 1, False))
    for z in zs:
        for f in fs:
            parts.append((f, r0, z, colour, 0, -1, 0, False))
            parts.append((f, r1, z, colour, 0, 1, 0, False))
        for r in rs:
            parts.append((f0, r, z, colour, -1, 0, 0, False))
            parts.append((f1, r, z, colour, 1, 0, 0, False))


def line(parts, p0, p1, colour, step=0.7, normal=(0, 0, 1)):
    n = max(1, int(math.ceil(math.dist(p0, p1) / step)))
    for i in range(n + 1):
        t = i / n
        parts.append((p0[0] + (p1[0] - p0[0]) * t, p0[1] + (p1[1] - p0[1]) * t, p0[2] + (p1[2] - p0[2]) * t,
                      colour) + tuple(normal) + (False,))


def pole(parts, f, r, z0, z1, radius, colour):
    """A round upright post."""
    z = z0
    while z <= z1:
        for k in range(8):
            a = 2 * math.pi * k / 8
            parts.append((f + radius * math.cos(a), r + radius * math.sin(a), z, colour,
                          math.cos(a), math.sin(a), 0, False))
        z += 0.9


def disc(parts, centre, u, v, radius, colour, normal, step=0.8):
    """A flat round plate spanned by the unit vectors u and v."""
    n = int(radius / step)
    for i in range(-n, n + 1):
        for j in range(-n, n + 1):
            a, b = i * step, j * step
            if a * a + b * b > radius * radius:
                continue
            parts.append((centre[0] + u[0] * a + v[0] * b, centre[1] + u[1] * a + v[1] * b,
                          centre[2] + u[2] * a + v[2] * b, colour) + tuple(normal) + (False,))


# ---- Ships ----

class Hull:
    """A hull: half length, half beam, freeboard, sheer (the rise of the deck
    at the ends), keel depth."""

    def __init__(self, half_length, half_beam, freeboard, sheer, keel, stripe, hull=WOOD):
        self.L, self.B, self.H, self.sheer, self.keel = half_length, half_beam, freeboard, sheer, keel
        self.stern = -0.9 * half_length
        self.stripe, self.hull = stripe, hull

    def beam(self, f):
        t = f / self.L
        if t >= 0:
            return self.B * max(0.0, 1 - t * t) ** 0.6
        return self.B * max(0.0, 1 - t ** 4) ** 0.5

    def deck(self, f):
        t = f / self.L
        return self.H + self.sheer * t * t

    def parts(self):
        out = []
        f = self.stern
        while f <= self.L + 0.01:
            b, zd = self.beam(f), self.deck(f)
            db = self.beam(f + 0.5) - self.beam(f - 0.5)
            r = -b + 1.0
            while r <= b - 1.0:
                plank = int((r + 60) / 2.2) % 2
                out.append((f, r, zd, DECK if plank else ent.darker(DECK, 0.88), 0, 0, 1, False))
                r += 1.0
            for side in (-1, 1):
                n = math.hypot(db, 1.0)
                nf, nr = -db / n, side / n
                z = -self.keel
                while z <= zd + 1.6:
                    if z > zd + 0.2:
                        c = DARK_WOOD
                    elif self.stripe and self.H - 4.5 <= z <= self.H - 2.0:
                        c = self.stripe
                    else:
                        c = self.hull if int((z + 20) / 2.0) % 2 else ent.darker(self.hull, 0.85)
                    if z < 0:  # the bottom draws in towards the keel
                        rr = side * b * (1 + z / (self.keel * 1.5))
                        out.append((f, rr, z, ent.darker(self.hull, 0.7), nf, nr, -0.6, True))
                    else:
                        out.append((f, side * b, z, c, nf, nr, 0, True))
                    z += 0.9
            f += 0.9
        # The transom and the stem post.
        b, zd = self.beam(self.stern), self.deck(self.stern)
        for i in range(int(2 * b) + 1):
            r = -b + i
            z = -self.keel
            while z <= zd + 1.5:
                out.append((self.stern, r * (1 + min(0, z) / (self.keel * 1.5)), z,
                            DARK_WOOD if z > zd else self.hull, -1, 0, 0, True))
                z += 0.9
        zd = self.deck(self.L)
        for i in range(10):
            t = i / 9
            out.append((self.L - 1 + 2.5 * t, 0, zd - 2 + 8 * t - 2 * t * t, DARK_WOOD, 1, 0, 0.3, False))
            out.append((self.L - 1 + 2.5 * t, 0.6, zd - 2 + 8 * t - 2 * t * t, DARK_WOOD, 1, 0, 0.3, False))
        return out


SHIP_L = dict(hull=Hull(46, 12.5, 9, 5, 7, ("player", 0.9)), mast_f=3.0, mast_h=44, sail=(17, 14, 38),
              sail_colour=("player", 0.9), oars=6, cell=(120, 112), origin=(60, 76), cabin=True, crew=4,
              cargo=False)
SHIP_S = dict(hull=Hull(22, 7.5, 5, 2.5, 4, (176, 52, 40)), mast_f=4.0, mast_h=26, sail=(9, 8, 24),
              sail_colour=CANVAS, oars=0, cell=(72, 80), origin=(36, 54), cabin=False, crew=0, cargo=True)
SHIP_SAIL, SHIP_STAND, SHIP_VOLLEY, SHIP_SINK, SHIP_LAUNCH = 4, 2, 5, 7, 6
SHIP_VOLLEY_RELEASE = 2  # the arrows leave as this frame starts
SHIP_STEP = 60  # map units a cycle of the sailing frames covers at speed 100


def ship_rig(ship, phase, sailing, extra):
    """The mast, the yard and the sail (full when sailing, furled else), the
    oars, crew and cargo."""
    hull = ship["hull"]
    parts = []
    mf, mh = ship["mast_f"], ship["mast_h"]
    zd = hull.deck(mf)
    pole(parts, mf, 0, zd, zd + mh, 1.0, DARK_WOOD)
    half, low, high = ship["sail"]
    yard = zd + high + 1
    line(parts, (mf + 1.2, -half - 1, yard), (mf + 1.2, half + 1, yard), DARK_WOOD)
    line(parts, (mf + 1.2, -half - 1, yard + 0.8), (mf + 1.2, half + 1, yard + 0.8), DARK_WOOD)
    colour = ship["sail_colour"]
    if sailing:
        bulge = 4.0 + 0.8 * math.sin(phase)
        z = zd + low
        while z <= zd + high:
            v = (z - (zd + low)) / (high - low)
            r = -half
            while r <= half:
                u = r / half
                stripe = int((r + half) / (half / 2.5)) % 2
                if colour[0] == "player":
                    c = ("player", 0.95 if stripe else 0.7)
                else:
                    c = (176, 52, 40) if 0.42 < v < 0.58 else colour
                f = mf + 1.6 + bulge * (1 - u * u) * math.sin(math.pi * (0.15 + 0.85 * v))
                parts.append((f, r, z, c, 1, -u * 0.3, 0.1, False))
                r += 0.8
            z += 0.8
    else:
        for i in range(int(2 * half / 0.8) + 1):
            r = -half + i * 0.8
            for a in range(6):
                t = 2 * math.pi * a / 6
                parts.append((mf + 1.2 + 1.6 * math.cos(t), r, yard - 1.8 + 1.6 * math.sin(t),
                              colour if colour[0] != "player" else ("player", 0.8),
                              math.cos(t), 0, math.sin(t), False))
    if ship["cabin"]:
        f0, f1 = -0.82 * hull.L, -0.58 * hull.L
        zd = hull.deck(f0)
        box(parts, f0, f1, -0.55 * hull.B, 0.55 * hull.B, hull.deck(f1), zd + 7, WOOD, DECK)
        disc(parts, (f1 + 0.2, 0, zd + 3.5), (0, 1, 0), (0, 0, 1), 2.2, ("player", 0.9), (1, 0, 0))
    for i in range(ship["oars"]):
        f = -0.45 * hull.L + i * 0.9 * hull.L / max(1, ship["oars"] - 1)
        if not sailing:
            break
        swing = 5.0 * math.sin(phase + i * 0.15)
        dip = 1.5 * math.cos(phase + i * 0.15)
        for side in (-1, 1):
            b = hull.beam(f)
            line(parts, (f, side * (b - 1), hull.deck(f) + 1.5), (f - swing, side * (b + 15), -1.0 + dip), WOOD)
    for i in range(ship["crew"]):
        f = -0.35 * hull.L + i * 0.22 * hull.L
        r = (-1) ** i * 0.35 * hull.B
        zd = hull.deck(f)
        box(parts, f - 1.2, f + 1.2, r - 1.5, r + 1.5, zd, zd + 5, ("player", 0.75))
        box(parts, f - 1.0, f + 1.0, r - 1.0, r + 1.0, zd + 5, zd + 7.5, ent.SKIN, (60, 40, 30))
    if ship["cargo"]:
        zd = hull.deck(0)
        box(parts, -11, -5, -4, 1, zd, zd + 5, WOOD, (150, 110, 66))
        box(parts, -4, 1, -1, 4, zd, zd + 4, WOOD, (150, 110, 66))
        for f, r in ((-13, 3), (9, -2), (11, 2.5)):
            box(parts, f - 2, f + 2, r - 1.8, r + 1.8, zd, zd + 3, (196, 178, 130), (214, 198, 150))
        # The steering oar over the stern.
        line(parts, (hull.stern + 1, 2, hull.deck(hull.stern) + 2), (hull.stern - 7, 4, -1), WOOD)
    parts.extend(extra)
    return parts


def splash(hull, strength, seed, spread=1.0):
    """Spray and foam round the hull at the water."""
    out = []
    for k in range(int(160 * strength) + 1):
        u = ent.hash2(k, seed, 5)
        v = ent.hash2(k, seed, 9)
        f = hull.stern + (hull.L - hull.stern) * u
        side = 1 if v > 0.5 else -1
        out_r = hull.beam(f) + 1 + 6 * spread * ent.hash2(k, seed, 13)
        z = 0.2 + 7 * strength * ent.hash2(k, seed, 17) ** 2
        out.append((f, side * out_r, z, FOAM, 0, 0, 1, False))
    return out


def bow_wave(hull, phase):
    out = []
    for k in range(28):
        t = k / 27
        f = hull.L * (1.0 - 0.6 * t)
        for side in (-1, 1):
            r = side * (hull.beam(f) + 1 + 3 * t + 0.8 * math.sin(phase + k))
            out.append((f, r, 0.3, FOAM, 0, 0, 1, False))
    return out


def volley_arrows(hull, frame):
    """Arrows rising from the deck, a flash as they leave."""
    out = []
    if frame < SHIP_VOLLEY_RELEASE - 1:
        return out
    k = frame - (SHIP_VOLLEY_RELEASE - 1)
    for i in range(4):
        f0 = -0.3 * hull.L + i * 0.2 * hull.L
        r0 = (-1) ** i * 0.3 * hull.B
        z0 = hull.deck(f0) + 8
        if k == 0:
            disc(out, (f0 + 2, r0, z0), (1, 0, 0), (0, 1, 0), 1.6, (255, 236, 170), (0, 0, 1))
            continue
        base = (f0 + 4 * k, r0, z0 + 6 * k)
        line(out, base, (base[0] + 5, r0, base[2] + 4), (240, 228, 190))
    return out


def ship_frames(ship, kind, frames):
    """(pose arguments, phase, sailing, extra parts) of each frame of one of
    the ship's animations; sailing None: nothing of the ship but the extra
    parts."""
    hull = ship["hull"]
    top = hull.H + ship["mast_h"] + hull.sheer
    out = []
    for k in range(frames):
        t = k / max(1, frames - 1)
        phase = 2 * math.pi * k / frames
        if kind == "sail":
            out.append((dict(roll=0.03 * math.sin(phase), pitch=0.02 * math.cos(phase), lift=0.6 * math.sin(phase)),
                        phase, True, bow_wave(hull, phase)))
        elif kind == "stand":
            out.append((dict(roll=0.025 * math.sin(phase), lift=0.4 * math.cos(phase)), phase, False, []))
        elif kind == "volley":
            out.append((dict(roll=0.02 * math.sin(phase)), phase, False, volley_arrows(hull, k)))
        elif kind == "sink":
            extra = splash(hull, 0.5 * (1 - t) + 0.1, k, 1.5)
            if k == frames - 1:  # gone: what floats of it
                extra = []
                for i in range(7):
                    f = (ent.hash2(i, 2, 3) - 0.5) * hull.L * 1.2
                    r = (ent.hash2(i, 5, 3) - 0.5) * hull.B * 3
                    line(extra, (f, r, 0.5), (f + 5, r + 2, 0.5), WOOD)
                    line(extra, (f, r + 0.7, 0.5), (f + 5, r + 2.7, 0.5), DARK_WOOD)
                out.append((dict(), phase, None, extra))
                continue
            else:
                pose = dict(roll=0.55 * t ** 0.7, pitch=0.18 * t, lift=-(top + 4) * t ** 2.2)
            out.append((pose, phase, False, extra))
        else:  # the launch: off the slip bow down and lifted, into the splash, rocking level
            pitch = 0.2 * (1 - t) ** 2 - 0.05 * math.sin(math.pi * t) * (1 - t)
            lift = 8.0 * (1 - t) ** 2 - 2.5 * math.sin(math.pi * min(1.0, t * 1.6))
            roll = 0.04 * math.sin(3 * math.pi * t) * (1 - t)
            strength = math.sin(math.pi * min(1.0, t * 1.3)) if t < 0.77 else 0.1
            out.append((dict(pitch=pitch, lift=lift, roll=roll), phase, False, splash(hull, strength, 40 + k)))
    return out


def task_ship_picture(folder, name, ship_name, kind, frames):
    ship = SHIP_L if ship_name == "ShipL" else SHIP_S
    hull_parts = ship["hull"].parts()
    cells = {}
    for k, (pose, phase, sailing, extra) in enumerate(ship_frames(ship, kind, frames)):
        parts = extra if sailing is None else hull_parts + ship_rig(ship, phase, sailing, extra)
        for c in range(8):
            cv = ent.Canvas(*ship["cell"])
            render(cv, parts, Pose(heading(c), ship["origin"], **pose), water=True)
            cv.outline()
            cells[(c, k)] = cv
    ent.write_sheet(os.path.join(folder, name + ".bmp"), cells, 8, frames, ship["cell"],
                    PLAYER if ship_name == "ShipL" else PLAIN)


def ship_entity(outdir, name):
    ship = SHIP_L if name == "ShipL" else SHIP_S
    folder = os.path.join(outdir, "Units", "Ships", name)
    os.makedirs(folder, exist_ok=True)
    large = name == "ShipL"
    mode = "player_color" if large else "index"
    lower = name.lower()
    pictures = [("sail", SHIP_SAIL), ("stand", SHIP_STAND)] + ([("volley", SHIP_VOLLEY)] if large else []) + \
        [("sink", SHIP_SINK), ("launch", SHIP_LAUNCH)]
    tasks = [(task_ship_picture, (folder, lower + "_" + kind, name, kind, frames)) for kind, frames in pictures]
    index = {kind: i + 1 for i, (kind, _) in enumerate(pictures)}
    ox, oy = ship["origin"]
    off = (-ox, -oy)
    hull = ship["hull"]
    anims = [None] * (A_LAUNCH + 1)
    anims[A_WALK] = ("sail", 2, 2, [150] * SHIP_SAIL, (index["sail"], off), 0, SHIP_STEP)
    anims[A_STAND] = ("stand", 1, 1, [400] * SHIP_STAND, (index["stand"], off))
    if large:
        volley = [110] * SHIP_VOLLEY
        action = sum(volley[:SHIP_VOLLEY_RELEASE])
        anims[A_ATTACK] = ("volley", 1, 1, ent.framed(volley), (index["volley"], off), action)
        anims[A_SHIP_BLOW] = ("volley", 1, 1, ent.framed(volley), (index["volley"], off), action)
    anims[A_DEATH] = ("sinking", 1, 3, ent.framed([220] * SHIP_SINK), (index["sink"], off))
    anims[A_LAUNCH] = ("launch", 1, 1, ent.framed([160] * SHIP_LAUNCH), (index["launch"], off))
    points = []
    if large:
        for c in range(8):
            p = Pose(heading(c), (0, 0)).at(0.3 * hull.L, 0, hull.deck(0.3 * hull.L) + 2)
            points.append((int(round(p[0])), int(round(p[1])), ent.POINT_ATTACK))
    points.append((0, -int(hull.H - 2), ent.POINT_HIT))
    ent.write(os.path.join(folder, name + ".ent.xml"), ent.entity_xml(
        name, "unit", 8, "", [(lower + "_" + kind, mode, frames, 8) for kind, frames in pictures],
        [("body", 1, off[0], off[1])],
        [("stand", index["stand"], 1, A_STAND + 1), ("walk", index["sail"], 1, A_WALK + 1),
         ("dead", index["sink"], SHIP_SINK, 65536)],
        anims, state_offset=off, points=points))
    return tasks


# ---- Beasts: the ox, the mule ----

OX = dict(body=(128, 92, 60), dark=(84, 60, 40), length=15, height=13, girth=6.2, leg=1.7, head=(3.4, 3.0),
          horns=True, ears=1.5)
MULE = dict(body=(124, 104, 88), dark=(74, 60, 50), length=11, height=12, girth=4.6, leg=1.3, head=(2.6, 3.4),
            horns=False, ears=4.0)


def draw_beast(cv, pose, look, at_f, phase, walking, down=0.0):
    """A four-legged beast standing with its body centre at at_f (forward);
    down (0..1) folds its legs under it."""
    length, height, girth = look["length"], look["height"], look["girth"]
    body, dark = look["body"], look["dark"]
    z = height * (1 - 0.55 * down) + (0.5 * abs(math.sin(phase)) if walking else 0.0)
    back, front = at_f - length / 2, at_f + length / 2
    for i in range(13):
        t = i / 12
        p = pose.at(back + (front - back) * t, 0, z + 0.6 * math.sin(math.pi * t))
        ent.sphere(cv, p[0], p[1], p[2], girth, girth * 0.95, body)
    for leg, (lf, side) in enumerate(((front - 1.5, 1), (front - 1.5, -1), (back + 1.5, 1), (back + 1.5, -1))):
        swing = math.sin(phase + (math.pi if leg in (1, 2) else 0)) * (4.0 if walking else 0.0)
        hip = pose.at(lf, side * girth * 0.55, z - girth * 0.5)
        knee_z = max(0.8, (z - girth) * 0.5)
        if down:
            foot = pose.at(lf + 4 * down * (1 if lf > at_f else -1), side * (girth * 0.6 + 2 * down), 0.8)
        else:
            foot = pose.at(lf + swing, side * girth * 0.5, 0.8)
        mid = pose.at(lf + swing * 0.4, side * girth * 0.5, knee_z)
        ent.capsule(cv, hip, mid, look["leg"] * 1.2, body)
        ent.capsule(cv, mid, foot, look["leg"], body)
        ent.sphere(cv, foot[0], foot[1], foot[2] + 0.5, look["leg"] * 1.2, look["leg"], dark)
    neck0 = pose.at(front, 0, z + 1)
    nod = math.sin(phase * 2) * (0.8 if walking else 0.3)
    hx, hz = look["head"]
    head = pose.at(front + 5.5, 0, z + 1.5 + nod - 2.5 * down)
    ent.capsule(cv, neck0, head, girth * 0.45, body)
    ent.sphere(cv, head[0], head[1], head[2] + 1, hx, hz, body)
    muzzle = pose.at(front + 8.2, 0, z - 0.5 + nod - 2.5 * down)
    ent.sphere(cv, muzzle[0], muzzle[1], muzzle[2] + 1, hx * 0.7, hz * 0.6, dark)
    for side in (1, -1):
        if look["horns"]:
            h0, h1 = pose.at(front + 5, side * 2, z + 3.5 - 2.5 * down), pose.at(front + 6.5, side * 5, z + 5.5 - 2.5 * down)
            ent.capsule(cv, h0, h1, 0.7, (232, 222, 196))
        e0 = pose.at(front + 4.5, side * 1.8, z + 3 - 2.5 * down)
        e1 = pose.at(front + 3.8, side * (2.4 + look["ears"] * 0.3), z + 3 + look["ears"] - 2.5 * down)
        ent.capsule(cv, e0, e1, 0.8, dark)
    tail0, tail1 = pose.at(back, 0, z + 1), pose.at(back - 2 + 0.8 * math.sin(phase), 0, z - 6)
    ent.rod(cv, tail0, tail1, dark)
    return z


def ground_shadow(cv, pose, f0, f1, half):
    for i in range(int((f1 - f0) / 1.0) + 1):
        f = f0 + i
        for j in range(int(2 * half) + 1):
            x, y = pose.ground(f, -half + j)
            u = (f - (f0 + f1) / 2) / ((f1 - f0) / 2 + 0.01)
            v = (-half + j) / (half + 0.01)
            if u * u + v * v <= 1.0:
                cv.put(int(x), int(y), -500, (58, 54, 40))


def draw_wheel(cv, pose, f, r, z, radius, turn, broken=False):
    for i in range(18):
        a = 2 * math.pi * i / 18 + turn
        p = pose.at(f + radius * math.cos(a), r, z + radius * math.sin(a))
        ent.sphere(cv, p[0], p[1], p[2] + 0.5, 1.2, 1.2, DARK_WOOD)
    hub = pose.at(f, r, z)
    for i in range(4 if not broken else 2):
        a = turn + i * math.pi / 4 * (2 if not broken else 1)
        end = pose.at(f + radius * math.cos(a), r, z + radius * math.sin(a))
        ent.rod(cv, hub, end, WOOD)
        end = pose.at(f - radius * math.cos(a), r, z - radius * math.sin(a))
        ent.rod(cv, hub, end, WOOD)
    ent.sphere(cv, hub[0], hub[1], hub[2] + 1, 1.6, 1.6, kinds.IRON)


CART_CELL, CART_ORIGIN = (104, 80), (52, 50)
CART_WALK, CART_STAND, CART_BROKEN = 8, 2, 6
CART_STEP = 56  # a turn of the wheels


def draw_oxcart(cv, head, phase, walking, broken=0.0):
    """The ox ahead (body centre 17 forward), the cart behind (axle 9 back)."""
    ground_shadow(cv, Pose(head, CART_ORIGIN), -26, 34, 11)
    ox_pose = Pose(head, CART_ORIGIN)
    draw_beast(cv, ox_pose, OX, 20, phase, walking, down=broken)
    roll = 0.45 * broken
    cart = Pose(head, CART_ORIGIN, roll=roll, lift=-3.5 * broken)
    parts = []
    bed_z = 9.0
    box(parts, -24, -2, -8, 8, bed_z - 2, bed_z, WOOD, (160, 120, 76))
    for side in (-1, 1):
        box(parts, -24, -2, side * 8 - 0.8, side * 8 + 0.8, bed_z, bed_z + 4, DARK_WOOD)
        line(parts, (-2, side * 5, bed_z - 1), (14, side * 6, 11), WOOD)  # the shafts to the yoke
    box(parts, -24.8, -23.2, -8, 8, bed_z, bed_z + 4, DARK_WOOD)
    # The load: sacks and a barrel under a cover in the player's colour.
    for i in range(21):
        t = i / 20
        f = -22 + 18 * t
        r = 7.0
        for j in range(25):
            a = math.pi * j / 24
            parts.append((f, r * math.cos(a), bed_z + 3 + 7 * math.sin(a), ("player", 0.72 + 0.2 * (i % 2)),
                          0, math.cos(a), math.sin(a), False))
    for f in (-22, -4):
        for j in range(25):
            a = math.pi * j / 24
            for rr in range(0, 8):
                parts.append((f + (-0.3 if f < -10 else 0.3), rr * math.cos(a), bed_z + 3 + rr * math.sin(a),
                              ("player", 0.55), -1 if f < -10 else 1, 0, 0, False))
    render(cv, parts, cart)
    turn = -phase if walking else 0.0
    draw_wheel(cv, cart, -12, 10, 8.5, 8.0, turn / 4)
    if broken < 0.5:
        draw_wheel(cv, cart, -12, -10, 8.5, 8.0, turn / 4)
    else:  # the broken wheel lies beside the cart
        lying = Pose(head, CART_ORIGIN)
        for i in range(18):
            a = 2 * math.pi * i / 18
            p = lying.at(-14 + 7 * math.cos(a), -17 + 7 * math.sin(a), 1)
            ent.sphere(cv, p[0], p[1], p[2], 1.1, 1.1, DARK_WOOD)


MULE_CELL, MULE_ORIGIN = (56, 52), (28, 36)
MULE_WALK, MULE_STAND, MULE_DEATH = 8, 2, 6
MULE_STEP = 64


def draw_mule(cv, head, phase, walking, fall=0.0):
    pose = Pose(head, MULE_ORIGIN, roll=fall * math.pi / 2 * 0.92, lift=fall * 2.5)
    ground_shadow(cv, Pose(head, MULE_ORIGIN), -11, 14, 6 + 6 * fall)
    z = draw_beast(cv, pose, MULE, 0, phase, walking and not fall)
    # The pack saddle: a blanket in the player's colour, bags on both sides.
    parts = []
    for i in range(9):
        f = -4 + i
        for j in range(13):
            a = math.pi * j / 12
            parts.append((f, 5.2 * math.cos(a), z + 0.5 + 4.8 * math.sin(a), ("player", 0.85 if i % 4 else 0.6),
                          0, math.cos(a), math.sin(a), False))
    render(cv, parts, pose)
    for side in (1, -1):
        bag = pose.at(0, side * 6.2, z - 1.5)
        ent.sphere(cv, bag[0], bag[1], bag[2] + 2, 3.0, 3.4, (170, 140, 96), grain=0.1, seed=side + 4)
    top = pose.at(0, 0, z + 6)
    ent.sphere(cv, top[0], top[1], top[2] + 2, 3.2, 2.0, (196, 178, 130))


def task_beast_picture(folder, beast, name, kind, frames):
    """A picture of the ox cart or the mule: walk, stand, or its death (the
    cart breaking down, the mule falling)."""
    draw, cell = {"OxCart": (draw_oxcart, CART_CELL), "Mule": (draw_mule, MULE_CELL)}[beast]
    cells = {}
    for k in range(frames):
        for c in range(8):
            cv = ent.Canvas(*cell)
            if kind in ("walk", "stand"):
                draw(cv, heading(c), 2 * math.pi * k / frames, kind == "walk")
            else:
                draw(cv, heading(c), 0.0, False, ent._ease(0.0, 1.0, k / (frames - 1)))
            cv.outline()
            cells[(c, k)] = cv
    ent.write_sheet(os.path.join(folder, name + ".bmp"), cells, 8, frames, cell, PLAYER)


def beast_entity(outdir, name, cell_origin, counts, step, death_name):
    folder = os.path.join(outdir, "Units", "Wagons", name)
    os.makedirs(folder, exist_ok=True)
    walk, stand, death = counts
    tasks = [(task_beast_picture, (folder, name, image, image, frames))
             for image, frames in (("walk", walk), ("stand", stand), (death_name, death))]
    ox, oy = cell_origin
    off = (-ox, -oy)
    anims = [None] * (A_DEATH + 1)
    anims[A_WALK] = ("walk", 2, 2, [100] * walk, (1, off), 0, step)
    anims[A_STAND] = ("stand", 1, 1, [500] * stand, (2, off))
    anims[A_DEATH] = (death_name, 1, 3, ent.framed([150] * death), (3, off))
    ent.write(os.path.join(folder, name + ".ent.xml"), ent.entity_xml(
        name, "unit", 8, "", [("walk", "player_color", walk, 8), ("stand", "player_color", stand, 8),
                              (death_name, "player_color", death, 8)],
        [("body", 1, off[0], off[1])],
        [("stand", 2, 1, A_STAND + 1), ("walk", 1, 1, A_WALK + 1), ("dead", 3, death, 65536)],
        anims, state_offset=off, points=[(0, -10, ent.POINT_HIT)]))
    return tasks


# ---- Druids ----

# Robe, trim, the head's dress and the staff's head of each people's druid.
DRUIDS = {
    "Gaul": dict(robe=(232, 230, 218), trim=(72, 128, 60), headdress="wreath", knob=(236, 240, 220),
                 hair=(236, 234, 226)),
    "Rome": dict(robe=(226, 216, 192), trim=(150, 30, 44), headdress="veil", knob=(226, 190, 80),
                 hair=(120, 110, 100)),
    "Carthage": dict(robe=(112, 52, 116), trim=(206, 172, 78), headdress="cap", knob=(226, 190, 80),
                     hair=(50, 40, 34)),
    "Iberia": dict(robe=(150, 112, 66), trim=(56, 44, 36), headdress="hood", knob=(196, 196, 206),
                   hair=(200, 196, 190)),
}
DRUID_CELL, DRUID_ORIGIN = (40, 68), (20, 60)
DRUID_DEATH_CELL, DRUID_DEATH_ORIGIN = (72, 76), (36, 46)
DRUID_WALK, DRUID_STAND, DRUID_CAST, DRUID_DEATH, DRUID_IDLE = 8, 4, 8, 7, 8
DRUID_CAST_AT = 4  # the healing leaves as this frame starts
DRUID_HIT = (0, -16)
GLOW = (200, 255, 200)


def druid_staff_hand(cast):
    """The staff hand (forward, right, height) at cast (0..1: raised, held,
    lowered) or None for the walking stance."""
    raise_ = math.sin(math.pi * min(1.0, cast * 1.25)) if cast < 0.8 else 0.0
    return (2.0 + 2.0 * raise_, 5.0, 12.5 + 12.0 * raise_)


def draw_druid(cv, people, head, phase, walking, origin, pose=None):
    """pose: "fall" (angle, forward, right) as the units fall; "cast" 0..1;
    "look" the face turned to the right by that much."""
    pose = pose or {}
    d = DRUIDS[people]
    fall, fall_f, fall_r = pose.get("fall", (0.0, 0.0, 0.0))
    pitch, roll = fall * fall_f, fall * -fall_r
    p = Pose(head, origin, pitch=-pitch, roll=-roll, lift=2.5 * math.sin(fall))
    ground = Pose(head, origin)
    # The shadow, under the body when it lies.
    lie = 10 * math.sin(fall)
    sx, sy = ground.ground(-fall_f * lie, fall_r * lie)
    for y in range(-3, 4):
        for x in range(-8, 9):
            if (x / 8.5) ** 2 + (y / 3.5) ** 2 <= 1:
                cv.put(int(sx) + x, int(sy) + y, -50, (58, 54, 40))
    swing = math.sin(phase) * (3.0 if walking else 0.0)
    bob = abs(math.cos(phase)) * 0.8 if walking else 0.3 * math.sin(phase)
    cast = pose.get("cast")
    look = pose.get("look", 0.0)
    for side, s in ((1, 1), (-1, -1)):
        foot = p.at(swing * s + 1.0, 2.0 * side, 1.0)
        ent.sphere(cv, foot[0], foot[1], foot[2] + 1, 1.9, 1.3, (70, 50, 35))
    # The robe: wide at the hem, swaying as it walks.
    for i in range(12):
        t = i / 11
        c = p.at(swing * 0.35 * (1 - t), 0, 2.5 + 16.5 * t + bob * t)
        r = 5.8 - 1.7 * t
        ent.sphere(cv, c[0], c[1], c[2], r, 3.4, d["robe"], grain=0.04, seed=i)
    # The stole in the player's colour down the front, the belt in the trim.
    for side in (1, -1):
        ent.capsule(cv, p.at(2.4, side * 1.6, 19.5 + bob), p.at(3.9, side * 1.8, 8.5 + bob * 0.5), 1.0,
                    ("player", 0.9))
    belt = p.at(0.3, 0, 12.5 + bob)
    ent.sphere(cv, belt[0], belt[1], belt[2] + 1.0, 4.9, 1.1, d["trim"])
    # Arms in the robe's sleeves: the staff in the right hand.
    hand_r = druid_staff_hand(cast) if cast is not None else (1.8 + swing * -0.4, 5.0, 12.5 + bob)
    hand_l = (1.5 + swing * 0.6, -5.2, 12 + bob) if cast is None else (2 + 3 * math.sin(math.pi * cast), -5.0,
                                                                        13 + 8 * math.sin(math.pi * cast))
    for side, hand in ((1, hand_r), (-1, hand_l)):
        sh = p.at(0, 4.5 * side, 19 + bob)
        hp = p.at(*hand)
        ent.capsule(cv, sh, hp, 1.7, d["robe"])
        ent.sphere(cv, hp[0], hp[1], hp[2] + 1, 1.3, 1.3, ent.SKIN)
    # Head, beard, the people's dress of the head.
    hd = p.at(0.3, 0, 23.5 + bob)
    ent.sphere(cv, hd[0], hd[1], hd[2], 3.3, 3.5, ent.SKIN)
    hair = p.at(-1.2, -look * 0.5, 24.5 + bob)
    ent.sphere(cv, hair[0], hair[1], hair[2] - 0.5, 3.2, 3.1, d["hair"])
    beard = p.at(2.2, look * 0.5, 21.2 + bob)
    ent.sphere(cv, beard[0], beard[1], beard[2] + 2.5, 2.3, 2.6, d["hair"])
    fy = math.sin(head)
    face = p.at(2.6, look, 24 + bob)
    if fy > -0.5 and not fall:
        rx = -fy
        cv.put(int(face[0] + rx * 1.2), int(face[1] - 0.5), face[2] + 6, (30, 20, 20))
        cv.put(int(face[0] - rx * 1.2), int(face[1] - 0.5), face[2] + 6, (30, 20, 20))
    top = p.at(0, 0, 26.3 + bob)
    dress = d["headdress"]
    if dress == "wreath":
        for k in range(10):
            a = 2 * math.pi * k / 10
            c = p.at(0.2 + 3.2 * math.cos(a), 3.2 * math.sin(a), 26 + bob)
            ent.sphere(cv, c[0], c[1], c[2] + 1, 1.0, 0.9, d["trim"])
    elif dress == "veil":
        ent.sphere(cv, top[0] - 0.5, top[1] + 0.5, top[2] - 0.8, 3.9, 3.2, d["robe"])
        back = p.at(-2.5, 0, 22 + bob)
        ent.sphere(cv, back[0], back[1], back[2] - 1, 3.4, 3.6, d["robe"])
    elif dress == "cap":
        for k in range(5):
            c = p.at(0, 0, 26.3 + bob + k * 1.3)
            ent.sphere(cv, c[0], c[1], c[2] + 1, 3.6 - k * 0.6, 1.5, d["robe"] if k < 4 else d["trim"])
        band = p.at(0, 0, 26.2 + bob)
        ent.sphere(cv, band[0], band[1], band[2] + 1.5, 3.7, 0.9, d["trim"])
    else:
        ent.sphere(cv, top[0], top[1] + 0.5, top[2] - 0.5, 4.0, 3.3, d["robe"])
        back = p.at(-2.2, 0, 22 + bob)
        ent.sphere(cv, back[0], back[1], back[2] - 1, 3.6, 3.8, d["robe"])
    # The staff: its foot on the ground before the hand, its head over it.
    hf, hr, hz = hand_r
    foot = p.at(hf + 0.8, hr + 0.6, max(0.5, hz - 12.5))
    tip = p.at(hf - 0.3, hr + 0.3, hz + 15)
    ent.rod(cv, foot, tip, (120, 86, 48))
    ent.sphere(cv, tip[0], tip[1], tip[2] + 1.5, 1.4, 1.4, d["knob"])
    if cast is not None:
        glow = math.sin(math.pi * max(0.0, min(1.0, (cast - 0.3) / 0.45)))
        if glow > 0.05:
            ent.sphere(cv, tip[0], tip[1], tip[2] + 3, 1.5 + 3.5 * glow, 1.5 + 3.5 * glow, GLOW)
            for k in range(6):
                a = 2 * math.pi * k / 6 + cast * 3
                cv.put(int(tip[0] + (4 + 4 * glow) * math.cos(a)), int(tip[1] + (4 + 4 * glow) * math.sin(a)),
                       tip[2] + 8, (240, 255, 220))


def druid_frame_tip(people, column):
    """The staff's head at the moment the healing leaves (screen offset from the feet)."""
    hf, hr, hz = druid_staff_hand(DRUID_CAST_AT / DRUID_CAST)
    x, y, _ = Pose(heading(column), (0, 0)).at(hf - 0.3, hr + 0.3, hz + 15)
    return (int(round(x)), int(round(y)))


def task_druid_picture(folder, people, image, frames):
    ease = ent._ease
    cell, origin, walking = DRUID_CELL, DRUID_ORIGIN, False
    if image == "walk":
        pose_of, walking = (lambda k: None), True
    elif image == "stand":
        pose_of = lambda k: None  # noqa: E731
    elif image == "cast":
        pose_of = lambda k: {"cast": k / DRUID_CAST}  # noqa: E731
    elif image == "death":
        cell, origin = DRUID_DEATH_CELL, DRUID_DEATH_ORIGIN
        pose_of = lambda k: {"fall": (ease(0.0, math.pi / 2, k / (frames - 1)), -1.0, 0.0)}  # noqa: E731
    elif image == "death2":
        cell, origin = DRUID_DEATH_CELL, DRUID_DEATH_ORIGIN
        pose_of = lambda k: {"fall": (ease(0.0, math.pi / 2, k / (frames - 1)), 0.0, -1.0)}  # noqa: E731
    else:  # idle: looking about
        pose_of = lambda k: {"look": 1.6 * math.sin(2 * math.pi * k / frames)}  # noqa: E731
    cells = {}
    for k in range(frames):
        for c in range(8):
            cv = ent.Canvas(*cell)
            draw_druid(cv, people, heading(c), 2 * math.pi * k / frames, walking, origin, pose_of(k))
            cv.outline()
            cells[(c, k)] = cv
    ent.write_sheet(os.path.join(folder, image + ".bmp"), cells, 8, frames, cell, PLAYER)


def druid_entity(outdir, people):
    folder = os.path.join(outdir, "Units", people, "Druid")
    os.makedirs(folder, exist_ok=True)
    pictures = [("walk", DRUID_WALK), ("stand", DRUID_STAND), ("cast", DRUID_CAST), ("death", DRUID_DEATH),
                ("death2", DRUID_DEATH), ("idle", DRUID_IDLE)]
    tasks = [(task_druid_picture, (folder, people, image, frames)) for image, frames in pictures]
    ox, oy = DRUID_ORIGIN
    dx, dy = DRUID_DEATH_ORIGIN
    cast = [100] * DRUID_CAST
    anims = [None] * (A_IDLE + 1)
    anims[A_WALK] = ("walk", 2, 2, [100] * DRUID_WALK, (1, (-ox, -oy)), 0, ent.WALK_STEP)
    anims[A_STAND] = ("stand", 1, 1, [250] * DRUID_STAND, (2, (-ox, -oy)))
    anims[A_ATTACK] = ("cast", 1, 1, ent.framed(cast), (3, (-ox, -oy)), sum(cast[:DRUID_CAST_AT]))
    anims[A_DEATH] = ("death", 1, 3, ent.framed([110] * DRUID_DEATH), (4, (-dx, -dy)))
    anims[A_DEATH + 1] = ("death2", 1, 4, ent.framed([110] * DRUID_DEATH), (5, (-dx, -dy)))
    anims[A_IDLE] = ("idle", 1, 1, ent.framed([150] * DRUID_IDLE), (6, (-ox, -oy)))
    points = [druid_frame_tip(people, c) + (ent.POINT_ATTACK,) for c in range(8)] + [DRUID_HIT + (ent.POINT_HIT,)]
    ent.write(os.path.join(folder, "Druid.ent.xml"), ent.entity_xml(
        "Druid", "unit", 8, "", [(image, "player_color", frames, 8) for image, frames in pictures],
        [("body", 1, -ox, -oy)],
        [("stand", 2, 1, A_STAND + 1), ("walk", 1, 1, A_WALK + 1),
         ("dead", 4, DRUID_DEATH, 65536, (-dx, -dy)), ("dead2", 5, DRUID_DEATH, 65536, (-dx, -dy))],
        anims, state_offset=(-ox, -oy), points=points))
    return tasks


# ---- The crow ----

CROW_CELL, CROW_ORIGIN = (48, 48), (24, 30)
CROW_BLACK = (44, 44, 54)
CROW_BEAK = (92, 86, 80)
CROW_HOP, CROW_STAND, CROW_DEATH, CROW_PECK, CROW_FLY, CROW_TAKE_OFF, CROW_LAND = 4, 2, 5, 4, 4, 4, 4
CROW_BODY_Z = 5.5
CROW_STATES = 4
CROW_FLY_STATE = 3  # the state (from 0) a flight starts and ends in


def draw_crow(cv, head, pose):
    """pose: hop (height of the hop), peck (0..1: the head down), wings (None
    folded, or the beat's angle), spread (0..1 of the wings opened), tilt (the
    body's rise), fall (0..1 over on its side), legs (forward swing)."""
    fall = pose.get("fall", 0.0)
    p = Pose(head, CROW_ORIGIN, pitch=-pose.get("tilt", 0.0), roll=fall * 1.3, lift=pose.get("hop", 0.0))
    z = CROW_BODY_Z
    legs = pose.get("legs", 0.0)
    for side in (1, -1):
        hip = p.at(-0.5, side * 1.0, z - 1.5)
        foot = p.at(0.5 + legs, side * 1.2, max(0.3, 0.3 + legs * 0.5))
        ent.rod(cv, hip, foot, CROW_BEAK)
    for i in range(5):
        t = i / 4
        c = p.at(-3.5 + 7 * t, 0, z + 1.2 * t)
        ent.sphere(cv, c[0], c[1], c[2], 2.6 - 0.4 * abs(t - 0.5), 2.3, CROW_BLACK)
    tail0, tail1 = p.at(-3.5, 0, z + 0.3), p.at(-8, 0, z + 1.5)
    ent.capsule(cv, tail0, tail1, 1.1, CROW_BLACK)
    peck = pose.get("peck", 0.0)
    hd = p.at(4.2 + 1.5 * peck, 0, z + 2.8 - 5.0 * peck)
    ent.sphere(cv, hd[0], hd[1], hd[2] + 1, 2.1, 2.0, CROW_BLACK)
    beak0 = p.at(5.8 + 1.5 * peck, 0, z + 2.5 - 5.0 * peck)
    beak1 = p.at(8.2 + 1.8 * peck, 0, z + 1.8 - 6.0 * peck)
    ent.capsule(cv, beak0, beak1, 0.55, CROW_BEAK)
    if math.sin(head) > -0.3 and not fall:
        eye = p.at(4.8 + 1.5 * peck, 0, z + 3.4 - 5.0 * peck)
        cv.put(int(eye[0]), int(eye[1]), eye[2] + 6, (210, 200, 120))
    spread = pose.get("spread", 0.0)
    beat = pose.get("wings")
    for side in (1, -1):
        if spread <= 0.0:
            w0, w1 = p.at(1.5, side * 2.0, z + 1.3), p.at(-4.5, side * 1.8, z + 0.8)
            ent.capsule(cv, w0, w1, 1.2, ent.darker(CROW_BLACK, 0.8))
            continue
        up = math.sin(beat or 0.0)
        span = 12.0 * spread
        root = (0.5, side * 1.8, z + 1.4)
        for k in range(10):
            t = k / 9
            r = side * (1.8 + span * t)
            lift = up * span * 0.55 * t
            f = 0.5 - 2.0 * t * t
            c = p.at(f, r, root[2] + lift)
            ent.sphere(cv, c[0], c[1], c[2] + 0.5, 1.8 - 0.7 * t, 1.3, ent.darker(CROW_BLACK, 0.85 + 0.15 * up))
            tipf = p.at(f - 2.2, r, root[2] + lift - 0.3)
            cv.put(int(tipf[0]), int(tipf[1]), tipf[2], ent.darker(CROW_BLACK, 0.7))


def crow_poses(kind, frames):
    out = []
    for k in range(frames):
        t = k / max(1, frames - 1)
        a = 2 * math.pi * k / frames
        if kind == "hop":
            out.append({"hop": 2.5 * max(0.0, math.sin(a)), "legs": 1.2 * math.sin(a)})
        elif kind == "stand":
            out.append({"tilt": 0.08 * math.sin(a)})
        elif kind == "death":
            out.append({"fall": ent._ease(0.0, 1.0, t), "spread": 0.4 * t, "wings": -0.4})
        elif kind == "peck":
            out.append({"peck": max(0.0, math.sin(a)), "tilt": -0.2 * max(0.0, math.sin(a))})
        elif kind == "fly":
            out.append({"spread": 1.0, "wings": a, "legs": -1.5})
        elif kind == "takeoff":
            out.append({"spread": 0.3 + 0.7 * t, "wings": a * 1.5, "tilt": 0.25 * t, "legs": -1.5 * t})
        else:  # land: wings held wide to brake, legs forward, then folded
            out.append({"spread": 1.0 - 0.85 * t, "wings": 0.6 - 0.3 * t, "tilt": 0.35 * (1 - t), "legs": 1.8 * (1 - t)})
    return out


def crow_shadow(cv, head, spread):
    pose = Pose(head, CROW_ORIGIN)
    for f10 in range(-90, 91, 5):
        f = f10 / 10.0
        for r10 in range(-140, 141, 5):
            r = r10 / 10.0
            body = (f / 7.5) ** 2 + (r / 2.8) ** 2 <= 1.0
            wing = spread > 0 and abs(r) <= 1.8 + 12 * spread and abs(f - 0.5 + 0.8 * (abs(r) / 14) ** 2) < 2.4 - abs(r) / 12
            if body or wing:
                x, y = pose.ground(f, r)
                cv.put(int(x), int(y), 0, (20, 18, 16))


def task_crow_picture(folder, image, kind, frames):
    cells = {}
    if kind == "shadow":  # on the ground, the same whichever way the bird looks
        cv = ent.Canvas(*CROW_CELL)
        crow_shadow(cv, 0.0, 0.0)
        ent.write_sheet(os.path.join(folder, image + ".bmp"), {(0, 0): cv}, 1, 1, CROW_CELL, PLAIN)
        return
    if kind in ("shadow_fly", "shadow_base"):
        # The flight's shadow with the wings spread as they beat, or the
        # states' shadows (on the ground; in flight, the wings spread).
        for k in range(frames):
            for c in range(8):
                cv = ent.Canvas(*CROW_CELL)
                if kind == "shadow_fly":
                    crow_shadow(cv, heading(c), 0.55 + 0.45 * abs(math.cos(2 * math.pi * k / frames)))
                else:
                    crow_shadow(cv, heading(c), 1.0 if k == CROW_FLY_STATE else 0.0)
                cells[(c, k)] = cv
        ent.write_sheet(os.path.join(folder, image + ".bmp"), cells, 8, frames, CROW_CELL, PLAIN)
        return
    if kind == "base":  # the states' rows: standing, standing, lying dead, flying
        poses = [{}, {}, crow_poses("death", CROW_DEATH)[-1], crow_poses("fly", CROW_FLY)[0]]
    else:
        poses = crow_poses(kind, frames)
    for k, pose in enumerate(poses):
        for c in range(8):
            cv = ent.Canvas(*CROW_CELL)
            draw_crow(cv, heading(c), pose)
            cv.outline()
            cells[(c, k)] = cv
    ent.write_sheet(os.path.join(folder, image + ".bmp"), cells, 8, len(poses), CROW_CELL, PLAIN)


def crow_entity(outdir):
    folder = os.path.join(outdir, "Units", "Animals", "Crow")
    os.makedirs(folder, exist_ok=True)
    pictures = [("crow", "base", CROW_STATES), ("crow_shadow", "shadow_base", CROW_STATES),
                ("crow_shadow_ground", "shadow", 1), ("crow_shadow_fly", "shadow_fly", CROW_FLY),
                ("hop", "hop", CROW_HOP), ("stand", "stand", CROW_STAND), ("death", "death", CROW_DEATH),
                ("peck", "peck", CROW_PECK), ("fly", "fly", CROW_FLY), ("takeoff", "takeoff", CROW_TAKE_OFF),
                ("land", "land", CROW_LAND)]
    index = {name: i + 1 for i, (name, _, _) in enumerate(pictures)}
    tasks = [(task_crow_picture, (folder, name, kind, frames)) for name, kind, frames in pictures]
    off = (-CROW_ORIGIN[0], -CROW_ORIGIN[1])

    def both(image, shadow):
        return [(1, index[image], off), (2, index[shadow], off)]
    anims = [None] * (A_LAND + 1)
    fly = CROW_FLY_STATE + 1
    anims[A_WALK] = ("hop", 2, 2, [110] * CROW_HOP, both("hop", "crow_shadow_ground"), 0, 24)
    anims[A_STAND] = ("stand", 1, 1, [400] * CROW_STAND, both("stand", "crow_shadow_ground"))
    anims[A_DEATH] = ("death", 1, 3, ent.framed([120] * CROW_DEATH), both("death", "crow_shadow_ground"))
    anims[A_IDLE] = ("peck", 1, 1, ent.framed([130] * CROW_PECK), both("peck", "crow_shadow_ground"))
    anims[A_FLY] = ("fly", fly, fly, [90] * CROW_FLY, both("fly", "crow_shadow_fly"))
    anims[A_TAKE_OFF] = ("takeoff", 1, fly, ent.framed([100] * CROW_TAKE_OFF), both("takeoff", "crow_shadow_fly"))
    anims[A_LAND] = ("land", fly, 1, ent.framed([110] * CROW_LAND), both("land", "crow_shadow_fly"))
    images = [(name, "shadow" if kind.startswith("shadow") else "index", frames, 1 if kind == "shadow" else 8)
              for name, kind, frames in pictures]
    ent.write(os.path.join(folder, "Crow.ent.xml"), ent.entity_xml(
        "Crow", "unit", 8, "", images,
        [("body", index["crow"], off[0], off[1]), ("shadow", index["crow_shadow"], off[0], off[1], SHADOW_Z)],
        # No image of their own: each layer draws its row of the state.
        [("stand", 0, 1, 65536), ("walk", 0, 2, 65536), ("dead", 0, 3, 65536), ("fly", 0, 4, 65536)],
        anims, state_offset=off, points=[(0, -7, ent.POINT_HIT)]))
    return tasks


# ---- The ghost ----

GHOST_CELL, GHOST_ORIGIN = (48, 60), (24, 48)
GHOST_FLOAT, GHOST_STAND, GHOST_DRAIN, GHOST_FADE = 6, 4, 6, 6
GHOST_DRAIN_AT = 3
GHOST_LIGHT = (150, 205, 240)


def draw_ghost(cv, head, phase, pose):
    """pose: drain (0..1 of the reach), fade (0..1 gone)."""
    drain = pose.get("drain", 0.0)
    fade = pose.get("fade", 0.0)
    strength = (1.0 - 0.85 * fade) * (1.0 + 0.25 * math.sin(math.pi * drain))
    hover = 7 + 1.5 * math.sin(phase) - 5 * fade
    p = Pose(head, GHOST_ORIGIN, lift=hover)

    def glow(c):
        return tuple(min(255, int(v * strength)) for v in c)
    # The trailing wisps, then the body rising to the hood.
    for i in range(12):
        t = i / 11
        wave = 1.8 * math.sin(phase * 2 + t * 4) * (1 - t)
        c = p.at(-5.0 * (1 - t) - 1.5 * (1 - t) ** 2, wave, 1.5 + 17 * t)
        ent.sphere(cv, c[0], c[1], c[2], 2.0 + 3.4 * t, 3.0 + 1.4 * t, glow(GHOST_LIGHT))
    hood = p.at(0.4, 0, 22)
    ent.sphere(cv, hood[0], hood[1], hood[2], 4.4, 4.6, glow((176, 222, 250)))
    reach = drain
    for side in (1, -1):
        sh = p.at(0.5, side * 4.2, 17.5)
        hand = p.at(2.5 + 7 * reach, side * (5.5 - 2.5 * reach), 11 + 7 * reach + 1.5 * math.sin(phase + side))
        ent.capsule(cv, sh, hand, 1.5, glow((140, 196, 236)))
        ent.sphere(cv, hand[0], hand[1], hand[2] + 1, 1.6, 1.6, glow((210, 240, 255)))
    fy = math.sin(head)
    if fy > -0.4:  # the hood's dark hollow with two eyes
        face = p.at(3.6, 0, 21.6)
        rx = -fy
        for dx in range(-2, 3):
            for dy in range(-2, 3):
                if dx * dx + dy * dy <= 5:
                    cv.put(int(face[0] + dx), int(face[1] + dy), face[2] + 10, (24, 40, 60))
        for s in (1, -1):
            cv.put(int(face[0] + s * rx * 1.3), int(face[1] - 0.5), face[2] + 11, glow((230, 255, 250)))
    if drain > 0.2:  # the life drawn in: motes towards the hands
        for k in range(8):
            u = (k / 8 + drain) % 1.0
            c = p.at(14 - 11 * u, (ent.hash2(k, 1, 7) - 0.5) * 10 * (1 - u), 8 + 10 * u + 3 * ent.hash2(k, 2, 7))
            cv.put(int(c[0]), int(c[1]), c[2] + 20, glow((250, 180, 170)))
    if fade > 0:  # fading: the picture thins out
        for y in range(cv.h):
            for x in range(cv.w):
                if cv.px[y][x] is not None and ent.hash2(x, y, 77) < fade * 0.85:
                    cv.px[y][x] = None


def task_ghost_picture(folder, image, frames):
    cells = {}
    for k in range(frames):
        t = k / max(1, frames - 1)
        phase = 2 * math.pi * k / frames
        pose = {"drain": math.sin(math.pi * t)} if image == "drain" else {"fade": t} if image == "fade" else {}
        for c in range(8):
            cv = ent.Canvas(*GHOST_CELL)
            draw_ghost(cv, heading(c), phase, pose)
            cells[(c, k)] = cv
    w, h = GHOST_CELL

    def pixel(x, y):
        c = cells[(x // w, y // h)].px[y % h][x % w]
        return 0 if c is None else max(1, to555(x, y, c))
    bmp16(os.path.join(folder, image + ".bmp"), w * 8, h * frames, pixel)


def ghost_entity(outdir):
    folder = os.path.join(outdir, "Units", "Spirits", "Ghost")
    os.makedirs(folder, exist_ok=True)
    pictures = [("float", GHOST_FLOAT), ("stand", GHOST_STAND), ("drain", GHOST_DRAIN), ("fade", GHOST_FADE)]
    tasks = [(task_ghost_picture, (folder, image, frames)) for image, frames in pictures]
    off = (-GHOST_ORIGIN[0], -GHOST_ORIGIN[1])
    drain = [120] * GHOST_DRAIN
    anims = [None] * (A_DEATH + 1)
    anims[A_WALK] = ("float", 2, 2, [130] * GHOST_FLOAT, (1, off), 0, 60)
    anims[A_STAND] = ("stand", 1, 1, [260] * GHOST_STAND, (2, off))
    anims[A_ATTACK] = ("drain", 1, 1, ent.framed(drain), (3, off), sum(drain[:GHOST_DRAIN_AT]))
    anims[A_DEATH] = ("fade", 1, 3, ent.framed([160] * GHOST_FADE), (4, off))
    ent.write(os.path.join(folder, "Ghost.ent.xml"), ent.entity_xml(
        "Ghost", "unit", 8, "", [(image, "clouds", frames, 8) for image, frames in pictures],
        [("body", 1, off[0], off[1])],
        [("stand", 2, 1, A_STAND + 1), ("walk", 1, 1, A_WALK + 1), ("dead", 4, GHOST_FADE, 65536)],
        anims, state_offset=off, points=[(0, -24, ent.POINT_HIT)]))
    return tasks


# ---- The shipyard ----

SHIPYARD_CELL, SHIPYARD_ORIGIN, SHIPYARD_FOOT = (120, 176), (60, 68), (7, 5)
# The slip runs on past the footprint, over the beach, into the water (the
# sample harbour's shore lies 128 south of the shipyard's position).
SLIP_END = 136
SHIPYARD_DEPTH = (-42, SLIP_END + 2)
SLIP_X = 16  # the slip's middle (map x from the position)
PENNANT = (46, -30, 44)  # the pennant's mast: map x, y and its height
LAUNCH_RUN = 96  # how far south of the slip's foot a launched ship ends its slide
POINT_LAUNCH = 3


def field_shipyard(x, y):
    if abs(x) > 56 or y < -40:
        return None
    if y > 40:
        # The slip's run beyond the footprint, sinking to the waterline.
        if abs(x - SLIP_X) > 20 or y > SLIP_END:
            return None
        rail = abs(abs(x - SLIP_X) - 12) < 1.5
        ramp = max(0.2, 1.0 - (y - 40) / (SLIP_END - 40))
        return (ramp + (1.5 if rail else 0), slip_mat)
    # The shed: plank walls, a gabled roof along x, a band in the player's colour.
    if -56 <= x <= -8 and -38 <= y <= -6:
        h = 18 + (16 - abs(y + 22)) * 1.0
        return (h, shed_mat)
    # The pennant's mast.
    if abs(x - PENNANT[0]) < 1.5 and abs(y - PENNANT[1]) < 1.5:
        return (PENNANT[2], mast_mat)
    # The slip, sloping south towards the water, with a hull in its frames.
    u = (x - SLIP_X) / 20.0
    if abs(u) <= 1.0 and -36 <= y <= 40:
        ramp = 9.0 - (y + 36) / 76.0 * 8.0
        hb = 15.0 * max(0.0, 1 - ((y - 2) / 34.0) ** 2) ** 0.5
        v = (x - SLIP_X) / max(0.01, hb)
        if hb > 1 and abs(v) <= 1.0:
            rib = int(y + 40) % 8 < 2
            keel = abs(x - SLIP_X) < 1.2
            if rib:
                return (ramp + 3 + 13 * (1 - v * v) ** 0.5, ribs_mat)
            if keel:
                return (ramp + 4, ribs_mat)
        rail = abs(abs(x - SLIP_X) - 12) < 1.5
        return (ramp + (1.5 if rail else 0), slip_mat)
    # A stack of timber.
    if 38 <= x <= 54 and 2 <= y <= 24:
        return (9 - (abs(y - 13) // 4), timber_mat)
    return (1.5, quay_mat)


def shed_mat(px, py, z, wall):
    if wall and 10 <= z < 13:
        return ("player", 0.9)
    if wall and abs(px + 32) < 5 and z < 10:
        return (60, 40, 24)  # the door
    if z > 18.5 or not wall:  # the roof's boards run down its slopes
        return (84, 56, 34) if int(z * 1.5) % 3 < 1 else (112, 78, 48)
    return WOOD if int(px + 80) % 4 else DARK_WOOD


def mast_mat(px, py, z, wall):
    return DARK_WOOD if int(z) % 8 < 1 else WOOD


def pennant(cv, level):
    """A pennant in the player's colour flying west from the mast's top; the
    broken shipyard's hangs torn."""
    if level == 3:
        return
    x0 = SHIPYARD_ORIGIN[0] + PENNANT[0] - 1
    y0 = SHIPYARD_ORIGIN[1] + int(PENNANT[1] * K) - PENNANT[2] + 4
    length = 14 if level < 2 else 9
    for i in range(length):
        half = 3.5 * (1 - i / length)
        wave = int(round(math.sin(i * 0.7)))
        for j in range(-int(half), int(half) + 1):
            cv.put(x0 - i, y0 + j + wave, 1000, ("player", 0.95 if j < 0 else 0.7))


def ribs_mat(px, py, z, wall):
    return (186, 140, 86) if int(z) % 3 else (160, 116, 70)


def slip_mat(px, py, z, wall):
    return (120, 92, 62) if int(py + 80) % 5 < 1 else (146, 116, 80)


def timber_mat(px, py, z, wall):
    ring = int(py + 80) % 4 < 1
    return (196, 160, 110) if wall and ring else WOOD


def quay_mat(px, py, z, wall):
    return (138, 112, 80) if int(px + 80) % 6 < 1 else (160, 132, 94)


def shipyard_points():
    """The launch point first, then the enter and exit points."""
    hy = 8 + 16 * (SHIPYARD_FOOT[1] // 2)
    hx = 8 + 16 * (SHIPYARD_FOOT[0] // 2)
    front = hy + 24

    def screen(mx, my, kind):
        return (mx, int(round(my * K)), kind)
    return [screen(SLIP_X, front + LAUNCH_RUN, POINT_LAUNCH),
            screen(SLIP_X, front, ent.POINT_ENTER),
            screen(SLIP_X, front + 16, ent.POINT_EXIT), screen(-hx + 8, front, ent.POINT_EXIT),
            screen(hx - 8, front, ent.POINT_EXIT)]


def task_building_state(name, level):
    field, cell, origin, depth, touch = BUILDING_STATES[name]
    return ent.building_state(name, field, cell, origin, level, depth, touch)


BUILDING_STATES = {"Shipyard": (field_shipyard, SHIPYARD_CELL, SHIPYARD_ORIGIN, SHIPYARD_DEPTH, pennant)}


def shipyard_entity(outdir, states):
    folder = os.path.join(outdir, "Buildings", "Common", "Shipyard")
    points = shipyard_points()
    ent.make_building([], folder, "Shipyard", "Shipyard", field_shipyard, SHIPYARD_CELL, SHIPYARD_ORIGIN,
                      SHIPYARD_FOOT, (0.2, 0.45, 0.8), [], lead_points=points[:1], depth=SHIPYARD_DEPTH,
                      states=states, doors=points[1:])
    # The random maps' coast yards: the same building with a point on the
    # water three cells down the slip (kind 5) and one on the land two cells
    # behind the shed (kind 6), where the generator checks the shore.
    coast = [(0, int(round(192 * K)), 5), (0, -int(round(128 * K)), 6)]
    ent.make_building([], folder, "CoastShipyard", "CoastShipyard", field_shipyard, SHIPYARD_CELL, SHIPYARD_ORIGIN,
                      SHIPYARD_FOOT, (0.2, 0.45, 0.8), [], lead_points=points[:1] + coast, depth=SHIPYARD_DEPTH,
                      states=states, doors=points[1:])


# ---- The sacred circle and the haunted ruin ----

CIRCLE_CELL, CIRCLE_ORIGIN = (96, 100), (48, 66)
CIRCLE_STONES, CIRCLE_MIST = 7, 6


# Each stone: its centre, the ring's direction there, its height.
CIRCLE_STONE_AT = [(31 * math.cos(a), 31 * math.sin(a), math.cos(a), math.sin(a), 30 + 8 * ent.hash2(i, 5, 2))
                   for i, a in ((i, 2 * math.pi * (i + 0.25) / CIRCLE_STONES) for i in range(CIRCLE_STONES))]


def field_circle(x, y):
    if x * x + y * y > 1600:
        return None
    for sx, sy, ca, sa, height in CIRCLE_STONE_AT:
        u = (x - sx) * -sa + (y - sy) * ca
        v = (x - sx) * ca + (y - sy) * sa
        if abs(u) < 5 and abs(v) < 3:
            return (height - abs(u) * 0.7, kinds.standing_mat)
    if abs(x) < 7 and abs(y) < 4.5:
        return (9, circle_altar_mat)
    return (1, circle_ground_mat)


def circle_altar_mat(px, py, z, wall):
    if not wall and z > 8.5 and math.hypot(px, py) < 2.5:
        return (120, 30, 30)  # the offering bowl
    return ent.stone(px, z, kinds.DARK_STONE)


def circle_ground_mat(px, py, z, wall):
    d = math.hypot(px, py)
    if 20 < d < 23:
        return (206, 198, 168)
    return tuple(int(c * (0.9 + 0.15 * ent.hash2(int(px + 80), int(py + 80), 23))) for c in (110, 132, 80))


def mist_over(still, frame):
    """The still picture with a pale glowing mist rising among the stones and
    over the altar."""
    cv = ent.Canvas(still.w, still.h)
    cv.px = [list(row) for row in still.px]
    ox, oy = CIRCLE_ORIGIN
    for k in range(260):
        a = 2 * math.pi * ent.hash2(k, 1, 31)
        r = 36 * math.sqrt(ent.hash2(k, 2, 31))
        rise = ((ent.hash2(k, 3, 31) + frame / CIRCLE_MIST) % 1.0) * 26
        x = ox + r * math.cos(a) + 2 * math.sin(frame + k)
        y = oy + r * math.sin(a) * K - rise
        glow = 1.0 - rise / 26
        if glow <= 0.1:
            continue
        c = tuple(int(200 * glow + v * (1 - glow)) for v in (150, 200, 170))
        for dx, dy in ((0, 0), (1, 0), (0, 1)) if glow > 0.5 else ((0, 0),):
            ix, iy = int(x) + dx, int(y) + dy
            if 0 <= ix < cv.w and 0 <= iy < cv.h and (ix + iy + frame) % 2 == 0:
                cv.px[iy][ix] = (int(c[0]), int(c[1]), int(c[2]))
    return cv


RUIN_CELL, RUIN_ORIGIN = (104, 96), (52, 64)


def field_ruin(x, y):
    if abs(x) > 44 or abs(y) > 36:
        return None
    wall = (26 <= abs(x) <= 32 and abs(y) <= 26) or (20 <= abs(y) <= 26 and abs(x) <= 32)
    door = y > 20 and abs(x) < 7
    if wall and not door:
        n = ent.hash2(int((x + 80) // 6), int((y + 80) // 6), 41)
        h = 6 + 34 * n * (0.25 if y > 18 else 0.5 + 0.5 * (1 - (y + 26) / 60))
        if (int(x + 80) // 6) % 3 == 1 and 12 < h and abs(y) > 20:
            h = max(10.0, h - 10)
        return (h, ruin_wall_mat)
    if abs(x - 36) < 4 and abs(y - 12) < 3:
        return (12, ruin_wall_mat)  # a fallen block
    d = math.hypot(x + 8, y - 30)
    if d < 5:
        return (4, ruin_wall_mat)  # rubble before the door
    if abs(x) < 26 and abs(y) < 20:
        return (1, ruin_floor_mat)
    # Outside the walls the ground shows through (no slab under the ruin):
    # only stones fallen from them, scattered thinner further out, within an
    # uneven ring about the walls.
    reach = 0.82 + 0.3 * ent.hash2(int((math.atan2(y, x) + math.pi) * 5), 0, 53)
    r = math.hypot(x / 44.0, y / 36.0)
    if r < reach and ent.hash2(int(x + 80) // 3, int(y + 80) // 3, 49) > 0.55 + 0.4 * r:
        return (1.5 + 3 * ent.hash2(int(x + 80) // 3, int(y + 80) // 3, 51), ruin_wall_mat)
    return None


def ruin_wall_mat(px, py, z, wall):
    moss = ent.hash2(int(px + 80) // 3, int(z) // 3, 43)
    if moss > 0.82:
        return (74, 96, 62)
    if wall and 18 < z < 26 and abs(px) < 3:
        return (120, 230, 170)  # a window lit from within
    return ent.stone(px + py, z, (118, 112, 104))


def ruin_floor_mat(px, py, z, wall):
    d = math.hypot(px, py)
    glow = max(0.0, 1 - d / 18)
    base = ent.stone(px, py, (96, 94, 88))
    return tuple(min(255, int(c * (1 - glow) + g * glow)) for c, g in zip(base, (120, 230, 170)))


def task_map_object(outdir, name):
    if name == "SacredCircle":
        folder = os.path.join(outdir, "MapObjects", "Sacred", "SacredCircle")
        field, cell, origin, foot, depth = field_circle, CIRCLE_CELL, CIRCLE_ORIGIN, (3, 3), (-42, 42)
    else:
        folder = os.path.join(outdir, "MapObjects", "Ruins", "HauntedRuin")
        field, cell, origin, foot, depth = field_ruin, RUIN_CELL, RUIN_ORIGIN, (5, 5), (-38, 38)
    os.makedirs(folder, exist_ok=True)
    still = ent.building_state(name, field, cell, origin, 0, depth)
    lower = name.lower()
    ent.write_sheet(os.path.join(folder, lower + ".bmp"), {(0, 0): still}, 1, 1, cell, PLAIN)
    ent.write_pass(os.path.join(folder, lower + ".pass.grid"), *foot)
    off = (-origin[0], -origin[1])
    images = [(lower, "index", 1, 1)]
    anims = [("still", 1, 1, [1000], (1, off))]
    if name == "SacredCircle":
        mist = {(0, k): mist_over(still, k) for k in range(CIRCLE_MIST)}
        ent.write_sheet(os.path.join(folder, lower + "_mist.bmp"), mist, 1, CIRCLE_MIST, cell, PLAIN)
        images.append((lower + "_mist", "index", CIRCLE_MIST, 1))
        anims.append(("mist", 1, 1, [140] * CIRCLE_MIST, (2, off)))
    ent.write(os.path.join(folder, name + ".ent.xml"), ent.entity_xml(
        name, "building", 1, lower + ".pass.grid", images, [("body", 1, off[0], off[1])],
        [("still", 1, 1, 65536)], anims, state_offset=off))


# ---- The whole ----

def run(task):
    function, args = task
    return function(*args)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_unit_kinds_art.py OUTDIR\n")
        return 2
    outdir = sys.argv[1]
    started = time.time()
    tasks = [(task_building_state, ("Shipyard", level)) for level in range(len(ent.DAMAGE_STATES))]
    tasks += [(task_map_object, (outdir, "SacredCircle")), (task_map_object, (outdir, "HauntedRuin"))]
    tasks += ship_entity(outdir, "ShipL") + ship_entity(outdir, "ShipS")
    tasks += beast_entity(outdir, "OxCart", CART_ORIGIN, (CART_WALK, CART_STAND, CART_BROKEN), CART_STEP, "broken")
    tasks += beast_entity(outdir, "Mule", MULE_ORIGIN, (MULE_WALK, MULE_STAND, MULE_DEATH), MULE_STEP, "death")
    for people in DRUIDS:
        tasks += druid_entity(outdir, people)
    tasks += crow_entity(outdir) + ghost_entity(outdir)
    workers = max(1, min(8, os.cpu_count() or 1))
    try:
        with ProcessPoolExecutor(max_workers=workers) as pool:
            results = list(pool.map(run, tasks))
    except (OSError, NotImplementedError):  # no worker processes here: one after the other
        results = [run(task) for task in tasks]
    shipyard_entity(outdir, results[:len(ent.DAMAGE_STATES)])
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(outdir) for f in files)
    print("make_unit_kinds_art: %d files, %.1f MiB in %.1f s" % (
        sum(len(files) for _, _, files in os.walk(outdir)), size / 1048576.0, time.time() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
