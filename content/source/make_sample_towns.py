#!/usr/bin/env python3
"""Builds the towns of the sample map (all original, made by code).

Run from the repository root after make_sample_map.py; rewrites
content/packs/maps/maps/sample/map.obj.xml: the objects already there stay
(the peoples' buildings outside a town and earlier towns go), and each town of
the table below becomes a "settlement" element holding its buildings (a hall,
houses, a barracks), with its garrison standing before the hall. The Gauls
(player 1) and the Romans (player 2) each have a town, and a village of
nobody's (player 15) lives on its fields. The file is laid out exactly as the
game's writer lays it out (objects in map-cell order, settlements in id order),
so that the map reads and writes back byte for byte.

Each town goes to the free ground nearest its wished-for place: every
building's footprint, a cell around it, on dry, open, even land without trees,
rocks or bushes, away from the other objects and outside the map's first view
(the ford, its watchtower and units).
"""
import math
import os
import re
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_zoommap_icons import KEY, pack, save  # noqa: E402

FOLDER = "content/packs/maps/maps/sample"
OBJECTS = os.path.join(FOLDER, "map.obj.xml")
SIZE = 16384
BORDER = 2048
WATER = (11, 12, 13)
# The ground in front of a footprint that its enter and exit points take.
DOORSTEP = 64
# The first view of the map (its start point and what the screen shows
# around it) stays as it is.
FIRST_VIEW = (5808 - 800, 5200 - 800, 5808 + 800, 5200 + 800)

# Footprints in 16-unit cells (width, depth) of the buildings' entities.
FOOTPRINTS = {"Palace": (9, 7), "Hut": (3, 3), "Barracks": (7, 5), "Tower": (3, 3)}
CLASS_ENTITY = {"GaulHall": "Palace", "GaulHouse": "Hut", "GaulBarracks": "Barracks",
                "RomanHall": "Palace", "RomanHouse": "Hut", "RomanBarracks": "Barracks",
                "VillageHall": "Tower", "VillageHouse": "Hut"}
# The units' flag words as the game writes them (their specialities).
UNIT_FLAGS = {"GaulAxeman": 131138, "GaulSlinger": 131072, "RomanLegionary": 131089, "RomanJavelineer": 131072}

# A town: its id, name, owner (player index), wished-for place, the
# settlement's numbers, its buildings and its garrison (class, offset from
# the hall).
HALL_HOUSES = [(-300, -150), (300, -150), (-300, 190), (300, 190)]
TOWNS = [
    dict(id=0, name="Dunocorum", player=0, near=(3600, 5200), hall="GaulHall",
         numbers=dict(maxpopulation=40, maxgold=500, maxfood=500, population=20, gold=50, food=100),
         buildings=[("GaulHouse", o) for o in HALL_HOUSES] + [("GaulBarracks", (0, -330))],
         garrison=[("GaulAxeman", (-150, 290)), ("GaulAxeman", (150, 290)), ("GaulSlinger", (-150, 560)),
                   ("GaulSlinger", (150, 560))]),
    dict(id=1, name="Castra Vetera", player=1, near=(9800, 4200), hall="RomanHall",
         numbers=dict(maxpopulation=40, maxgold=600, maxfood=400, population=20, gold=80, food=80),
         buildings=[("RomanHouse", o) for o in HALL_HOUSES] + [("RomanBarracks", (0, -330))],
         garrison=[("RomanLegionary", (-150, 290)), ("RomanLegionary", (150, 290)),
                   ("RomanJavelineer", (-150, 560)), ("RomanJavelineer", (150, 560))]),
    dict(id=2, name="Millbrook", player=14, near=(11200, 9000), hall="VillageHall",
         numbers=dict(maxpopulation=20, maxgold=100, maxfood=300, population=10, gold=0, food=60),
         buildings=[("VillageHouse", (-220, -60)), ("VillageHouse", (220, -60)), ("VillageHouse", (0, 230))],
         garrison=[]),
]
# The towns' mark on the zoom map: a banner on a pole, two cells one above
# the other (the settlement selected, and not).
ICON = "UI/icons/settlement.bmp"
ICON_SIZE = 15
# Flag words: the engine's marks, the player's bit, units and buildings.
FLAG_BASE, FLAG_UNIT, FLAG_BUILDING = 0x80000000, 0x00400000, 0x00800000


def read_grid(name):
    with open(os.path.join(FOLDER, name), "rb") as f:
        data = f.read()
    _, cell, bits, width, _ = struct.unpack("<5I", data[:20])
    return cell, bits, width // cell, data[20:]


class Ground:
    """The map's grids as the site search asks them."""

    def __init__(self):
        self.tcell, _, self.trow, self.terrain = read_grid("terrain.terrain.grid")
        _, _, _, self.decor = read_grid("terrain.decor.grid")
        self.hcell, _, self.hrow, self.heights = read_grid("terrain.height.grid")
        self.pcell, _, self.prow, self.passbits = read_grid("terrain.pass.grid")

    def terrain_at(self, x, y):
        return self.terrain[(y // self.tcell) * self.trow + x // self.tcell]

    def decor_at(self, x, y):
        i = ((y // self.tcell) * self.trow + x // self.tcell) * 2
        return self.decor[i] | (self.decor[i + 1] << 8)

    def height_at(self, x, y):
        return self.heights[(y // self.hcell) * self.hrow + x // self.hcell]

    def blocked(self, x, y):
        i = (y // self.pcell) * self.prow + x // self.pcell
        return (self.passbits[i // 8] >> (i % 8)) & 1

    def fits(self, x, y, hx, hy):
        """Whether a footprint of half sizes (hx, hy) around (x, y), grown by
        a cell and by its doorstep in front (where units go in and come out),
        stands on free, dry, open and even ground."""
        x0, y0, x1, y1 = x - hx - 16, y - hy - 16, x + hx + 16, y + hy + DOORSTEP
        if x0 < BORDER or y0 < BORDER or x1 >= SIZE - BORDER or y1 >= SIZE - BORDER:
            return False
        heights = []
        for py in range(y0, y1 + 1, 16):
            for px in range(x0, x1 + 1, 16):
                if self.blocked(px, py) or self.terrain_at(px, py) in WATER or self.decor_at(px, py):
                    return False
                heights.append(self.height_at(px, py))
        return max(heights) - min(heights) <= 12


def half_sizes(class_name):
    w, d = FOOTPRINTS[CLASS_ENTITY[class_name]]
    return 8 + 16 * (w // 2), 8 + 16 * (d // 2)


def parse_objects(text):
    """The top-level objects of the file: (class, x, y, element text)."""
    body = text.split("\t<mapobject>\r\n", 1)[1].rsplit("\t</mapobject>\r\n", 1)[0]
    body = re.sub(r"\t\t<settlement\r\n.*?\t\t</settlement>\r\n", "", body, flags=re.S)
    objects = []
    for element in re.findall(r"\t<scriptobj\r\n.*?/>\r\n", body, flags=re.S):
        cls = re.search(r'\tclass="([^"]*)"', element).group(1)
        x = int(re.search(r'\tx="(-?\d+)"', element).group(1))
        y = int(re.search(r'\ty="(-?\d+)"', element).group(1))
        objects.append((cls, x, y, element))
    return objects


def element(cls, tabs_attrs, x, y, flags, direction):
    out = '\t<scriptobj\r\n\t\tclass="%s"\r\n\t\tnum="{num}"\r\n' % cls
    for name, value in tabs_attrs:
        out += '\t%s="%s"\r\n' % (name, value)
    out += '\tx="%d"\r\n\ty="%d"\r\n\tflags="0x%08X"\r\n\tdir.x="%d"\r\n\tdir.y="%d"/>\r\n' % (
        x, y, flags, direction[0], direction[1])
    return out


def owner_attrs(player):
    return [("player", player + 1), ("healthperc", 100), ("inventorysize", 0)]


def place_town(town, ground, others):
    """The hall's place nearest the wished-for one where every building fits
    and nothing else stands within reach."""
    parts = [(town["hall"], (0, 0))] + town["buildings"]
    nx, ny = town["near"]
    best = None
    for r in range(0, 3000, 32):
        for dy in range(-r, r + 1, 32):
            for dx in range(-r, r + 1, 32):
                if max(abs(dx), abs(dy)) != r:
                    continue
                hx, hy = nx + dx, ny + dy
                if not all(ground.fits(hx + ox, hy + oy, *half_sizes(c)) for c, (ox, oy) in parts):
                    continue
                reach = [(hx + ox, hy + oy) for _, (ox, oy) in parts + town["garrison"]]
                if any(FIRST_VIEW[0] <= x <= FIRST_VIEW[2] and FIRST_VIEW[1] <= y <= FIRST_VIEW[3] for x, y in reach):
                    continue
                if any(abs(x - ox) < 400 and abs(y - oy) < 400 for x, y in reach for ox, oy in others):
                    continue
                if not all(not ground.blocked(x, y) and ground.terrain_at(x, y) not in WATER
                           for x, y in reach[len(parts):]):
                    continue
                best = (hx, hy)
                break
            if best:
                break
        if best:
            return best
    raise SystemExit("no room for the town %s near %s" % (town["name"], town["near"]))


def icon_pixel(x, y):
    """The banner: a pole, a swallow-tailed cloth, and for the selected cell
    (the upper one) a bright frame around it."""
    selected = y < ICON_SIZE
    y %= ICON_SIZE
    edge = (x in (0, ICON_SIZE - 1)) + (y in (0, ICON_SIZE - 1))
    if selected and edge == 1:  # the corners stay see-through
        return pack((250, 244, 200))
    if x == 3 and 2 <= y <= 13:
        return pack((90, 60, 30))
    if 4 <= x <= 12 and 2 <= y <= 8:
        notch = x >= 10 and abs(y - 5) <= x - 10
        if not notch:
            wave = 0.85 + 0.15 * math.sin(x * 0.9)
            return pack(tuple(int(c * wave) for c in (200, 40, 36)))
    if y == 14 and 1 <= x <= 5:
        return pack((60, 48, 36))
    return KEY


def cell_order(item):
    return (item[1] >> 8, item[0] >> 8)


def main():
    with open(OBJECTS, "rb") as f:
        text = f.read().decode("ascii")
    ground = Ground()
    town_classes = set(CLASS_ENTITY)
    kept = [o for o in parse_objects(text) if o[0] not in town_classes]
    # Garrisons of an earlier run stand where this run puts them again.
    plans = []
    statics = [(x, y) for cls, x, y, _ in kept if cls not in UNIT_FLAGS]
    for town in TOWNS:
        hx, hy = place_town(town, ground, statics)
        plans.append((town, hx, hy))
        statics += [(hx + ox, hy + oy) for _, (ox, oy) in [(town["hall"], (0, 0))] + town["buildings"]]
    garrisons = []
    for town, hx, hy in plans:
        p = town["player"]
        for cls, (ox, oy) in town["garrison"]:
            attrs = [("Level", 0), ("UnitFlags", UNIT_FLAGS[cls])] + owner_attrs(p)
            garrisons.append((hx + ox, hy + oy, element(cls, attrs, hx + ox, hy + oy,
                                                         FLAG_BASE | FLAG_UNIT | (1 << p), (0, 1)), cls))
    planned = {(cls, x, y) for x, y, _, cls in garrisons}
    kept = [o for o in kept if (o[0], o[1], o[2]) not in planned]

    top = [(x, y, e) for _, x, y, e in kept] + [(x, y, e) for x, y, e, _ in garrisons]
    top.sort(key=cell_order)
    out = ["\t<mapobject>\r\n"]
    num = 0
    for _, _, e in top:
        out.append(e.replace("{num}", str(num)) if "{num}" in e
                   else re.sub(r'\t\tnum="\d+"', '\t\tnum="%d"' % num, e, count=1))
        num += 1
    for town, hx, hy in plans:
        p = town["player"]
        attrs = [("id", town["id"]), ("player", p + 1), ("classoffirstbuilding", town["hall"])]
        attrs += list(town["numbers"].items()) + [("icon", ICON), ("name", town["name"])]
        out.append("\t\t<settlement" + "".join('\r\n\t\t\t%s="%s"' % a for a in attrs) + ">\r\n")
        buildings = [(hx + ox, hy + oy, cls) for cls, (ox, oy) in [(town["hall"], (0, 0))] + town["buildings"]]
        buildings.sort(key=cell_order)
        for x, y, cls in buildings:
            e = element(cls, owner_attrs(p), x, y, FLAG_BASE | FLAG_BUILDING | (1 << p), (0, 1))
            out.append(e.replace("{num}", str(num)))
            num += 1
        out.append("\t\t</settlement>\r\n")
    out.append("\t</mapobject>\r\n")
    with open(OBJECTS, "wb") as f:
        f.write("".join(out).encode("ascii"))
    save(os.path.basename(ICON), ICON_SIZE, 2 * ICON_SIZE, icon_pixel)
    for town, hx, hy in plans:
        print("%s: hall at %d, %d" % (town["name"], hx, hy))


if __name__ == "__main__":
    main()
