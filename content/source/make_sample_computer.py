#!/usr/bin/env python3
"""Gives the Romans, a computer player of the sample game, wagons on the
sample map (all original, made by code).

Run from the repository root after make_sample_armies.py; rewrites
content/packs/maps/maps/sample/map.obj.xml: the objects already there stay
(the wagons of an earlier run of this script go), and the Romans (player 2)
get two ox carts by their hall. Their hero's army is mustered by the sample
game's script (GameScripts/valley_war.vs), since a map file does not say
whose army a man is in. The file keeps the game's writer's layout, as
make_sample_armies.py keeps it.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_armies as armies  # noqa: E402
import make_sample_towns as towns  # noqa: E402

PLAYER = 1  # the Romans (player 2)
# The wagons: class, their load (amount, type: 1 gold) and the point whose
# nearest open ground they stand on (beside Castra Vetera's hall).
WAGONS = [("OxCart", 80, 1, (10300, 4500)), ("OxCart", 60, 1, (10400, 4650))]
# A wagon stands this far from any other object of the map (the town's
# buildings among them).
WAGON_CLEAR = 200


def free_ground(ground, near, standing):
    """The open ground nearest `near` (32-unit spiral) with no object within WAGON_CLEAR."""
    for x, y in towns.rings(near, 3000, 32):
        if armies.open_ground(ground, x, y) and all(
                (x - sx) ** 2 + (y - sy) ** 2 >= WAGON_CLEAR ** 2 for sx, sy in standing):
            return x, y
    raise SystemExit("no room near %s" % (near,))


def main():
    with open(towns.OBJECTS, "rb") as f:
        text = f.read().decode("ascii")
    ground = towns.Ground()
    objects, settlements = armies.split(text)
    # This script's objects of an earlier run go.
    ours = {(cls, PLAYER + 1) for cls, _, _, _ in WAGONS}
    kept = [o for o in objects if (o[0], owner_of(o[3])) not in ours]
    made = []
    standing = [(x, y) for _, x, y, _ in kept]
    standing += [(int(x), int(y)) for x, y in re.findall(r'\tx="(-?\d+)"\r\n\ty="(-?\d+)"', settlements)]
    for cls, amount, kind, near in WAGONS:
        x, y = free_ground(ground, near, standing)
        standing.append((x, y))
        attrs = [("amount", amount), ("type", kind), ("Level", 0), ("UnitFlags", 0)] + towns.owner_attrs(PLAYER)
        flags = towns.FLAG_BASE | towns.FLAG_UNIT | 0x20000000 | (1 << PLAYER)
        made.append((cls, x, y, towns.element(cls, attrs, x, y, flags, (0, 1))))

    top = [(x, y, e) for _, x, y, e in kept + made]
    top.sort(key=towns.cell_order)
    out = "\t<mapobject>\r\n" + "".join(e for _, _, e in top) + settlements + "\t</mapobject>\r\n"
    out = towns.renumber_objects(out)
    with open(towns.OBJECTS, "wb") as f:
        f.write(out.encode("ascii"))
    for cls, x, y, _ in made:
        print("%s of player %d at %d, %d" % (cls, PLAYER + 1, x, y))


def owner_of(element):
    m = re.search(r'\tplayer="(\d+)"', element)
    return int(m.group(1)) if m else 0


if __name__ == "__main__":
    main()
