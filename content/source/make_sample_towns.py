#!/usr/bin/env python3
"""Builds the towns of the sample map (all original, made by code).

Run from the repository root after make_sample_map.py; rewrites
content/packs/maps/maps/sample/map.obj.xml: the objects already there stay
(the peoples' buildings outside a town and earlier towns go), and each town of
the table below becomes a "settlement" element holding its buildings (a hall,
houses, a barracks), with its garrison standing before the hall. The Gauls
(player 1) and the Romans (player 2) each have a town, the Carthaginians
(player 3) a camp and the Iberians (player 4) a hill fort beside their
armies, and a village of nobody's (player 15) lives on its fields. The file is laid out exactly as the
game's writer lays it out (objects in map-cell order, settlements in id order),
so that the map reads and writes back byte for byte.

Each town goes to the free ground nearest its wished-for place: every
building's footprint, a cell around it, on dry, open, even land without trees,
rocks or bushes, away from the other objects and outside the map's first view
(the ford, its watchtower and units).

Each people's town then gains, as near its wished-for place as free ground
allows: a stretch of wall south of it with a gate in its middle and a
tavern (members of the town's settlement, after its first buildings), and
settlements of their own around it: an outpost (its towers come when the
game starts), a catapult with three crewmen standing by (its behaviour calls
them in), a teleport (the two towns' teleports are paired by
"destination_set", each naming the other's settlement), and for the Gauls a
sacred site, whose people cast the global spells once someone keeps it.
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
FOOTPRINTS = {"Palace": (9, 7), "Hut": (3, 3), "Barracks": (7, 5), "Tower": (3, 3), "Wall": (9, 3), "Gate": (9, 3),
              "Tavern": (5, 5), "Outpost": (7, 7), "Teleport": (5, 5), "SacredSite": (7, 7), "Catapult": (3, 3)}
CLASS_ENTITY = {"GaulHall": "Palace", "GaulHouse": "Hut", "GaulBarracks": "Barracks",
                "RomanHall": "Palace", "RomanHouse": "Hut", "RomanBarracks": "Barracks",
                "VillageHall": "Tower", "VillageHouse": "Hut",
                "CarthageHall": "Palace", "CarthageHouse": "Hut", "IberianHall": "Tower", "IberianHouse": "Hut",
                "Wall": "Wall", "Gate": "Gate", "Tavern": "Tavern", "Outpost": "Outpost", "Teleport": "Teleport",
                "Stonehenge": "SacredSite", "StoneRing": "SacredSite", "GCatapult": "Catapult", "RCatapult": "Catapult"}
# The classes whose objects write the town hall's inn index first ("data",
# -1: no inn), and the teleports, which write their pair first.
TOWN_HALLS = {"GaulHall", "RomanHall", "VillageHall", "Stonehenge", "StoneRing", "CarthageHall", "IberianHall"}
# The units' flag words as the game writes them (their specialities).
UNIT_FLAGS = {"GaulAxeman": 131138, "GaulSlinger": 131072, "RomanLegionary": 131089, "RomanJavelineer": 131072,
              "GaulCrew": 131072, "RomanCrew": 131072}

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
    # The Carthaginians' camp beside their army in the south-east and the
    # Iberians' hill fort behind their band in the south (ids after the
    # settlements of their own below, which keep theirs).
    dict(id=10, name="Gadir", player=2, near=(13400, 13300), hall="CarthageHall",
         numbers=dict(maxpopulation=30, maxgold=400, maxfood=400, population=15, gold=60, food=80),
         buildings=[("CarthageHouse", o) for o in HALL_HOUSES],
         garrison=[]),
    dict(id=11, name="Oretum", player=3, near=(8800, 15000), hall="IberianHall",
         numbers=dict(maxpopulation=30, maxgold=300, maxfood=500, population=15, gold=40, food=100),
         buildings=[("IberianHouse", (-220, -60)), ("IberianHouse", (220, -60)), ("IberianHouse", (0, 230))],
         garrison=[]),
]
# What each people's town gains: the wall south of it (a gate in the
# middle of six stretches) and a tavern, both of the town, by their wished-for
# offsets from the hall.
WALL_STRETCH = 144
TOWN_EXTRAS = {
    "Dunocorum": dict(wall=(0, 760), tavern=(-600, 40)),
    "Castra Vetera": dict(wall=(0, 760), tavern=(600, 40)),
}
# The settlements of their own around the towns: id, name, the town whose
# hall the wished-for offset is from, owner (player index), class, the
# catapult's crew (class, offset from the catapult), the paired teleport's id.
SITES = [
    dict(id=3, name="Dunocorum outpost", town="Dunocorum", offset=(0, -900), player=0, cls="Outpost"),
    dict(id=4, name="Castra Vetera outpost", town="Castra Vetera", offset=(0, -900), player=1, cls="Outpost"),
    dict(id=5, name="", town="Dunocorum", offset=(-1000, 300), player=0, cls="GCatapult", direction=(1, 0),
         crew=[("GaulCrew", (-60, 110)), ("GaulCrew", (0, 130)), ("GaulCrew", (60, 110))]),
    dict(id=6, name="", town="Castra Vetera", offset=(1000, 300), player=1, cls="RCatapult", direction=(-1, 0),
         crew=[("RomanCrew", (-60, 110)), ("RomanCrew", (0, 130)), ("RomanCrew", (60, 110))]),
    dict(id=7, name="West ring", town="Dunocorum", offset=(-700, -550), player=14, cls="Teleport", pair=8),
    dict(id=8, name="East ring", town="Castra Vetera", offset=(800, -550), player=14, cls="Teleport", pair=7),
    dict(id=9, name="Nemeton", town="Dunocorum", offset=(-1100, -300), player=0, cls="Stonehenge"),
]
SITE_NUMBERS = {
    "Outpost": dict(maxpopulation=0, maxgold=100, maxfood=200, population=0, gold=0, food=100),
    "Stonehenge": dict(maxpopulation=0, maxgold=0, maxfood=100, population=0, gold=0, food=50),
}
NO_NUMBERS = dict(maxpopulation=0, maxgold=0, maxfood=0, population=0, gold=0, food=0)
# Free ground kept between two buildings' footprints (their doorsteps apart).
GAP = 32

# The classes of the towns' first buildings (which the armies keep away
# from).
FIRST_TOWN_CLASSES = {c for t in TOWNS for c in [t["hall"]] + [b for b, _ in t["buildings"]]}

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


def building_attrs(cls, player, pair=None):
    """A building's attributes as its class writes them: a town hall's inn
    index, a teleport's pair, then the owner's."""
    first = [("data", -1)] if cls in TOWN_HALLS else []
    if pair is not None:
        first.append(("destination_set", pair))
    return first + owner_attrs(player)


def rect_of(cls, x, y):
    """The ground a building takes: its footprint, a cell around it and its
    doorstep in front."""
    hx, hy = half_sizes(cls)
    return (x - hx - 16, y - hy - 16, x + hx + 16, y + hy + DOORSTEP)


def overlaps(a, b, gap=GAP):
    return a[0] - gap < b[2] and b[0] - gap < a[2] and a[1] - gap < b[3] and b[1] - gap < a[3]


def place_group(parts, wish, ground, taken, statics, units=()):
    """The place nearest the wished-for one where every part (class, offset)
    fits on free ground clear of the rectangles taken, of the other objects
    and of the first view, and where the units' places (offsets) are free."""
    view = (FIRST_VIEW[0] - 200, FIRST_VIEW[1] - 200, FIRST_VIEW[2] + 200, FIRST_VIEW[3] + 200)
    for bx, by in rings(wish, 1600, 16):
        rects = [rect_of(c, bx + ox, by + oy) for c, (ox, oy) in parts]
        if any(overlaps(a, b) for a in rects for b in taken):
            continue
        if any(a[0] - 150 < x < a[2] + 150 and a[1] - 150 < y < a[3] + 150 for a in rects for x, y in statics):
            continue
        spots = [(bx + ox, by + oy) for ox, oy in units]
        corners = [(a[0], a[1]) for a in rects] + [(a[2], a[3]) for a in rects]
        if any(view[0] <= x <= view[2] and view[1] <= y <= view[3] for x, y in corners + spots):
            continue
        if not all(ground.fits(bx + ox, by + oy, *half_sizes(c)) for c, (ox, oy) in parts):
            continue
        if not all(not ground.blocked(x, y) and ground.terrain_at(x, y) not in WATER and
                   not any(a[0] <= x <= a[2] and a[1] <= y <= a[3] for a in taken + rects) for x, y in spots):
            continue
        return bx, by
    raise SystemExit("no room for %s near %s" % (parts[0][0], wish))


def rings(centre, reach, step):
    """The points around the centre on squares growing by step, nearest
    square first, each row by row: where the site searches look."""
    cx, cy = centre
    for r in range(0, reach, step):
        for dy in range(-r, r + 1, step):
            for dx in range(-r, r + 1, step):
                if max(abs(dx), abs(dy)) == r:
                    yield cx + dx, cy + dy


def place_town(town, ground, others):
    """The hall's place nearest the wished-for one where every building fits
    and nothing else stands within reach."""
    parts = [(town["hall"], (0, 0))] + town["buildings"]
    for hx, hy in rings(town["near"], 3000, 32):
        if not all(ground.fits(hx + ox, hy + oy, *half_sizes(c)) for c, (ox, oy) in parts):
            continue
        reach = [(hx + ox, hy + oy) for _, (ox, oy) in parts + town["garrison"]]
        if any(FIRST_VIEW[0] <= x <= FIRST_VIEW[2] and FIRST_VIEW[1] <= y <= FIRST_VIEW[3] for x, y in reach):
            continue
        if any(abs(x - ox) < 400 and abs(y - oy) < 400 for x, y in reach for ox, oy in others):
            continue
        if not all(not ground.blocked(x, y) and ground.terrain_at(x, y) not in WATER for x, y in reach[len(parts):]):
            continue
        return hx, hy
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


def renumber_objects(text):
    """Numbers the objects of a map's object file anew in the order of the
    file (new ones carry "{num}"); the groups, which name their members by
    number, are pointed at the new numbers."""
    renumbered = {}
    counter = iter(range(1 << 30))

    def renumber(m):
        num = next(counter)
        if m.group(1) != "{num}":
            renumbered[m.group(1)] = num
        return '\t\tnum="%d"\r\n' % num
    head, _, tail = text.partition("\t\t<group\r\n")
    head = re.sub(r'\t\tnum="(\d+|\{num\})"\r\n', renumber, head)
    if tail:
        tail = re.sub(r'(\t\t\t\tnum=")(\d+)(")', lambda m: m.group(1) + str(renumbered[m.group(2)]) + m.group(3),
                      "\t\t<group\r\n" + tail)
    return head + tail


def cell_order(item):
    return (item[1] >> 8, item[0] >> 8)


def main():
    with open(OBJECTS, "rb") as f:
        text = f.read().decode("ascii")
    ground = Ground()
    town_classes = set(CLASS_ENTITY) | set(UNIT_FLAGS) - {"GaulAxeman", "GaulSlinger", "RomanLegionary",
                                                           "RomanJavelineer"}
    kept = [o for o in parse_objects(text) if o[0] not in town_classes]
    # Garrisons of an earlier run stand where this run puts them again.
    plans = []
    statics = [(x, y) for cls, x, y, _ in kept if cls not in UNIT_FLAGS]
    for town in TOWNS:
        hx, hy = place_town(town, ground, statics)
        plans.append((town, hx, hy))
        statics += [(hx + ox, hy + oy) for _, (ox, oy) in [(town["hall"], (0, 0))] + town["buildings"]]
    others = [(x, y) for cls, x, y, _ in kept if cls not in UNIT_FLAGS]
    # The towns' new buildings and the sites around them, on free ground.
    taken = [rect_of(cls, hx + ox, hy + oy) for town, hx, hy in plans
             for cls, (ox, oy) in [(town["hall"], (0, 0))] + town["buildings"]]
    # The garrisons keep their ground before their halls.
    taken += [(hx + ox - 48, hy + oy - 48, hx + ox + 48, hy + oy + 48) for town, hx, hy in plans
              for _, (ox, oy) in town["garrison"]]
    halls = {town["name"]: (hx, hy) for town, hx, hy in plans}
    extras = {}
    for town, hx, hy in plans:
        wish = TOWN_EXTRAS.get(town["name"])
        if not wish:
            continue
        wall = [("Wall", (i * WALL_STRETCH, 0)) for i in (-3, -2, -1, 1, 2, 3)] + [("Gate", (0, 0))]
        wx, wy = place_group(wall, (hx + wish["wall"][0], hy + wish["wall"][1]), ground, taken, others)
        parts = [(cls, (wx + ox, wy + oy)) for cls, (ox, oy) in wall]
        taken += [rect_of(cls, x, y) for cls, (x, y) in parts]
        tx, ty = place_group([("Tavern", (0, 0))], (hx + wish["tavern"][0], hy + wish["tavern"][1]), ground, taken,
                             others)
        parts.append(("Tavern", (tx, ty)))
        taken.append(rect_of("Tavern", tx, ty))
        extras[town["name"]] = parts
    sites = []
    for site in SITES:
        hx, hy = halls[site["town"]]
        crew = site.get("crew", [])
        x, y = place_group([(site["cls"], (0, 0))], (hx + site["offset"][0], hy + site["offset"][1]), ground, taken,
                           others, [o for _, o in crew])
        taken.append(rect_of(site["cls"], x, y))
        for _, (ox, oy) in crew:
            taken.append((x + ox - 8, y + oy - 8, x + ox + 8, y + oy + 8))
        sites.append((site, x, y))
    garrisons = []
    for town, hx, hy in plans:
        p = town["player"]
        for cls, (ox, oy) in town["garrison"]:
            garrisons.append(unit_element(cls, p, hx + ox, hy + oy))
    for site, x, y in sites:
        for cls, (ox, oy) in site.get("crew", []):
            garrisons.append(unit_element(cls, site["player"], x + ox, y + oy))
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
    settlements = []
    for town, hx, hy in plans:
        buildings = [(hx + ox, hy + oy, cls) for cls, (ox, oy) in [(town["hall"], (0, 0))] + town["buildings"]]
        buildings += [(x, y, cls) for cls, (x, y) in extras.get(town["name"], [])]
        attrs = [("id", town["id"]), ("player", town["player"] + 1), ("classoffirstbuilding", town["hall"])]
        attrs += list(town["numbers"].items()) + [("icon", ICON), ("name", town["name"])]
        settlements.append((attrs, town["player"], buildings, {}))
    for site, x, y in sites:
        numbers = SITE_NUMBERS.get(site["cls"], NO_NUMBERS)
        icon = ICON if site["cls"] in SITE_NUMBERS else ""
        attrs = [("id", site["id"]), ("player", site["player"] + 1), ("classoffirstbuilding", site["cls"])]
        attrs += list(numbers.items()) + [("icon", icon), ("name", site["name"])]
        settlements.append((attrs, site["player"], [(x, y, site["cls"])],
                            {"direction": site.get("direction", (0, 1)), "pair": site.get("pair")}))
    # In id order, as the game's writer puts them.
    settlements.sort(key=lambda entry: entry[0][0][1])
    for attrs, p, buildings, more in settlements:
        out.append("\t\t<settlement" + "".join('\r\n\t\t\t%s="%s"' % a for a in attrs) + ">\r\n")
        buildings.sort(key=cell_order)
        for x, y, cls in buildings:
            e = element(cls, building_attrs(cls, p, more.get("pair")), x, y, FLAG_BASE | FLAG_BUILDING | (1 << p),
                        more.get("direction", (0, 1)))
            out.append(e.replace("{num}", str(num)))
            num += 1
        out.append("\t\t</settlement>\r\n")
    out.append("\t</mapobject>\r\n")
    with open(OBJECTS, "wb") as f:
        f.write("".join(out).encode("ascii"))
    save(os.path.basename(ICON), ICON_SIZE, 2 * ICON_SIZE, icon_pixel)
    for town, hx, hy in plans:
        print("%s: hall at %d, %d" % (town["name"], hx, hy))
    for name, parts in extras.items():
        for cls, (x, y) in parts:
            if cls in ("Gate", "Tavern"):
                print("%s: %s at %d, %d" % (name, cls, x, y))
    for site, x, y in sites:
        print("%s (%d): %s at %d, %d" % (site["name"] or site["cls"], site["id"], site["cls"], x, y))


def unit_element(cls, player, x, y):
    attrs = [("Level", 0), ("UnitFlags", UNIT_FLAGS[cls])] + owner_attrs(player)
    return (x, y, element(cls, attrs, x, y, FLAG_BASE | FLAG_UNIT | (1 << player), (0, 1)), cls)


if __name__ == "__main__":
    main()
