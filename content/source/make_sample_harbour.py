#!/usr/bin/env python3
"""Builds the harbour of the sample map on its lake (all original, made by
code).

Run from the repository root after make_sample_guard.py; rewrites
content/packs/maps/maps/sample/map.obj.xml. The Iberians (player 4) get a
small harbour town, Onoba, on the lake's north shore, beside the basin that
make_sample_map.py dredges there: a "settlement" element whose hall is a
shipyard ("Shipyard", a town hall of the shipyard kind; its slip runs down
into the basin, so that its ships are made in the settlement's holder and
slide off into deep water) and three stone huts north of it. Three of the
town's people wait on the quay west of the slip. Two areas mark the landing
places the scripts find by name: "OnobaQuay" (class "FerryQuay", whose
behaviour runs the ferry) over the quay and the water where the ferry moors,
and "SouthLanding" over the south shore's basin and the shore beside it;
each area's centre lies on deep water off its shore, where a ship lies to
take units in or put them ashore. The areas are named objects ("group"
elements of type 0), written after the groups already there.

The harbour's objects of an earlier run go; every other object stays, the
numbers are given anew in file order (top-level objects in map-cell order,
then the settlements, then the groups and named objects, whose members are
renumbered with them), so that the editor reads and writes it back byte for
byte.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_armies as armies  # noqa: E402
import make_sample_towns as towns  # noqa: E402

PLAYER = 3  # the Iberians (player 4)
NOBODY = 14  # the areas' owner (player 15)
SETTLEMENT = dict(id=12, name="Onoba", hall="Shipyard",
                  numbers=dict(maxpopulation=20, maxgold=300, maxfood=400, population=10, gold=150, food=120))
# The shipyard at the head of the north basin (its slip runs south into the
# water), the huts on the dry ground north of it.
SHIPYARD = (8960, 10176)
# The shipyard's entity (make_unit_kinds_art.py): a footprint of 7 x 5 cells
# about its position, and its launch point south of the slip's foot, which
# must lie on deep water (the building takes its water points beside it).
SHIPYARD_HALF = (56, 40)
SHIPYARD_LAUNCH = (16, 160)
HOUSES = [(8624, 9936), (9296, 9936), (8960, 9792)]
HOUSE_CLASS = "IberianHouse"
# The quay's people, on the last dry cells before the basin, west of the slip.
QUAY_FOLK = [("IberianWarrior", (8576, 10236)), ("IberianWarrior", (8640, 10236)),
             ("IberianSlinger", (8704, 10236))]
# The landing places: name, class, rectangle (left, top, right, bottom); the
# centre is the mooring, on open deep water a ship's length off the shore.
LANDINGS = [("OnobaQuay", "FerryQuay", (8480, 10100, 8800, 10580)),
            ("SouthLanding", "Area", (8320, 12960, 8640, 13440))]
HARBOUR_CLASSES = {"Shipyard", "FerryQuay"}


def area_element(cls, rect, tag):
    left, top, right, bottom = rect
    x, y = (left + right) // 2, (top + bottom) // 2
    attrs = [("type", 0), ("top", top), ("bottom", bottom), ("right", right), ("left", left)]
    attrs += towns.owner_attrs(NOBODY)
    return x, y, towns.element(cls, attrs, x, y, towns.FLAG_BASE | (1 << NOBODY), (0, 1)).replace("{num}", tag)


def check_ground(ground):
    """The huts stand on free, dry, even ground; the quay's people on open
    dry cells; each mooring on open deep water with dry open land within a
    ship's unloading reach (192) of it."""
    x, y = SHIPYARD
    for py in range(y - SHIPYARD_HALF[1], y + SHIPYARD_HALF[1] + 1, 16):
        for px in range(x - SHIPYARD_HALF[0], x + SHIPYARD_HALF[0] + 1, 16):
            if ground.blocked(px, py) or ground.terrain_at(px, py) in towns.WATER or ground.decor_at(px, py):
                raise SystemExit("the shipyard's shed does not stand on dry open land at %d, %d" % (px, py))
    lx, ly = x + SHIPYARD_LAUNCH[0], y + SHIPYARD_LAUNCH[1]
    if ground.blocked(lx, ly) or ground.terrain_at(lx + 32, ly + 32) != 13:
        raise SystemExit("the shipyard's launch point %d, %d is not on open deep water" % (lx, ly))
    for x, y in HOUSES:
        if not ground.fits(x, y, *towns.half_sizes(HOUSE_CLASS)):
            raise SystemExit("no room for a hut at %d, %d" % (x, y))
    for _, (x, y) in QUAY_FOLK:
        if not armies.open_ground(ground, x, y):
            raise SystemExit("the quay is not open at %d, %d" % (x, y))
    for name, _, (left, top, right, bottom) in LANDINGS:
        x, y = (left + right) // 2, (top + bottom) // 2
        if ground.blocked(x, y) or ground.terrain_at(x + 32, y + 32) != 13:
            raise SystemExit("%s: the mooring %d, %d is not open deep water" % (name, x, y))
        shore = [(x + dx, y + dy) for dy in range(-192, 193, 16) for dx in range(-192, 193, 16)
                 if dx * dx + dy * dy <= 192 * 192 and not ground.blocked(x + dx, y + dy)
                 and ground.terrain_at(x + dx + 32, y + dy + 32) != 13]
        if not shore:
            raise SystemExit("%s: no dry land within reach of the mooring" % name)


def main():
    with open(towns.OBJECTS, "rb") as f:
        text = f.read().decode("ascii")
    body = text.split("\t<mapobject>\r\n", 1)[1].rsplit("\t</mapobject>\r\n", 1)[0]
    at = body.find("\t\t<group\r\n")
    groups = "" if at < 0 else body[at:]
    body = body if at < 0 else body[:at]
    # The harbour of an earlier run goes: its settlement, its areas and the
    # groups naming them.
    body = re.sub(r'\t\t<settlement\r\n\t\t\tid="%d"\r\n.*?\t\t</settlement>\r\n' % SETTLEMENT["id"], "", body,
                  flags=re.S)
    names = {n for n, _, _ in LANDINGS}
    groups = "".join(g for g in re.findall(r"\t\t<group\r\n.*?\t\t</group>\r\n", groups, flags=re.S)
                     if re.search(r'\t\t\tname="([^"]*)"', g).group(1) not in names)
    objects, settlements = armies.split("\t<mapobject>\r\n" + body + "\t</mapobject>\r\n")
    quay = {(cls, x, y) for cls, (x, y) in QUAY_FOLK}
    kept = [o for o in objects if o[0] not in HARBOUR_CLASSES and not (o[0] == "Area" and any(
        '\tleft="%d"' % r[0] in o[3] and '\ttop="%d"' % r[1] in o[3] for _, _, r in LANDINGS))
        and (o[0], o[1], o[2]) not in quay]
    ground = towns.Ground()
    check_ground(ground)

    made = []
    for cls, (x, y) in QUAY_FOLK:
        attrs = [("Level", 0), ("UnitFlags", armies.UNIT_STATE)] + towns.owner_attrs(PLAYER)
        made.append((x, y, towns.element(cls, attrs, x, y, towns.FLAG_BASE | towns.FLAG_UNIT | (1 << PLAYER),
                                         (0, -1))))
    for n, (_, cls, rect) in enumerate(LANDINGS):
        made.append(area_element(cls, rect, "{landing%d}" % n))
    top = [(x, y, e) for _, x, y, e in kept] + made
    top.sort(key=towns.cell_order)

    # The settlement, after those already there (ids ascending).
    p = PLAYER
    attrs = [("id", SETTLEMENT["id"]), ("player", p + 1), ("classoffirstbuilding", SETTLEMENT["hall"])]
    attrs += list(SETTLEMENT["numbers"].items()) + [("icon", towns.ICON), ("name", SETTLEMENT["name"])]
    buildings = [(SHIPYARD[0], SHIPYARD[1], SETTLEMENT["hall"])] + [(x, y, HOUSE_CLASS) for x, y in HOUSES]
    buildings.sort(key=towns.cell_order)
    town = "\t\t<settlement" + "".join('\r\n\t\t\t%s="%s"' % a for a in attrs) + ">\r\n"
    for x, y, cls in buildings:
        first = [("data", -1)] if cls == SETTLEMENT["hall"] else []
        town += towns.element(cls, first + towns.owner_attrs(p), x, y,
                              towns.FLAG_BASE | towns.FLAG_BUILDING | (1 << p), (0, 1)).replace("{num}", "{new}")
    town += "\t\t</settlement>\r\n"

    # Numbers anew in file order; the groups follow their members.
    out = "".join(e for _, _, e in top) + settlements + town
    counter = iter(range(1 << 30))
    renamed = {}
    landings = {}

    def renumber(m):
        num = next(counter)
        old = m.group(1)
        if old.startswith("{landing"):
            landings[int(old[8:-1])] = num
        elif old.isdigit():
            renamed[int(old)] = num
        return '\t\tnum="%d"' % num
    out = re.sub(r'\t\tnum="(\d+|\{num\}|\{new\}|\{landing\d+\})"', renumber, out)
    groups = re.sub(r'\t\t\t\tnum="(\d+)"', lambda m: '\t\t\t\tnum="%d"' % renamed[int(m.group(1))], groups)
    for n, (name, _, _) in enumerate(LANDINGS):
        groups += ('\t\t<group\r\n\t\t\tname="%s"\r\n\t\t\ttype="0">\r\n\t\t\t<obj\r\n\t\t\t\tnum="%d"/>\r\n'
                   '\t\t</group>\r\n' % (name, landings[n]))
    with open(towns.OBJECTS, "wb") as f:
        f.write(("\t<mapobject>\r\n" + out + groups + "\t</mapobject>\r\n").encode("ascii"))
    print("%s (%d) of player %d: Shipyard at %d, %d" % (SETTLEMENT["name"], SETTLEMENT["id"], p + 1, *SHIPYARD))
    for name, _, (left, top_, right, bottom) in LANDINGS:
        print("%s: mooring at %d, %d" % (name, (left + right) // 2, (top_ + bottom) // 2))


if __name__ == "__main__":
    main()
