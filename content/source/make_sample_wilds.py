#!/usr/bin/env python3
"""Puts the wilds and the trade of the sample map on it (all original, made
by code).

Run from the repository root last in the sample map's chain (after
make_sample_harbour.py); rewrites content/packs/maps/maps/sample/map.obj.xml:

- the Gaulish village of Brivodurum (player 1: a granary and two cottages,
  a settlement of its own) north of Dunocorum, and three ox carts of the
  Gauls on the road between them, one loaded with gold at the town's end
  and two with food nearer the village (their scripts drive the trade);
- the Old Stones (nobody's, player 15): a sacred site of a class derived from
  the peoples' one, a settlement of its own between the Gauls and the Romans,
  which any people may command;
- a druid of each people by its town (the Gauls', the Romans', the
  Carthaginians' camp and the Iberians' hill fort);
- a sacred circle of the Gauls south-west of Dunocorum with two Gaulish
  druids standing by it (its script commits them to it);
- three small flocks of crows (nobody's, player 15), on the wing over the
  north-western fields, the eastern farms and the southern meadows;
- a haunted ruin at the forest's edge west of the river, with its ghost
  (nobody's, player 15).

What an earlier run of this script put there goes first (its classes and
the village's and the old stones' settlements). Each thing goes to the open ground nearest its
wished-for place, clear of the other objects. The file keeps the game's
writer's layout: top-level objects in map-cell order, then the settlements
in id order (the village and the old stones take the next free ids), then the groups, numbers
given anew in file order.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_armies as armies  # noqa: E402
import make_sample_towns as towns  # noqa: E402

# Owners (player indexes; the file writes them counted from 1).
GAULS, ROMANS, CARTHAGINIANS, IBERIANS = 0, 1, 2, 3
# Nobody's: the neutral player of the villages (the rescue player would hand
# them to the first people to come near).
NOBODY = 14

VILLAGE = dict(name="Brivodurum", player=GAULS, near=(2900, 3000), hall="VillageHall",
               numbers=dict(maxpopulation=20, maxgold=300, maxfood=300, population=10, gold=0, food=120),
               buildings=[("VillageHouse", (-220, -60)), ("VillageHouse", (220, -60))], garrison=[])
# The old stones: a sacred site of nobody's on the hills between the Gauls
# and the Romans, which any people may take into its keeping.
STONES = dict(name="Old Stones", player=NOBODY, near=(6800, 3600), hall="StoneRing",
              numbers=dict(maxpopulation=0, maxgold=0, maxfood=100, population=0, gold=0, food=50),
              buildings=[], garrison=[])
ROAD_TOWN = "Dunocorum"
# The carts: where along the road from the town's hall (0) to the village's
# (1) each stands, and its load (type 0 gold, 1 food; amount).
CARTS = [(0.22, 0, 60), (0.55, 1, 60), (0.82, 1, 80)]
# A druid of each people by its town: the town and the offset from its hall
# (beside the town, clear of the ground before its hall).
DRUIDS = [("GaulDruid", "Dunocorum", GAULS, (-480, 380)),
          ("RomanDruid", "Castra Vetera", ROMANS, (480, 380)),
          ("CarthageDruid", "Gadir", CARTHAGINIANS, (-480, 380)),
          ("IberianDruid", "Oretum", IBERIANS, (480, 380))]
# The sacred circle: its offset from the Gauls' hall and its two druids'
# offsets from it (outside the ring its mist fills).
CIRCLE = ("SacredCircle", ROAD_TOWN, GAULS, (-1000, 1000))
CIRCLE_DRUIDS = [(-200, 170), (200, 170)]
# The flocks: where each starts and its birds' offsets (at most 20 birds in
# all: the sample game runs under the sanitisers in the tests).
FLOCK = [(0, 0), (60, 20), (-50, 40), (20, -60), (-40, -40), (70, -30)]
FLOCKS = [((2400, 2400), FLOCK), ((14400, 9400), FLOCK), ((12600, 15400), FLOCK[:5])]
# The haunted ruin and its ghost, standing at it.
RUIN = (5100, 10900)
GHOST_OFFSET = (0, 110)

MINE = {"OxCart", "GaulDruid", "RomanDruid", "CarthageDruid", "IberianDruid", "SacredCircle", "Crow",
        "HauntedRuin", "Ghost"}
# The units' flag words as the game writes them: fighters and druids feed;
# wagons and ghosts do not; a crow starts on the wing.
UNIT_FEEDS = 0x00020000
UNIT_IN_AIR = 0x00400000
UNIT_FLAGS = {"OxCart": 0, "Ghost": 0, "Crow": UNIT_IN_AIR}
# Clearance from other objects: units, and units from buildings.
UNIT_CLEARANCE = 90
BUILDING_CLEARANCE = 220
# The ground before a settlement's central building where its garrison
# stands (half its width, its depth southwards); the wilds keep off it.
FRONT_HALF_WIDTH = 400
FRONT_DEPTH = 700
# The map flag of an object that carries food (a cart loaded with food).
FLAG_CARRIES_FOOD = 0x20000000


def settlement_blocks(text):
    """The settlements' elements and what follows them (the groups)."""
    blocks = re.findall(r"\t\t<settlement\r\n.*?\t\t</settlement>\r\n", text, flags=re.S)
    rest = re.sub(r"\t\t<settlement\r\n.*?\t\t</settlement>\r\n", "", text, flags=re.S)
    return blocks, rest


def block_id(block):
    return int(re.search(r'\r\n\t\t\tid="(-?\d+)"', block).group(1))


def block_name(block):
    return re.search(r'\r\n\t\t\tname="([^"]*)"', block).group(1)


def block_buildings(block):
    return [(cls, int(x), int(y)) for cls, x, y in re.findall(
        r'\t\tclass="([^"]*)"\r\n(?:\t[^\r]*\r\n)*?\tx="(-?\d+)"\r\n\ty="(-?\d+)"', block)]


def hall_of(blocks, name):
    for block in blocks:
        if block_name(block) == name:
            return central(block)
    raise SystemExit("no settlement %s on the map" % name)


def central(block):
    first = re.search(r'\r\n\t\t\tclassoffirstbuilding="([^"]*)"', block).group(1)
    for cls, x, y in block_buildings(block):
        if cls == first:
            return x, y
    raise SystemExit("settlement without its first building")


def find_spot(wish, ground, units, buildings, fronts=()):
    """The open point nearest the wish clear of the units and buildings and
    off the ground before the settlements' central buildings (fronts), where
    their garrisons stand."""
    for x, y in towns.rings(wish, 2000, 16):
        if not armies.open_ground(ground, x, y):
            continue
        if any(abs(x - fx) < FRONT_HALF_WIDTH and 0 < y - fy < FRONT_DEPTH for fx, fy in fronts):
            continue
        if any(abs(x - ux) < UNIT_CLEARANCE and abs(y - uy) < UNIT_CLEARANCE for ux, uy in units):
            continue
        if any(abs(x - bx) < BUILDING_CLEARANCE and abs(y - by) < BUILDING_CLEARANCE for bx, by in buildings):
            continue
        return x, y
    raise SystemExit("no open ground near %s" % (wish,))


def unit(cls, player, x, y, first=(), carries_food=False):
    flags = UNIT_FLAGS.get(cls, UNIT_FEEDS)
    attrs = list(first) + [("Level", 0), ("UnitFlags", flags)] + towns.owner_attrs(player)
    word = towns.FLAG_BASE | towns.FLAG_UNIT | (1 << player) | (FLAG_CARRIES_FOOD if carries_food else 0)
    return cls, x, y, towns.element(cls, attrs, x, y, word, (0, 1))


def village_block(sid, hall_at, v=VILLAGE):
    hx, hy = hall_at
    attrs = [("id", sid), ("player", v["player"] + 1), ("classoffirstbuilding", v["hall"])]
    attrs += list(v["numbers"].items()) + [("icon", towns.ICON), ("name", v["name"])]
    out = "\t\t<settlement" + "".join('\r\n\t\t\t%s="%s"' % a for a in attrs) + ">\r\n"
    parts = [(hx + ox, hy + oy, cls) for cls, (ox, oy) in [(v["hall"], (0, 0))] + v["buildings"]]
    parts.sort(key=towns.cell_order)
    p = v["player"]
    for x, y, cls in parts:
        out += towns.element(cls, towns.building_attrs(cls, p), x, y,
                             towns.FLAG_BASE | towns.FLAG_BUILDING | (1 << p), (0, 1))
    return out + "\t\t</settlement>\r\n"


def main():
    with open(towns.OBJECTS, "rb") as f:
        text = f.read().decode("ascii")
    body = text.split("\t<mapobject>\r\n", 1)[1].rsplit("\t</mapobject>\r\n", 1)[0]
    blocks, rest = settlement_blocks(body)
    blocks = [b for b in blocks if block_name(b) not in (VILLAGE["name"], STONES["name"])]
    objects = [o for o in towns.parse_objects("\t<mapobject>\r\n" + rest + "\t</mapobject>\r\n")
               if o[0] not in MINE]
    groups = rest[rest.find("\t\t<group\r\n"):] if "\t\t<group\r\n" in rest else ""
    ground = towns.Ground()

    buildings = [(x, y) for b in blocks for _, x, y in block_buildings(b)]
    units = [(x, y) for _, x, y, _ in objects]
    # The village: nearest its wished-for place with every building on free
    # ground and nothing else within reach.
    statics = units + buildings
    village_at = towns.place_town(VILLAGE, ground, statics)
    sid = max(block_id(b) for b in blocks) + 1
    blocks.append(village_block(sid, village_at))
    buildings += [(village_at[0] + ox, village_at[1] + oy) for _, (ox, oy) in [("", (0, 0))] + VILLAGE["buildings"]]
    stones_at = towns.place_town(STONES, ground, units + buildings)
    blocks.append(village_block(sid + 1, stones_at, STONES))
    buildings.append(stones_at)

    made = []
    fronts = [central(b) for b in blocks]

    def put(cls, player, wish, first=(), carries_food=False):
        x, y = find_spot(wish, ground, units, buildings, fronts)
        units.append((x, y))
        made.append(unit(cls, player, x, y, first, carries_food))
        return x, y

    tx, ty = hall_of(blocks, ROAD_TOWN)
    vx, vy = village_at
    for at, kind, amount in CARTS:
        put("OxCart", GAULS, (int(tx + (vx - tx) * at), int(ty + (vy - ty) * at)), [("amount", amount), ("type", kind)],
            kind == 1 and amount > 0)
    for cls, town, player, (ox, oy) in DRUIDS:
        hx, hy = hall_of(blocks, town)
        put(cls, player, (hx + ox, hy + oy))
    cls, town, player, (ox, oy) = CIRCLE
    hx, hy = hall_of(blocks, town)
    cx, cy = find_spot((hx + ox, hy + oy), ground, units, buildings)
    buildings.append((cx, cy))
    made.append((cls, cx, cy, towns.element(cls, towns.owner_attrs(player), cx, cy,
                                            towns.FLAG_BASE | (1 << player), (0, 1))))
    for ox, oy in CIRCLE_DRUIDS:
        put("GaulDruid", GAULS, (cx + ox, cy + oy))
    for wish, birds in FLOCKS:
        fx, fy = armies.place(wish, birds, ground, [])
        for ox, oy in birds:
            made.append(unit("Crow", NOBODY, fx + ox, fy + oy))
    rx, ry = find_spot(RUIN, ground, units, buildings)
    units.append((rx, ry))
    made.append(("HauntedRuin", rx, ry, towns.element("HauntedRuin", [], rx, ry, towns.FLAG_BASE, (0, 1))))
    put("Ghost", NOBODY, (rx + GHOST_OFFSET[0], ry + GHOST_OFFSET[1]))

    top = [(x, y, e) for _, x, y, e in objects + made]
    top.sort(key=towns.cell_order)
    blocks.sort(key=block_id)
    out = "\t<mapobject>\r\n" + "".join(e for _, _, e in top) + "".join(blocks) + groups + "\t</mapobject>\r\n"
    # Numbers anew in the order of the file; the groups name theirs by the
    # old numbers, so they are mapped along.
    out = towns.renumber_objects(out)
    with open(towns.OBJECTS, "wb") as f:
        f.write(out.encode("ascii"))
    print("%s (%d): hall at %d, %d" % (VILLAGE["name"], sid, vx, vy))
    print("%s (%d) at %d, %d" % (STONES["name"], sid + 1, *stones_at))
    for cls, x, y, _ in made:
        if cls != "Crow":
            print("%s at %d, %d" % (cls, x, y))


if __name__ == "__main__":
    main()
