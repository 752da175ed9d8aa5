#!/usr/bin/env python3
"""Draws the wall sets the editor's wall tool builds (all our own, drawn by
code) into a folder of the build tree, beside the unit kinds' entities:

    make_wall_sets_art.py OUTDIR

Two sets, each in Buildings/Walls/<Set>/:
- the Gauls' palisade ("Gaul palisade"): sharpened timber posts, a round
  timber tower;
- the Romans' stone wall ("Roman wall"): the common wall's masonry, a square
  stone tower.
Each set has a tower, an east-west wall, a north-south wall and an
east-west gatehouse (its passage line ends first, points 0 and 1, type 9).
Their building points that the wall tool reads are map offsets: type 7 the
segment's two ends, type 8 its inside (the side that faces the town). One
picture serves several descriptions in its folder: the tower with its door
north or south (a second description beside the first), the walls and the
gate with their inside on either side.
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_entities as ent  # noqa: E402
import make_kinds_art as kinds  # noqa: E402

WOOD = (138, 98, 58)
DARK_WOOD = (96, 66, 40)
STONE = (184, 172, 150)
# The wall tool's points: segment ends and the inside.
POINT_END, POINT_INSIDE = 7, 8
# The gate's passage line ends, apart from the wall tool's kinds.
POINT_PASSAGE = 9
HALF = 72  # half a segment's length (map units)
TOWER_R = 26


def timber(px, z, base):
    """Posts side by side, darker at their joints and bands."""
    seam = (int(px) + 400) % 7 == 0
    band = 30 <= z < 33
    return ent.shade(DARK_WOOD if seam or band else base, 1.0)


def palisade(length_axis):
    """A palisade along x (0) or y (1): pointed posts 56 high."""
    def field(x, y):
        along, across = (x, y) if length_axis == 0 else (y, x)
        if abs(along) > HALF or abs(across) > 10:
            return None
        h = 50 + 8 - abs((int(along) + 400) % 7 - 3) * 2

        def mat(px, py, z, wall):
            if 40 <= z < 44 and wall:
                return ("player", 0.85)
            return timber(px if length_axis == 0 else py, z, WOOD)
        return (h, mat)
    return field


def stone_wall(length_axis):
    def field(x, y):
        return kinds.field_wall(x, y) if length_axis == 0 else kinds.field_wall(y, x)
    return field


def round_tower(x, y):
    d = (x * x + y * y) ** 0.5
    if d > TOWER_R:
        return None
    h = 88 if d < TOWER_R - 4 else 96 - abs((int(x + y) + 400) % 8 - 4)

    def mat(px, py, z, wall):
        if 70 <= z < 75 and wall:
            return ("player", 0.9)
        return timber(px, z, WOOD)
    return (h, mat)


def square_tower(x, y):
    if abs(x) > TOWER_R or abs(y) > TOWER_R:
        return None
    edge = abs(x) > TOWER_R - 5 or abs(y) > TOWER_R - 5
    h = kinds.merlons(x + y, 8, 106, 98) if edge else 98

    def mat(px, py, z, wall):
        if 80 <= z < 85 and wall:
            return ("player", 0.9)
        return ent.stone(px, z, STONE)
    return (h, mat)


def with_points(xml, lead):
    """The description with its first points replaced by lead ((x, y, type))."""
    points = re.findall(r'<point idx="\d+" type="(\d+)" x="(-?\d+)" y="(-?\d+)"/>', xml)
    rest = [(int(x), int(y), int(t)) for t, x, y in points][len(lead):]
    body = "".join('<point idx="%d" type="%d" x="%d" y="%d"/>\n' % (i + 1, t, x, y)
                   for i, (x, y, t) in enumerate(list(lead) + rest))
    return re.sub(r"<points>\n.*</points>", "<points>\n" + body.replace("\\", "\\\\") + "</points>", xml,
                  flags=re.S)


def variants(folder, name, lead, others):
    """Beside folder/name.ent.xml, a description per (other name, lead points)
    over the same pictures."""
    with open(os.path.join(folder, name + ".ent.xml")) as f:
        xml = f.read()
    for other, points in others:
        with open(os.path.join(folder, other + ".ent.xml"), "w") as f:
            f.write(with_points(xml, points).replace('name="%s"' % name, 'name="%s"' % other, 1))


def make_set(outdir, sheet, set_name, prefix, wall_field, tower_field, tower_cell, tower_origin):
    base = os.path.join(outdir, "Buildings", "Walls", set_name)
    # Towers: the door (inside) north, and a description with it south.
    folder = os.path.join(base, prefix + "Tower")
    north = [(0, -TOWER_R - 8, POINT_INSIDE)]
    ent.make_building(sheet, folder, prefix + " tower", prefix + "TowerN", tower_field, tower_cell, tower_origin,
                      (3, 3), (0.3, 0.7), [], lead_points=north)
    variants(folder, prefix + "TowerN", north, [(prefix + "TowerS", [(0, TOWER_R + 8, POINT_INSIDE)])])
    # East-west walls, inside north and south.
    folder = os.path.join(base, prefix + "WallEW")
    inside_n = [(-HALF, 0, POINT_END), (HALF, 0, POINT_END), (0, -40, POINT_INSIDE)]
    ent.make_building(sheet, folder, prefix + " wall", prefix + "WallN", wall_field(0), (160, 112), (80, 88), (9, 3),
                      (0.2, 0.5, 0.8), [], lead_points=inside_n)
    variants(folder, prefix + "WallN", inside_n,
             [(prefix + "WallS", [(-HALF, 0, POINT_END), (HALF, 0, POINT_END), (0, 40, POINT_INSIDE)])])
    # North-south walls, inside west and east.
    folder = os.path.join(base, prefix + "WallNS")
    inside_w = [(0, -HALF, POINT_END), (0, HALF, POINT_END), (-40, 0, POINT_INSIDE)]
    ent.make_building(sheet, folder, prefix + " wall", prefix + "WallW", wall_field(1), (64, 200), (32, 140), (3, 9),
                      (0.3, 0.7), [], lead_points=inside_w, depth=(-90, 90))
    variants(folder, prefix + "WallW", inside_w,
             [(prefix + "WallE", [(0, -HALF, POINT_END), (0, HALF, POINT_END), (40, 0, POINT_INSIDE)])])
    # The gatehouse, inside north and south.
    folder = os.path.join(base, prefix + "Gate")
    passage = [(-32, 0, POINT_PASSAGE), (31, 0, POINT_PASSAGE)]
    gate_n = passage + inside_n
    grilles = [kinds.grille_picture(level) for level in range(len(ent.DAMAGE_STATES))]
    ent.make_building(sheet, folder, prefix + " gate", prefix + "GateN", kinds.field_gate, kinds.GATE_CELL,
                      kinds.GATE_ORIGIN, (9, 3), (0.15, 0.85), [], split=kinds.GATE_SPLIT, touch=kinds.open_arch,
                      pass_cells=kinds.gate_pass_cells(), extra=("gate_grille", grilles, kinds.GRILLE_Z),
                      lead_points=gate_n)
    variants(folder, prefix + "GateN", gate_n,
             [(prefix + "GateS", passage + [(-HALF, 0, POINT_END), (HALF, 0, POINT_END), (0, 40, POINT_INSIDE)])])


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_wall_sets_art.py OUTDIR\n")
        return 2
    sheet = []
    make_set(sys.argv[1], sheet, "GaulPalisade", "GaulPalisade", palisade, round_tower, (64, 176), (32, 150))
    make_set(sys.argv[1], sheet, "RomanWall", "RomanWall", stone_wall, square_tower, (72, 200), (36, 170))
    return 0


if __name__ == "__main__":
    sys.exit(main())
