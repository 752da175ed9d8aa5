#!/usr/bin/env python3
"""Draws the random map templates and their 512 x 512 bitmaps (all made by code).

  make_random_maps.py OUTDIR
      writes below OUTDIR/data/RandomMap/:
        continent.rm.xml, continent.bmp
                         one large land with a ring of player strongholds,
                         independent strongholds, villages and two ridges
        lakes.rm.xml, lakes/lakes1.bmp, lakes2.bmp, lakes3.bmp
                         land around one, two or three lakes; the generator
                         picks one of the three and may turn and mirror it
        islands.rm.xml, islands.bmp
                         four islands of two player strongholds each
        twoisles.rm.xml, twoisles.bmp
                         two land masses across a strait, a lake in the
                         western one and a tiny islet in the strait: the
                         computer players' map analysis in small
        terrainmix.xml   each people's bands of terrain types and their
                         shares of the mix layer
        empty.rm.xml     the template of a flat map without players

  make_random_maps.py --settlements OUTDIR
      writes the settlement layouts map below OUTDIR/Maps/1/ (packed into
      Packs/RandomMapSettlements.bfzp): map.obj.xml with two town and two
      village layouts per people ("Gaul Town 1", "Gaul Village 2", ...) and the
      harbours of the coast shipyards ("Rome Harbour 1", "Gaul Harbour 1"), the
      wells and fences around them, and terrain.terrain.grid, trodden ground
      (17) under each layout, a basin of deep water (13) below each harbour's
      yard and no terrain (15) elsewhere

Colours (red, green, blue): sea 0,0,255; land 0,255,0; player stronghold
255,0,0; independent stronghold 255,255,0; village 255,0,255; mountain
128,64,0. Python's standard library only; no clock or random source, so
every run writes the same bytes.
"""
import math
import os
import struct
import sys

SIDE = 512
SEA = (0, 0, 255)
LAND = (0, 255, 0)
PLAYER = (255, 0, 0)
INDEPENDENT = (255, 255, 0)
VILLAGE = (255, 0, 255)
MOUNTAIN = (128, 64, 0)

MEANINGS = [("sea", SEA), ("land", LAND), ("player-stronghold", PLAYER),
            ("ind-stronghold", INDEPENDENT), ("village", VILLAGE), ("mountain", MOUNTAIN)]


def write_bmp(path, rows):
    """rows: SIDE lists of SIDE (r, g, b), top row first; 24-bit, bottom-up."""
    row_bytes = SIDE * 3
    data = bytearray()
    for row in reversed(rows):
        for r, g, b in row:
            data += bytes((b, g, r))
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, SIDE, SIDE, 1, 24, 0, row_bytes * SIDE, 2835, 2835, 0, 0)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(header + info + bytes(data))


# Players each template takes per map size (the setup page lists a template
# only for the sizes it names).
PLAYER_LIMITS = (("small", 4), ("medium", 6), ("large", 8))


def write_template(path, name, bitmap, transform, distortion):
    lines = ["<?xml version=\"1.0\"?>", "<map-template name=\"%s\">" % name]
    for size, players in PLAYER_LIMITS:
        lines.append("  <limit map-size=\"%s\" max-players=\"%d\"/>" % (size, players))
    lines.append("  <bitmap file=\"%s\"/>" % bitmap)
    lines.append("  <transform allow-rotate=\"%d\" allow-mirror=\"%d\"/>" % transform)
    lines.append("  <distortion amp=\"%s\" first-oct=\"%d\" number-octs=\"%d\" persist=\"%s\"/>" % distortion)
    for word, (r, g, b) in MEANINGS:
        lines.append("  <color-code meaning=\"%s\" red=\"%d\" green=\"%d\" blue=\"%d\"/>" % (word, r, g, b))
    lines.append("</map-template>")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def wobble(angle, seed):
    """A coastline's radius change: a few fixed waves."""
    return (9.0 * math.sin(3 * angle + seed) + 6.0 * math.sin(7 * angle + 2 * seed)
            + 3.0 * math.sin(13 * angle + 3 * seed))


def blob(cx, cy, radius, seed):
    def inside(x, y):
        dx, dy = x - cx, y - cy
        return math.hypot(dx, dy) <= radius + wobble(math.atan2(dy, dx), seed)
    return inside


def ring(count, cx, cy, radius, start=0.0):
    return [(round(cx + radius * math.cos(start + 2 * math.pi * k / count)),
             round(cy + radius * math.sin(start + 2 * math.pi * k / count))) for k in range(count)]


def chain(x1, y1, x2, y2, step=18):
    n = max(1, int(math.hypot(x2 - x1, y2 - y1) // step))
    return [(round(x1 + (x2 - x1) * k / n), round(y1 + (y2 - y1) * k / n)) for k in range(n + 1)]


def paint(land, marks):
    """land(x, y) -> bool; marks: (points, radius, colour), later ones on top."""
    rows = []
    for y in range(SIDE):
        row = []
        for x in range(SIDE):
            colour = LAND if land(x, y) else SEA
            for points, radius, mark in marks:
                for px, py in points:
                    if (x - px) * (x - px) + (y - py) * (y - py) <= radius * radius:
                        colour = mark
                        break
            row.append(colour)
        rows.append(row)
    return rows


def continent():
    land = blob(256, 256, 220, 0.7)
    players = ring(8, 256, 256, 175, math.pi / 8)
    independents = ring(4, 256, 256, 95)
    villages = ring(8, 256, 256, 125, math.pi / 8 + 0.35)
    peaks = chain(200, 210, 250, 300) + chain(300, 180, 330, 250)
    return paint(land, [(players, 6, PLAYER), (independents, 5, INDEPENDENT), (villages, 4, VILLAGE),
                        (peaks, 2, MOUNTAIN)])


def lakes(count):
    centres = [[(256, 256)], [(180, 200), (330, 320)], [(256, 150), (160, 330), (350, 330)]][count - 1]
    sizes = [70, 55, 45][count - 1]
    shore = blob(256, 256, 236, 1.3 + count)
    waters = [blob(cx, cy, sizes, 0.4 * k + count) for k, (cx, cy) in enumerate(centres)]

    def land(x, y):
        return shore(x, y) and not any(w(x, y) for w in waters)
    players = ring(8, 256, 256, 175, 0.2 * count)
    villages = ring(8, 256, 256, 150, 0.2 * count + 0.3)
    independents = [(256 + 200 * ((k % 2) * 2 - 1) // 3, 60 + 130 * k) for k in range(3)]
    peaks = chain(80, 250, 110, 330) + chain(420, 170, 440, 250)
    return paint(land, [(players, 6, PLAYER), (villages, 4, VILLAGE), (independents, 5, INDEPENDENT),
                        (peaks, 2, MOUNTAIN)])


def islands():
    centres = [(140, 140), (372, 140), (140, 372), (372, 372)]
    shapes = [blob(cx, cy, 100, 0.9 * k) for k, (cx, cy) in enumerate(centres)]

    def land(x, y):
        return any(s(x, y) for s in shapes)
    players, villages, peaks = [], [], []
    for cx, cy in centres:
        players += [(cx - 50, cy - 40), (cx + 50, cy + 40)]
        villages += [(cx - 30, cy + 45), (cx + 30, cy - 45)]
        peaks += chain(cx - 15, cy - 10, cx + 15, cy + 10, 15)
    return paint(land, [(players, 6, PLAYER), (villages, 4, VILLAGE), (peaks, 2, MOUNTAIN)])


def twoisles():
    west = blob(120, 256, 88, 0.5)
    east = blob(395, 256, 85, 1.7)
    lake = blob(105, 205, 38, 2.2)

    def land(x, y):
        # The islet: a few pixels in the middle of the strait.
        if (x - 258) * (x - 258) + (y - 256) * (y - 256) <= 4:
            return True
        return (west(x, y) and not lake(x, y)) or east(x, y)
    players = [(130, 300), (395, 300)]
    villages = [(170, 250), (400, 210)]
    peaks = chain(140, 280, 150, 295, 15)
    return paint(land, [(players, 6, PLAYER), (villages, 4, VILLAGE), (peaks, 2, MOUNTAIN)])


# Terrain type ids (data/terrains.xml) and shares of each people's land, in
# the order of their bands over the mix layer.
TERRAIN_MIX = [
    ("Gaul", [(0, 3), (1, 3), (3, 2), (8, 1), (9, 1)]),
    ("Rome", [(1, 3), (10, 2), (0, 1), (2, 2), (9, 2)]),
    ("Carthage", [(7, 4), (2, 2), (9, 2), (4, 1), (14, 1)]),
    ("Iberia", [(7, 2), (1, 2), (18, 2), (9, 2), (4, 1)]),
]


def write_terrain_mix(path):
    lines = ['<?xml version="1.0"?>', "<terrain-mixes>"]
    for race, bands in TERRAIN_MIX:
        lines.append('  <terrain-mix race="%s">' % race)
        lines.extend('    <terrain id="%d" height="%d"/>' % band for band in bands)
        lines.append("  </terrain-mix>")
    lines.append("</terrain-mixes>")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())


# Each people's buildings; villages take the independent village buildings.
PEOPLES = [
    ("Gaul", "GaulHall", "GaulHouse", "GaulBarracks"),
    ("Rome", "RomanHall", "RomanHouse", "RomanBarracks"),
    ("Carthage", "CarthageHall", "CarthageHouse", "CarthageHouse"),
    ("Iberia", "IberianHall", "IberianHouse", "IberianHouse"),
]
# Offsets of the buildings of the two variants: the hall first, then houses,
# then the barracks (towns) or a last house (villages).
TOWN_SHAPES = [
    [(0, 0), (-420, -260), (420, -260), (-420, 300), (400, 320)],
    [(0, 0), (0, -460), (-480, 120), (480, 120), (0, 480)],
]
VILLAGE_SHAPES = [
    [(0, 0), (-300, 220), (300, 220)],
    [(0, 0), (-320, -120), (260, -240), (40, 320)],
]
LAYOUT_MAP_SIDE = 16384
LAYOUT_SPACING = 2048
TERRAIN_TRODDEN = 17
TERRAIN_NONE = 15


def settlement_layouts():
    """(name, hall class, limits, [(class, x, y)], [(class, x, y)] around it) in file order."""
    layouts = []
    for index, (people, hall, house, barracks) in enumerate(PEOPLES):
        for variant in range(2):
            cx = LAYOUT_SPACING + variant * 2 * LAYOUT_SPACING + LAYOUT_SPACING // 2
            cy = LAYOUT_SPACING + index * 3 * LAYOUT_SPACING // 2
            shape = TOWN_SHAPES[variant]
            classes = [hall] + [house] * (len(shape) - 2) + [barracks]
            objects = [(c, cx + dx, cy + dy) for c, (dx, dy) in zip(classes, shape)]
            around = [("Well", cx + 640, cy + 40)]
            # The settlement is a town ("Townhall", kind "BaseTownhall"),
            # whichever people's hall stands at its heart: so an independent
            # town takes an independent town's population.
            layouts.append(("%s Town %d" % (people, variant + 1), "Townhall", (60, 30, 100, 100), objects, around))
        for variant in range(2):
            cx = LAYOUT_SPACING * 5 + variant * 2 * LAYOUT_SPACING
            cy = LAYOUT_SPACING + index * 3 * LAYOUT_SPACING // 2
            shape = VILLAGE_SHAPES[variant]
            classes = ["VillageHall"] + ["VillageHouse"] * (len(shape) - 1)
            objects = [(c, cx + dx, cy + dy) for c, (dx, dy) in zip(classes, shape)]
            around = [("Well", cx - 40, cy - 520)]
            layouts.append(("%s Village %d" % (people, variant + 1), "VillageHall", (20, 10, 0, 60), objects,
                            around))
    # The harbours the coast yards bring: the yard alone, in the last row.
    for index, (people, yard) in enumerate((("Rome", "RShipyard"), ("Gaul", "GShipyard"))):
        cx, cy = LAYOUT_SPACING * (2 + 3 * index), LAYOUT_MAP_SIDE - LAYOUT_SPACING
        layouts.append(("%s Harbour 1" % people, yard, (20, 10, 40, 80), [(yard, cx, cy)], []))
    return layouts


def is_harbour(name):
    return " Harbour " in name


# A harbour's trodden ground ends with the row of its yard: the slip runs
# south from there into the water the yard was fitted to, and ground painted
# over it would bury the water its ships are launched on.
HARBOUR_GROUND_BELOW = 64
# Below the yard the harbour brings its basin: deep water (13), the only
# water ships sail, from the row under the yard down past the reach of the
# import's coast step (512 beyond the yard), as wide as a ship needs to turn
# out of it. Left without terrain (15) that water would lie within the step's
# reach of the harbour's ground and turn to medium water, which no ship
# sails, and the ships launched there could never leave the slip.
TERRAIN_DEEP_WATER = 13
HARBOUR_BASIN_HALF_WIDTH = 224
HARBOUR_BASIN_LENGTH = 1024


def write_settlements(out):
    folder = os.path.join(out, "Maps", "1")
    os.makedirs(folder, exist_ok=True)
    layouts = settlement_layouts()
    lines = ["\t<mapobject>"]
    for _, _, _, _, around in layouts:
        for cls, x, y in around:
            lines.append('\t<scriptobj class="%s" x="%d" y="%d"/>' % (cls, x, y))
    for number, (name, hall, limits, objects, _) in enumerate(layouts):
        maxpop, pop, gold, food = limits
        lines.append('\t\t<settlement id="%d" player="15" classoffirstbuilding="%s" maxpopulation="%d" '
                     'population="%d" gold="%d" food="%d" icon="UI/icons/settlement.bmp" name="%s">'
                     % (number, hall, maxpop, pop, gold, food, name))
        for cls, x, y in objects:
            lines.append('\t<scriptobj class="%s" x="%d" y="%d"/>' % (cls, x, y))
        lines.append("\t\t</settlement>")
    lines.append("\t</mapobject>")
    with open(os.path.join(folder, "map.obj.xml"), "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())
    side = LAYOUT_MAP_SIDE // 64
    cells = bytearray([TERRAIN_NONE]) * (side * side)
    for name, _, _, objects, _ in layouts:
        xs = [x for _, x, _ in objects]
        ys = [y for _, _, y in objects]
        bottom = max(ys) + (HARBOUR_GROUND_BELOW - 1 if is_harbour(name) else 384)
        for row in range(max(min(ys) - 384, 0) // 64, min(bottom, LAYOUT_MAP_SIDE - 1) // 64 + 1):
            for column in range(max(min(xs) - 384, 0) // 64, min(max(xs) + 384, LAYOUT_MAP_SIDE - 1) // 64 + 1):
                cells[row * side + column] = TERRAIN_TRODDEN
        if is_harbour(name):
            x, y = objects[0][1], objects[0][2]
            for row in range((y + HARBOUR_GROUND_BELOW) // 64, (y + HARBOUR_BASIN_LENGTH) // 64 + 1):
                for column in range((x - HARBOUR_BASIN_HALF_WIDTH) // 64, (x + HARBOUR_BASIN_HALF_WIDTH) // 64 + 1):
                    cells[row * side + column] = TERRAIN_DEEP_WATER
    header = struct.pack("<5I", 0x47524944, 64, 8, LAYOUT_MAP_SIDE, LAYOUT_MAP_SIDE)
    with open(os.path.join(folder, "terrain.terrain.grid"), "wb") as f:
        f.write(header + bytes(cells))


def write_empty_template(path):
    with open(path, "wb") as f:
        f.write(b'<?xml version="1.0"?>\r\n<map-template name="Empty"/>\r\n')


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--settlements":
        write_settlements(sys.argv[2])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    base = os.path.join(sys.argv[1], "data", "RandomMap")
    write_bmp(os.path.join(base, "continent.bmp"), continent())
    write_template(os.path.join(base, "continent.rm.xml"), "Continent", "data/RandomMap/continent.bmp", (0, 1),
                   ("0.03", 3, 3, "0.5"))
    for count in (1, 2, 3):
        write_bmp(os.path.join(base, "lakes", "lakes%d.bmp" % count), lakes(count))
    write_template(os.path.join(base, "lakes.rm.xml"), "Lakes", "data/RandomMap/lakes/", (1, 1), ("0.02", 3, 3, "0.5"))
    write_bmp(os.path.join(base, "islands.bmp"), islands())
    write_template(os.path.join(base, "islands.rm.xml"), "Islands", "data/RandomMap/islands.bmp", (1, 1),
                   ("0.02", 4, 2, "0.5"))
    write_bmp(os.path.join(base, "twoisles.bmp"), twoisles())
    write_template(os.path.join(base, "twoisles.rm.xml"), "Two Isles", "data/RandomMap/twoisles.bmp", (0, 0),
                   ("0.02", 4, 2, "0.5"))
    write_terrain_mix(os.path.join(base, "terrainmix.xml"))
    write_empty_template(os.path.join(base, "empty.rm.xml"))


if __name__ == "__main__":
    main()
