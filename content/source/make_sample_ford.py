#!/usr/bin/env python3
"""Puts the ford's people on the sample map (all original, made by code).

Run from the repository root after make_sample_wilds.py (last in the sample
map's chain); rewrites content/packs/maps/maps/sample/map.obj.xml:

- the ford's guard, a Gaulish axeman of the Millbrook villagers (player
  15, whose units the players neither command nor see through), a
  messenger whom nobody fights, on the west bank by the ford, the named object "FordGuard": the actor of the same name
  in the ford's conversation (make_sample_conversations.py), whom the map's
  FordTalkReady sequence waits for the hero to be sent to;
- the ferryman, a Gaulish slinger beside him, the named object "Ferryman",
  the actor of the ferryman's talk, which waits its turn behind the guard's.

The ford is found by the watchtower that make_sample_map.py puts on its east
bank. What an earlier run put there goes first (the two named objects and
their units). Each goes to the open ground nearest its wished-for place,
clear of the other objects. The file keeps the game's writer's layout:
top-level objects in map-cell order, then the settlements, then the groups
in name order and the named objects in name order, numbers given anew in
file order.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_guard as guard_maker  # noqa: E402
import make_sample_towns as towns  # noqa: E402
import make_sample_wilds as wilds  # noqa: E402

# The villagers' slot (make_sample_towns.py): the ford's people are not the
# player's to command, and their sight does not lift the player's fog.
VILLAGERS = 14
# The map object's messenger bit: nobody fights them, and they fight nobody.
MESSENGER = 0x04000000
# The ford lies this far west and north of the watchtower (make_sample_map.py).
TOWER_FROM_FORD = (416, 160)
# Name, class and the wished-for place from the ford (its west bank).
PEOPLE = [("FordGuard", "GaulAxeman", (-330, 40)), ("Ferryman", "GaulSlinger", (-330, 220))]
NAMES = {name for name, _, _ in PEOPLE}
UNIT_FEEDS = 0x00020000

GROUP_RE = re.compile(r'\t\t<group\r\n\t\t\tname="([^"]*)"\r\n\t\t\ttype="(\d+)">\r\n(.*?)\t\t</group>\r\n', re.S)


def main():
    with open(towns.OBJECTS, "rb") as f:
        text = f.read().decode("ascii")
    body = text.split("\t<mapobject>\r\n", 1)[1].rsplit("\t</mapobject>\r\n", 1)[0]
    at = body.find("\t\t<group\r\n")
    groups_text = body[at:] if at >= 0 else ""
    body = body[:at] if at >= 0 else body
    groups = [(m.group(1), int(m.group(2)), re.findall(r'num="(\d+)"', m.group(3)))
              for m in GROUP_RE.finditer(groups_text)]
    gone = {num for name, _, nums in groups if name in NAMES for num in nums}
    groups = [g for g in groups if g[0] not in NAMES]
    blocks, rest = wilds.settlement_blocks(body)
    objects = [o for o in towns.parse_objects("\t<mapobject>\r\n" + rest + "\t</mapobject>\r\n")
               if re.search(r'\t\tnum="(\d+)"', o[3]).group(1) not in gone]
    tower = next(((x, y) for cls, x, y, _ in objects if cls == "Watchtower"), None)
    if tower is None:
        raise SystemExit("no watchtower by the ford on the map")
    ford = (tower[0] - TOWER_FROM_FORD[0], tower[1] - TOWER_FROM_FORD[1])

    ground = towns.Ground()
    buildings = [(x, y) for b in blocks for _, x, y in wilds.block_buildings(b)]
    units = [(x, y) for _, x, y, _ in objects]
    made = []
    for name, cls, (ox, oy) in PEOPLE:
        x, y = wilds.find_spot((ford[0] + ox, ford[1] + oy), ground, units, buildings)
        units.append((x, y))
        attrs = [("Level", 0), ("UnitFlags", towns.UNIT_FLAGS.get(cls, UNIT_FEEDS))] + towns.owner_attrs(VILLAGERS)
        word = towns.FLAG_BASE | towns.FLAG_UNIT | MESSENGER | (1 << VILLAGERS)
        element = towns.element(cls, attrs, x, y, word, (0, 1)).replace("{num}", "{%s}" % name)
        made.append((cls, x, y, element))

    top = [(x, y, e) for _, x, y, e in objects + made]
    top.sort(key=towns.cell_order)
    out = "".join(e for _, _, e in top) + "".join(blocks)
    # Numbers anew in the order of the file; the groups name theirs by the
    # old numbers, so they are mapped along.
    renumbered = {}
    counter = iter(range(1 << 30))

    def renumber(m):
        num = next(counter)
        renumbered[m.group(1)] = str(num)
        return '\t\tnum="%d"\r\n' % num
    out = re.sub(r'\t\tnum="(\d+|\{\w+\})"\r\n', renumber, out)
    groups += [(name, 0, ["{%s}" % name]) for name, _, _ in PEOPLE]
    # The groups in name order, then the named objects in name order.
    ordered = sorted((g for g in groups if g[1] != 0), key=lambda g: g[0])
    ordered += sorted((g for g in groups if g[1] == 0), key=lambda g: g[0])
    out += "".join(guard_maker.group_text(name, kind, [int(renumbered[n]) for n in nums]) for name, kind, nums in ordered)
    with open(towns.OBJECTS, "wb") as f:
        f.write(("\t<mapobject>\r\n" + out + "\t</mapobject>\r\n").encode("ascii"))
    for cls, x, y, _ in made:
        print("%s at %d, %d (the ford at %d, %d)" % (cls, x, y, *ford))


if __name__ == "__main__":
    main()
