#!/usr/bin/env python3
"""Puts Himilco's guard on the sample map as templates (all original, made by
code).

Run from the repository root after make_sample_armies.py; rewrites
content/packs/maps/maps/sample/map.obj.xml. The guard is a captain and six
men of the Carthaginians (player 3) standing as templates (hidden models
that the game script copies into live units) on the open hill west of the
Carthaginian camp, in the group "HimilcoGuard"; the captain is also the
named template "GuardCaptain". An invisible area "GuardRound" centred on
the captain's post carries the round's script (data/classes/scripts/
guard_patrol.vs). Each fighting town's garrison stands as templates too, on
open ground beside its hall, in the groups "DunocorumGarrison" (Gauls) and
"VeteraGarrison" (Romans), which the game script copies into the halls at
the start. The templates, the round and the groups of an earlier run go. The file keeps the game's writer's layout: top-level objects in
map-cell order, then the settlements, then the groups and named objects,
numbers given anew in file order, so that the editor reads and writes it back
byte for byte.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_armies as armies  # noqa: E402
import make_sample_towns as towns  # noqa: E402

GROUP = "HimilcoGuard"
CAPTAIN = "GuardCaptain"
PLAYER = 2
# The captain where the valley_war script's round starts, his men in two
# ranks south of him.
NEAR = (11700, 12300)
MEN = [("CarthageHero", (0, 0)),
       ("CarthageSwordsman", (-90, 90)), ("CarthageSwordsman", (0, 90)), ("CarthageSwordsman", (90, 90)),
       ("CarthageSkirmisher", (-90, 180)), ("CarthageSkirmisher", (0, 180)), ("CarthageSkirmisher", (90, 180))]
FLAG_TEMPLATE = 0x08000000
# The round: an area of nobody's (the areas' owner, player index 14) centred
# on the post, the guard's round inside it.
ROUND_CLASS = "GuardRound"
ROUND_POST = (11700, 12400)
ROUND_HALF = 900
ROUND_PLAYER = 14
# The towns' garrisons: templates the game script copies into each town's
# hall at the start ("SpawnGroupInHolder"), standing as hidden models on open
# ground beside the hall (the side away from the tavern), in the group named
# after the town.
GARRISONS = [
    dict(group="DunocorumGarrison", hall="GaulHall", player=0, side=(700, 0),
         men=[("GaulAxeman", (0, 0)), ("GaulAxeman", (90, 0)), ("GaulSlinger", (0, 90))]),
    dict(group="VeteraGarrison", hall="RomanHall", player=1, side=(-700, 0),
         men=[("RomanLegionary", (0, 0)), ("RomanLegionary", (-90, 0)), ("RomanJavelineer", (0, 90))]),
]
# How far a garrison's models keep from every other object.
GARRISON_CLEAR = 120


def group_text(name, kind, nums):
    out = '\t\t<group\r\n\t\t\tname="%s"\r\n\t\t\ttype="%d">\r\n' % (name, kind)
    for num in nums:
        out += '\t\t\t<obj\r\n\t\t\t\tnum="%d"/>\r\n' % num
    return out + "\t\t</group>\r\n"


def main():
    with open(towns.OBJECTS, "rb") as f:
        text = f.read().decode("ascii")
    # The groups of an earlier run go with it.
    text = re.sub(r"\t\t<group\r\n.*?\t\t</group>\r\n", "", text, flags=re.S)
    objects, settlements = armies.split(text)
    ground = towns.Ground()
    for _, (ox, oy) in MEN:
        if not armies.open_ground(ground, NEAR[0] + ox, NEAR[1] + oy):
            raise SystemExit("no open ground at %d, %d" % (NEAR[0] + ox, NEAR[1] + oy))
    made = []
    for n, (cls, (ox, oy)) in enumerate(MEN):
        x, y = NEAR[0] + ox, NEAR[1] + oy
        hero = n == 0
        attrs = [("Level", 0), ("UnitFlags", armies.UNIT_STATE)] + towns.owner_attrs(PLAYER)
        flags = (towns.FLAG_BASE | towns.FLAG_UNIT | FLAG_TEMPLATE | (armies.FLAG_HERO if hero else 0) |
                 (1 << PLAYER))
        element = towns.element(cls, attrs, x, y, flags, (0, 1)).replace("{num}", "{guard%d}" % n)
        made.append((cls, x, y, element))
    kept = [o for o in objects
            if o[0] != ROUND_CLASS and not int(re.search(r'\tflags="0x([0-9A-F]+)"', o[3]).group(1), 16) & FLAG_TEMPLATE]

    def clear(x, y):
        return all(abs(x - ox) >= GARRISON_CLEAR or abs(y - oy) >= GARRISON_CLEAR for _, ox, oy, _ in kept)
    garrison_marks = []
    for garrison in GARRISONS:
        # The hall stands in its settlement's element.
        hall_at = re.search(r'\tclass="%s"\r\n.*?\tx="(-?\d+)"\r\n\ty="(-?\d+)"' % garrison["hall"],
                            settlements, flags=re.S)
        hall = (int(hall_at.group(1)), int(hall_at.group(2)))
        near = (hall[0] + garrison["side"][0], hall[1] + garrison["side"][1])
        spot = next(((x, y) for x, y in towns.rings(near, 1500, 32)
                     if all(armies.open_ground(ground, x + ox, y + oy) and clear(x + ox, y + oy)
                            for _, (ox, oy) in garrison["men"])), None)
        if spot is None:
            raise SystemExit("no room for %s" % garrison["group"])
        marks = []
        for cls, (ox, oy) in garrison["men"]:
            attrs = [("Level", 0), ("UnitFlags", armies.UNIT_FLAGS[cls])] + towns.owner_attrs(garrison["player"])
            flags = towns.FLAG_BASE | towns.FLAG_UNIT | FLAG_TEMPLATE | (1 << garrison["player"])
            mark = "{keep%d}" % (len(garrison_marks) * 16 + len(marks))
            made.append((cls, spot[0] + ox, spot[1] + oy,
                         towns.element(cls, attrs, spot[0] + ox, spot[1] + oy, flags, (0, 1)).replace("{num}", mark)))
            marks.append(mark)
        garrison_marks.append(marks)
    x, y = ROUND_POST
    attrs = [("type", 0), ("top", y - ROUND_HALF), ("bottom", y + ROUND_HALF), ("right", x + ROUND_HALF),
             ("left", x - ROUND_HALF)] + towns.owner_attrs(ROUND_PLAYER)
    made.append((ROUND_CLASS, x, y, towns.element(ROUND_CLASS, attrs, x, y, towns.FLAG_BASE | (1 << ROUND_PLAYER),
                                                  (0, 1))))
    top = [(x, y, e) for _, x, y, e in kept + made]
    top.sort(key=towns.cell_order)
    out = "\t<mapobject>\r\n" + "".join(e for _, _, e in top) + settlements
    # Numbers anew in the order of the file; the guard's are remembered.
    counter = iter(range(1 << 30))
    guard = {}
    kept_nums = {}

    def renumber(m):
        num = next(counter)
        if m.group(1).startswith("{guard"):
            guard[int(m.group(1)[6:-1])] = num
        elif m.group(1).startswith("{keep"):
            kept_nums[m.group(1)] = num
        return '\t\tnum="%d"' % num
    out = re.sub(r'\t\tnum="(\d+|\{num\}|\{guard\d+\}|\{keep\d+\})"', renumber, out)
    # The groups in name order, then the named objects, as the game writes them.
    groups = [(GROUP, [guard[n] for n in range(len(MEN))])]
    groups += [(g["group"], [kept_nums[m] for m in marks]) for g, marks in zip(GARRISONS, garrison_marks)]
    for name, nums in sorted(groups):
        out += group_text(name, 1, nums)
    out += group_text(CAPTAIN, 0, [guard[0]])
    out += "\t</mapobject>\r\n"
    with open(towns.OBJECTS, "wb") as f:
        f.write(out.encode("ascii"))
    print("%s of player %d at %d, %d" % (GROUP, PLAYER + 1, NEAR[0], NEAR[1]))


if __name__ == "__main__":
    main()
