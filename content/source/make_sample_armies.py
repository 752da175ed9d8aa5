#!/usr/bin/env python3
"""Puts the heroes and their armies on the sample map (all original, made by
code).

Run from the repository root after make_sample_towns.py; rewrites
content/packs/maps/maps/sample/map.obj.xml: the objects already there stay
(the heroes, soldiers and item holders of an earlier run go), and for each of
the four peoples a hero stands before a block of its people's soldiers, the
army it is to lead. Chests of items stand at a few places for armies to
find. The file keeps the game's writer's layout (top-level objects in
map-cell order, then the settlements, numbers given anew in that order), so
that the map reads and writes back byte for byte.

Each army goes to the open ground nearest its wished-for place, away from the
towns, the ford and the other armies (the game's tests play those places):
the Gauls in the west between their town and the forest, the Romans in the
east, the Carthaginians south-east of the lake, the Iberians in the south
beyond the lake.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_towns as towns  # noqa: E402

# An army: owner (player index), the hero's class, where it would stand, and
# its soldiers (class, how many) in ranks behind the hero, close fighters first.
ARMIES = [
    dict(player=0, hero="GaulHero", near=(2800, 7600),
         soldiers=[("GaulAxeman", 4), ("GaulSlinger", 3)]),
    dict(player=1, hero="RomanHero", near=(13200, 6800),
         soldiers=[("RomanLegionary", 4), ("RomanJavelineer", 3)]),
    dict(player=2, hero="CarthageHero", near=(12400, 12800),
         soldiers=[("CarthageSwordsman", 4), ("CarthageSkirmisher", 3)]),
    dict(player=3, hero="IberianHero", near=(8200, 14600),
         soldiers=[("IberianWarrior", 4), ("IberianSlinger", 3)]),
]
# Chests of items: the holder class, where it would stand and the item types
# it holds (of data/items.xml).
CHESTS = [("DefItemHolder", (2600, 9400), ["HealingDraught", "IronSword"]),
          ("DefItemHolder", (13400, 10000), ["ShieldOfOaths"])]
# The chests belong to nobody's player (index 15); everybody sees them.
CHEST_PLAYER = 15
# Soldiers stand in ranks of RANK_WIDTH, SPACING apart, the first rank
# SPACING behind the hero (south of it).
RANK_WIDTH = 4
SPACING = 90
# The unit flag words as the game writes them: a unit's per-unit state bit
# (specialities are in the low bits; these classes have none).
UNIT_STATE = 0x20000
UNIT_FLAGS = dict(towns.UNIT_FLAGS)
# No two armies, towns or chests closer than this.
APART = 1800
FLAG_HERO = 0x01000000


def army_places(army):
    """The hero's offset (0, 0) and each soldier's, in rank order."""
    places = []
    n = 0
    for cls, count in army["soldiers"]:
        for _ in range(count):
            rank, file = divmod(n, RANK_WIDTH)
            places.append((cls, ((file - (RANK_WIDTH - 1) / 2) * SPACING, (rank + 1) * SPACING)))
            n += 1
    return [(army["hero"], (0, 0))] + [(cls, (int(dx), int(dy))) for cls, (dx, dy) in places]


def open_ground(ground, x, y):
    return (towns.BORDER <= x < towns.SIZE - towns.BORDER and towns.BORDER <= y < towns.SIZE - towns.BORDER
            and not ground.blocked(x, y) and ground.terrain_at(x, y) not in towns.WATER
            and not ground.decor_at(x, y))


def place(near, offsets, ground, taken):
    """The point nearest `near` (on a 32-unit spiral) where every offset falls
    on open ground and nothing taken lies within APART."""
    for x, y in towns.rings(near, 3000, 32):
        if any(abs(x - tx) < APART and abs(y - ty) < APART for tx, ty in taken):
            continue
        if all(open_ground(ground, x + ox, y + oy) for ox, oy in offsets):
            return x, y
    raise SystemExit("no room near %s" % (near,))


def split(text):
    """The top-level objects (class, x, y, element) and the settlements' text."""
    body = text.split("\t<mapobject>\r\n", 1)[1].rsplit("\t</mapobject>\r\n", 1)[0]
    at = body.find("\t\t<settlement\r\n")
    top, settlements = (body, "") if at < 0 else (body[:at], body[at:])
    objects = []
    for element in re.findall(r"\t<scriptobj\r\n.*?/>\r\n", top, flags=re.S):
        cls = re.search(r'\tclass="([^"]*)"', element).group(1)
        x = int(re.search(r'\tx="(-?\d+)"', element).group(1))
        y = int(re.search(r'\ty="(-?\d+)"', element).group(1))
        objects.append((cls, x, y, element))
    return objects, settlements


def main():
    with open(towns.OBJECTS, "rb") as f:
        text = f.read().decode("ascii")
    ground = towns.Ground()
    objects, settlements = split(text)
    # Keep away from the towns' first buildings (their halls, houses and
    # camps, not what grew around them later) and from each other.
    taken = [(int(x), int(y)) for cls, x, y in re.findall(
        r'\t\tclass="([^"]*)"\r\n(?:\t[^\r]*\r\n)*?\tx="(-?\d+)"\r\n\ty="(-?\d+)"', settlements)
        if cls in towns.FIRST_TOWN_CLASSES]
    made = []
    for army in ARMIES:
        parts = army_places(army)
        hx, hy = place(army["near"], [o for _, o in parts], ground, taken)
        taken.append((hx, hy))
        p = army["player"]
        for cls, (ox, oy) in parts:
            hero = cls == army["hero"]
            attrs = [("Level", 0), ("UnitFlags", UNIT_FLAGS.get(cls, UNIT_STATE))] + towns.owner_attrs(p)
            flags = towns.FLAG_BASE | towns.FLAG_UNIT | (FLAG_HERO if hero else 0) | (1 << p)
            made.append((cls, hx + ox, hy + oy, towns.element(cls, attrs, hx + ox, hy + oy, flags, (0, 1))))
    for cls, near, items in CHESTS:
        x, y = place(near, [(0, 0)], ground, taken)
        taken.append((x, y))
        attrs = [("player", CHEST_PLAYER + 1), ("healthperc", 100), ("inventorysize", len(items))]
        attrs += [("slot%d" % i, item) for i, item in enumerate(items)]
        flags = towns.FLAG_BASE | (1 << CHEST_PLAYER)
        made.append((cls, x, y, towns.element(cls, attrs, x, y, flags, (0, 1))))

    # Heroes and chests of an earlier run go; its soldiers stand where this
    # run puts them again (the towns' garrisons are of the same classes).
    only_ours = {a["hero"] for a in ARMIES} | {c for c, _, _ in CHESTS}
    planned = {(cls, x, y) for cls, x, y, _ in made}
    kept = [o for o in objects if o[0] not in only_ours and (o[0], o[1], o[2]) not in planned]
    top = [(x, y, e) for _, x, y, e in kept + made]
    top.sort(key=towns.cell_order)
    out = "\t<mapobject>\r\n" + "".join(e for _, _, e in top) + settlements + "\t</mapobject>\r\n"
    # Numbers anew in the order of the file.
    counter = iter(range(1 << 30))
    out = out.replace('\t\tnum="{num}"', '\t\tnum="#"')
    out = re.sub(r'\t\tnum="(\d+|#)"', lambda m: '\t\tnum="%d"' % next(counter), out)
    with open(towns.OBJECTS, "wb") as f:
        f.write(out.encode("ascii"))
    for army in ARMIES:
        hero = next(m for m in made if m[0] == army["hero"])
        print("%s of player %d at %d, %d" % (army["hero"], army["player"], hero[1], hero[2]))


if __name__ == "__main__":
    main()
