#!/usr/bin/env python3
"""Makes the game folder "clearing" (all original, made by code).

    make_clearing_game.py OUTDIR

writes into OUTDIR a small game over one 2048 x 2048 map, "clearing": flat
grass without decorations and a pond of deep water ringed by medium and
shallow water south-east of the middle, the two first towns of the sample map (the Gauls'
Dunocorum, settlement 0 of player 0, with its tavern, and the Romans' Castra
Vetera, settlement 1 of player 1: a hall, four houses and a barracks each) and
no units. The players are the sample game's first two; the last one standing
wins. The build packs the folder with
"zpak block" into <run>/games/clearing.BFZP (nothing of it is committed).

A start on it costs a fraction of one on the sample map, so the headless
game's fuzz targets run on it: they make their own units, and what they call
by name (the peoples' classes, settlement 0, both players) stands here too.
The files are in the text the game's own writers produce; the passability
grid follows the engine's rules for flat ground (water, the border strips
and the rows the view cannot reach at the top and bottom); the light grid is left
out (the game computes it from the heights).
"""
import os
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_game as sample  # noqa: E402
import make_sample_towns as towns  # noqa: E402

NAME = "clearing"
SIZE = 2048
TCELLS = SIZE // 64
GRASS, SHALLOW, MEDIUM, DEEP = 1, 11, 12, 13
# A pond south-east of the middle, where the targets' units stand: deep
# water (the ships' terrain) ringed by medium and shallow water, so that
# paths there go round it. Centre and radius in terrain cells.
POND = (21.0, 21.5, 4.0)
# The towns: the sample map's first two, with their halls here.
HALLS = {0: (560, 520), 1: (1488, 520)}
TAVERN = (0, 450)  # from the Gauls' hall


def grid_file(path, cell, bits, data):
    with open(path, "wb") as f:
        f.write(struct.pack("<5I", 0x47524944, cell, bits, SIZE, SIZE))
        f.write(bytes(data))


def tdiv(a, b):
    """Integer division truncating toward zero, as the engine's."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def screen_to_map_flat(sy):
    """The map row under screen row sy of a flat map (heights 0)."""
    b = ((sy * 362) >> 8) & ~31
    prev = None
    while True:
        d = (b * 181) >> 8
        if sy < d:
            break
        prev = d
        b += 32
    if prev is None:
        prev = ((b - 32) * 181) >> 8
    if d == prev:
        return b - 32
    return b + tdiv((sy - prev) << 5, d - prev) - 32


def terrain_grid():
    """The terrain type of each 64-unit cell: grass and the pond."""
    px, py, r = POND
    types = []
    for cy in range(TCELLS):
        for cx in range(TCELLS):
            d = ((cx - px) ** 2 + (cy - py) ** 2) ** 0.5 / r
            types.append(DEEP if d < 0.7 else MEDIUM if d < 0.85 else SHALLOW if d < 1.0 else GRASS)
    return types


def pass_grid(types):
    """One bit a 16-unit cell, rows of bytes, low bit first, by the engine's
    rules: medium water is closed, deep water open but at the edges of its
    cells that meet other terrain, a cell beside deep water closed; then the
    border."""
    cells = SIZE // 16

    def ttype(x, y):
        return types[(y // 64) * TCELLS + x // 64]

    def deep_edge_blocked(x, y):
        e, f = (x // 16) * 16 + 32, (y // 16) * 16 + 32
        cx, cy, ox, oy = e // 64, f // 64, e % 64, f % 64
        edge_x, edge_y = ox in (0, 48), oy in (0, 48)

        def matches(mx, my):
            return not (0 <= mx < TCELLS and 0 <= my < TCELLS) or types[my * TCELLS + mx] == DEEP
        sx, sy = (-1 if ox == 0 else 1), (-1 if oy == 0 else 1)
        return ((edge_x and not matches(cx + sx, cy)) or (edge_y and not matches(cx, cy + sy)) or
                (edge_x and edge_y and not matches(cx + sx, cy + sy)))

    blocked = [[0] * cells for _ in range(cells)]
    last = SIZE - 1
    for y in range(0, SIZE - 32, 16):
        for x in range(0, SIZE - 32, 16):
            t = ttype(x + 32, y + 32)
            b = t == MEDIUM
            if t == DEEP:
                b = deep_edge_blocked(x, y)
            elif not b:
                for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1), (-1, 1), (-1, -1), (1, -1), (1, 1)):
                    nx, ny = x + dx * 16, y + dy * 16
                    if 0 <= nx < last - 33 and 0 <= ny < last - 33 and ttype(nx + 32, ny + 32) == DEEP:
                        b = True
                        break
            blocked[y // 16][x // 16] = 1 if b else 0
    for y in range(cells):
        for x in (0, 1, cells - 1, cells - 2):
            blocked[y][x] = 1
    py = screen_to_map_flat(0)
    top = py + ((-16 - py) & 16) + 48
    qy = screen_to_map_flat((((SIZE - 1) * 181) >> 8) - 287)
    bottom = max(qy - (qy & 16) - 32, 0)
    for x in range(cells):
        for y in range(0, SIZE, 16):
            if y < top or y >= bottom:
                blocked[y // 16][x] = 1
    out = bytearray()
    for row in blocked:
        for i in range(0, cells, 8):
            out.append(sum(bit << k for k, bit in enumerate(row[i:i + 8])))
    return out


def town_element(town, hall):
    """A town of the sample map's table as a settlement element, with its
    numbers from the object number given."""
    hx, hy = hall
    p = town["player"]
    buildings = [(hx + ox, hy + oy, cls) for cls, (ox, oy) in [(town["hall"], (0, 0))] + town["buildings"]]
    if town["id"] == 0:
        buildings.append((hx + TAVERN[0], hy + TAVERN[1], "Tavern"))
    buildings.sort(key=towns.cell_order)
    attrs = [("id", town["id"]), ("player", p + 1), ("classoffirstbuilding", town["hall"])]
    attrs += list(town["numbers"].items()) + [("icon", towns.ICON), ("name", town["name"])]
    text = "\t\t<settlement" + "".join('\r\n\t\t\t%s="%s"' % a for a in attrs) + ">\r\n"
    for x, y, cls in buildings:
        text += towns.element(cls, towns.building_attrs(cls, p), x, y,
                              towns.FLAG_BASE | towns.FLAG_BUILDING | (1 << p), (0, 1))
    return text + "\t\t</settlement>\r\n"


def objects_xml():
    text = "\t<mapobject>\r\n"
    for town in towns.TOWNS:
        if town["id"] in HALLS:
            text += town_element(town, HALLS[town["id"]])
    text += "\t</mapobject>\r\n"
    number = 0
    while "{num}" in text:
        text = text.replace("{num}", str(number), 1)
        number += 1
    return text


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    folder = os.path.join(out, "Maps", NAME)
    os.makedirs(folder, exist_ok=True)
    # The sample game's first two players, starting at their halls; the
    # other slots are disabled.
    sample.PLAYERS = [dict(player, start=HALLS[slot]) for slot, player in enumerate(sample.PLAYERS[:2])]
    sample.MAP = dict(sample.MAP, name=NAME, displayname="Clearing",
                      descr="Two towns on open grass.", size=SIZE, start=(SIZE // 2, SIZE // 2))
    # The sample's war of the valley marches on its ford: here the last
    # player standing wins.
    rows = sample.game_xml().replace('"sample"', '"%s"' % NAME).replace("Sample Valley", "Clearing")
    rows = rows.replace('"valley_war"', '"1 Elimination"').replace("Four peoples meet at the ford.",
                                                                 "Two towns face each other.")
    sample.write(os.path.join(out, "game.xml"), rows)
    for slot in range(sample.SLOTS):
        sample.write(os.path.join(out, "player%d.xml" % slot), sample.player_xml(slot))
    sample.write(os.path.join(folder, "map.xml"), sample.map_xml())
    with open(os.path.join(folder, "map.obj.xml"), "wb") as f:
        f.write(objects_xml().encode("ascii"))
    terrain_cells = TCELLS * TCELLS
    types = terrain_grid()
    grid_file(os.path.join(folder, "terrain.terrain.grid"), 64, 8, types)
    grid_file(os.path.join(folder, "terrain.height.grid"), 32, 8, bytes((SIZE // 32) ** 2))
    grid_file(os.path.join(folder, "terrain.trans.grid"), 64, 4, bytes(terrain_cells // 2))
    grid_file(os.path.join(folder, "terrain.decor.grid"), 64, 16, bytes(terrain_cells * 2))
    grid_file(os.path.join(folder, "terrain.pass.grid"), 16, 1, pass_grid(types))


if __name__ == "__main__":
    main()
