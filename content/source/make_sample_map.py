#!/usr/bin/env python3
"""Makes the sample map folder (all original, made by code).

Run from the repository root; writes content/packs/maps/maps/sample/: map.xml,
the six terrain.*.grid files, map.obj.xml and the script classes of its
objects (maps/sample/classes.ini). The outputs are committed, so the build
does not need Python.

The map is 16384 x 16384 units (256 x 256 terrain cells): grass and dirt,
forest with tree decorations, hills with rocky and snowy tops, a lake of deep
water ringed by medium and shallow water (two basins of deep water dredged up
to its north and south shores, where ships come alongside), a river from the north edge into the
lake with a shallow ford (its downstream rows knee-deep medium water, where
units wade and leave ripples), a gravel road over the ford, a watchtower on its east
bank with units strolling behind it, sandy shores, meadows,
dry grass and ploughed fields (the type numbers of content/packs/terrain's
data/terrains.xml). The light and passability grids are computed by the same integer rules
as the engine (a test recomputes them and compares).
"""
import math
import os
import random
import struct

OUT = "content/packs/maps/maps/sample"
# Radius and entity description of each class of the map's objects.
CLASS_PICTURES = {
    "Peasant": (40, "Units/Gaul/Warrior/Warrior.ent.xml"),
    "Sheep": (40, "Units/Iberia/Slinger/Slinger.ent.xml"),
    "Well": (0, "Buildings/Gaul/Hut/Hut.ent.xml"),
    "Ruin": (0, "Buildings/Rome/Barracks/Barracks.ent.xml"),
    "Signpost": (0, "Buildings/Iberia/Tower/Tower.ent.xml"),
    "Watchtower": (0, "Buildings/Iberia/Watchtower/Watchtower.ent.xml"),
    # The ripples that units wading through water leave.
    "Watersteps": (0, "MapObjects/Ripples/Ripple.ent.xml"),
}
SIZE = 16384
TCELLS = SIZE // 64      # terrain cells per row
NODES = SIZE // 32       # height nodes per row
PCELLS = SIZE // 16      # pass cells per row
GRASS, DIRT, FOREST, ROCK = 1, 2, 3, 4
MEADOW, SAND, SNOW, DRYGRASS, GRAVEL, FIELD, WETSAND = 0, 5, 6, 7, 9, 10, 14
SHALLOW, MEDIUM, DEEP = 11, 12, 13
# Deep water is the terrain of ships ("passable_water"): open inside, closed
# at the edges of its cells that meet other terrain.
HARBOUR_BASINS = [(133, 160, 143, 169), (129, 199, 139, 209)]


def tdiv(a, b):
    """Integer division truncating toward zero, as the engine's."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def grid_file(path, cell, bits, width, height, data):
    with open(path, "wb") as f:
        f.write(struct.pack("<5I", 0x47524944, cell, bits, width, height))
        f.write(bytes(data))


def pack(values, bits):
    out = bytearray()
    per_byte = 8 // bits if bits < 8 else 0
    if bits == 16:
        for v in values:
            out += struct.pack("<H", v)
    elif bits == 8:
        out += bytes(values)
    else:
        for i in range(0, len(values), per_byte):
            byte = 0
            for k in range(per_byte):
                byte |= (values[i + k] & ((1 << bits) - 1)) << (k * bits)
            out.append(byte)
    return out


def map_description_xml(name, display, descr, size, start):
    """The map description as the game's writer lays it out (CRLF, tabs)."""
    lines = [
        "\t<map", f'\t\tname="{name}"', f'\t\tdisplayname="{display}"', f'\t\tdescr="{descr}">',
        "\t\t<size", f'\t\t\tx="{size}"', f'\t\t\ty="{size}"/>',
        "\t\t<user_art", '\t\t\texplored=""/>',
        "\t\t<expl", '\t\t\tNoFog="0"', '\t\t\tNoExplore="0"/>',
        "\t\t<start_pt", f'\t\t\tx="{start[0]}"', f'\t\t\ty="{start[1]}"/>',
        "\t</map>",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def main():
    rnd = random.Random(20261212)
    os.makedirs(OUT, exist_ok=True)

    # Terrain types.
    river_x = lambda y: int(TCELLS * 0.42 + 14 * math.sin(y / 17.0) + 6 * math.sin(y / 7.3))
    lake = (TCELLS * 0.55, TCELLS * 0.72, 34.0, 24.0)  # centre x, y, radii
    terrain = [GRASS] * (TCELLS * TCELLS)
    ford_rows = range(int(TCELLS * 0.30), int(TCELLS * 0.30) + 5)
    wade_rows = ford_rows[3:]
    for cy in range(TCELLS):
        for cx in range(TCELLS):
            t = GRASS
            if (cx * 7 + cy * 3) % 23 < 4 and math.sin(cx / 9.0) * math.cos(cy / 11.0) > 0.35:
                t = DIRT
            fx, fy = cx - TCELLS * 0.2, cy - TCELLS * 0.75
            if fx * fx + fy * fy < 30 * 30:
                t = FOREST
            lx, ly = (cx - lake[0]) / lake[2], (cy - lake[1]) / lake[3]
            d = math.sqrt(lx * lx + ly * ly)
            if d < 0.7:
                t = DEEP
            elif d < 0.85:
                t = MEDIUM
            elif d < 1.0:
                t = SHALLOW
            if cy < lake[1]:
                rd = abs(cx - river_x(cy))
                if cy in ford_rows:
                    if rd <= 1 and cy >= wade_rows[0]:
                        t = MEDIUM
                    elif rd <= 3:
                        t = SHALLOW
                elif rd <= 1:
                    t = DEEP
                elif rd <= 2:
                    t = MEDIUM
                elif rd <= 3:
                    t = SHALLOW
            terrain[cy * TCELLS + cx] = t
    # Two basins dredged from the lake's deep water up to its shores, where
    # ships come alongside the land: Onoba's harbour on the north shore and
    # the landing on the south shore (terrain cells, ends included). Only the
    # lake's own cells deepen: the shores stay where they were.
    for (x0, y0, x1, y1) in HARBOUR_BASINS:
        for cy in range(y0, y1 + 1):
            for cx in range(x0, x1 + 1):
                if terrain[cy * TCELLS + cx] in (SHALLOW, MEDIUM):
                    terrain[cy * TCELLS + cx] = DEEP

    def ttype(x, y):
        return terrain[(y // 64) * TCELLS + x // 64]

    # Heights: hills of smooth bumps, water at 0, slopes limited to 20.
    heights = [0] * (NODES * NODES)
    hills = [(rnd.randrange(40, NODES - 40), rnd.randrange(40, NODES // 2), rnd.randrange(12, 30), rnd.randrange(40, 110))
             for _ in range(9)]
    for ny in range(NODES):
        for nx in range(NODES):
            h = 8.0
            for (hx, hy, r, top) in hills:
                dx, dy = nx - hx, ny - hy
                h += top * math.exp(-(dx * dx + dy * dy) / (2.0 * r * r))
            x, y = nx * 32, ny * 32
            if ttype(min(x, SIZE - 1), min(y, SIZE - 1)) in (SHALLOW, MEDIUM, DEEP):
                h = 0
            heights[ny * NODES + nx] = max(0, min(255, int(h)))
    changed = True
    while changed:
        changed = False
        for ny in range(NODES):
            for nx in range(NODES):
                a = heights[ny * NODES + nx]
                for mx, my in ((nx + 1, ny), (nx, ny + 1)):
                    if mx >= NODES or my >= NODES:
                        continue
                    b = heights[my * NODES + mx]
                    if b - a > 20:
                        heights[my * NODES + mx] = a + 20
                        changed = True
                    elif a - b > 20:
                        heights[ny * NODES + nx] = a = b + 20
                        changed = True
    # Hilltops turn to rock.
    for cy in range(TCELLS):
        for cx in range(TCELLS):
            if terrain[cy * TCELLS + cx] in (GRASS, DIRT) and heights[(cy * 2) * NODES + cx * 2] > 70:
                terrain[cy * TCELLS + cx] = ROCK

    def h(nx, ny):
        return heights[ny * NODES + nx]

    light = [16] * (NODES * NODES)
    for ny in range(NODES):
        for nx in range(NODES):
            if nx + 1 < NODES and ny + 1 < NODES:
                v = 16 + h(nx, ny) - (h(nx + 1, ny) + h(nx, ny + 1)) // 2
                light[ny * NODES + nx] = max(0, min(21, v))

    # Decorations: trees (type 1) in the forest, rocks (type 2) on the hilltops.
    decor = [0] * (TCELLS * TCELLS)
    for cy in range(TCELLS):
        for cx in range(TCELLS):
            t = terrain[cy * TCELLS + cx]
            if t == FOREST and rnd.random() < 0.6:
                decor[cy * TCELLS + cx] = (rnd.randrange(256) << 8) | 1
            elif t == ROCK and rnd.random() < 0.15:
                decor[cy * TCELLS + cx] = (rnd.randrange(256) << 8) | 2

    # Land cover, chosen after the decorations so that they and the objects
    # stay where they were: shores, snow, meadows, dry grass, fields, a road.
    # No random numbers here.
    def smooth_noise(cx, cy, seed):
        return (math.sin(cx / 13.0 + seed) * math.cos(cy / 17.0 - seed * 0.7) +
                0.5 * math.sin((cx + cy) / 7.0 + seed * 1.3))

    water = [t in (SHALLOW, MEDIUM, DEEP) for t in terrain]

    def near_water(cx, cy, r):
        for dy in range(-r, r + 1):
            for dx in range(-r, r + 1):
                x2, y2 = cx + dx, cy + dy
                if 0 <= x2 < TCELLS and 0 <= y2 < TCELLS and water[y2 * TCELLS + x2]:
                    return True
        return False

    road_row = int(TCELLS * 0.30) + 2
    road_y = lambda cx: road_row + int(round(3 * math.sin(cx / 19.0)))
    fields = [(40, 60, 52, 70), (56, 64, 66, 76), (150, 40, 164, 50), (170, 150, 184, 160)]
    for cy in range(TCELLS):
        for cx in range(TCELLS):
            i = cy * TCELLS + cx
            t = terrain[i]
            if water[i] or t == FOREST:
                continue
            if t == ROCK and heights[(cy * 2) * NODES + cx * 2] > 96:
                terrain[i] = SNOW
                continue
            if near_water(cx, cy, 1):
                terrain[i] = WETSAND
            elif near_water(cx, cy, 3):
                terrain[i] = SAND
            elif abs(cy - road_y(cx)) <= 1 and t != ROCK:
                terrain[i] = GRAVEL
            elif t == GRASS:
                if any(x0 <= cx < x1 and y0 <= cy < y1 for (x0, y0, x1, y1) in fields):
                    terrain[i] = FIELD
                elif smooth_noise(cx, cy, 1.0) > 0.9:
                    terrain[i] = MEADOW
                elif smooth_noise(cx, cy, 4.0) > 1.0:
                    terrain[i] = DRYGRASS

    # Transition marks: which of the four neighbours has another type (after
    # the land cover above).
    trans = [0] * (TCELLS * TCELLS)
    for cy in range(TCELLS):
        for cx in range(TCELLS):
            t = terrain[cy * TCELLS + cx]
            m = 0
            for bit, (dx, dy) in enumerate(((-1, 0), (1, 0), (0, -1), (0, 1))):
                x2, y2 = cx + dx, cy + dy
                if 0 <= x2 < TCELLS and 0 <= y2 < TCELLS and terrain[y2 * TCELLS + x2] != t:
                    m |= 1 << bit
            trans[cy * TCELLS + cx] = m

    # Bushes (type 3, animated) scattered over the grass, from a generator of
    # their own so that everything above stays as it was.
    bushes = random.Random(20261213)
    for cy in range(TCELLS):
        for cx in range(TCELLS):
            if terrain[cy * TCELLS + cx] == GRASS and decor[cy * TCELLS + cx] == 0 and bushes.random() < 0.02:
                decor[cy * TCELLS + cx] = (bushes.randrange(256) << 8) | 3

    # Passability by the engine's rules: terrain (deep water, the ships'
    # terrain, open but for the edges of its cells that meet other terrain),
    # deep-water neighbours, border.
    def height_at(x, y):
        if x < 0 or y < 0 or x >= SIZE or y >= SIZE:
            return 0
        nx, ny = x // 32, y // 32
        nx1, ny1 = min(nx + 1, NODES - 1), min(ny + 1, NODES - 1)
        fx, fy = x % 32, y % 32
        h00, h10, h01, h11 = h(nx, ny), h(nx1, ny), h(nx, ny1), h(nx1, ny1)
        top = h00 + tdiv((h10 - h00) * fx, 32)
        bottom = h01 + tdiv((h11 - h01) * fx, 32)
        return top + tdiv((bottom - top) * fy, 32)

    def screen_to_map(sx, sy):
        b = ((sy * 362) >> 8) & ~31
        prev = -10000
        guard = 0
        while True:
            d = ((b * 181) >> 8) - height_at(sx, b)
            if sy < d or guard > 4096:
                break
            prev = d
            b += 32
            guard += 1
        if prev == -10000:
            prev = (((b - 32) * 181) >> 8) - height_at(sx, b - 32)
        if d == prev:
            return b - 32
        return b + tdiv((sy - prev) << 5, d - prev) - 32

    def edge_blocked(x, y):
        """A cell of deep water at the edge of its terrain cell is closed
        where the neighbouring terrain cell is not deep water (off the map
        counts as deep)."""
        e, f = (x // 16) * 16 + 32, (y // 16) * 16 + 32
        cx, cy, ox, oy = e // 64, f // 64, e % 64, f % 64
        edge_x, edge_y = ox in (0, 48), oy in (0, 48)

        def matches(mx, my):
            return not (0 <= mx < TCELLS and 0 <= my < TCELLS) or terrain[my * TCELLS + mx] == DEEP
        sx, sy = (-1 if ox == 0 else 1), (-1 if oy == 0 else 1)
        return ((edge_x and not matches(cx + sx, cy)) or (edge_y and not matches(cx, cy + sy)) or
                (edge_x and edge_y and not matches(cx + sx, cy + sy)))

    blocked = bytearray(PCELLS * PCELLS)
    right = bottom = SIZE - 1
    for y in range(0, SIZE, 16):
        if y + 32 >= SIZE:
            break
        for x in range(0, SIZE, 16):
            if x + 32 >= SIZE:
                break
            t = ttype(x + 32, y + 32)
            b = t == MEDIUM
            if t == DEEP:
                b = edge_blocked(x, y)
            elif not b:
                for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1), (-1, 1), (-1, -1), (1, -1), (1, 1)):
                    nx, ny = x + dx * 16, y + dy * 16
                    if nx < 0 or ny < 0 or nx >= right - 33 or ny >= bottom - 33:
                        continue
                    if ttype(nx + 32, ny + 32) == DEEP:
                        b = True
                        break
            blocked[(y // 16) * PCELLS + x // 16] = 1 if b else 0
    for y in range(0, SIZE, 16):
        for x in (0, 16, SIZE - 16, SIZE - 32):
            blocked[(y // 16) * PCELLS + x // 16] = 1
    top_s = 0
    bottom_s = ((bottom * 181) >> 8) - 287
    for x in range(0, SIZE, 16):
        py = screen_to_map(x, top_s)
        c = py + ((-16 - py) & 16)
        y = 0
        while y < c + 48 and y < SIZE:
            blocked[(y // 16) * PCELLS + x // 16] = 1
            y += 16
        qy = screen_to_map(x, bottom_s)
        d = qy - (qy & 16)
        y = max(d - 32, 0)
        while y < SIZE:
            blocked[(y // 16) * PCELLS + x // 16] = 1
            y += 16

    grid_file(f"{OUT}/terrain.terrain.grid", 64, 8, SIZE, SIZE, pack(terrain, 8))
    grid_file(f"{OUT}/terrain.height.grid", 32, 8, SIZE, SIZE, pack(heights, 8))
    grid_file(f"{OUT}/terrain.light.grid", 32, 8, SIZE, SIZE, pack(light, 8))
    grid_file(f"{OUT}/terrain.trans.grid", 64, 4, SIZE, SIZE, pack(trans, 4))
    grid_file(f"{OUT}/terrain.decor.grid", 64, 16, SIZE, SIZE, pack(decor, 16))
    grid_file(f"{OUT}/terrain.pass.grid", 16, 1, SIZE, SIZE, pack(list(blocked), 1))
    # The scene at the ford: units wading through it, a watchtower on the east
    # bank with units behind it; the map starts the view between them.
    ford_x = river_x(wade_rows[0]) * 64 + 32
    ford_y = wade_rows[0] * 64 + 64
    tower = (ford_x + 416, ford_y + 160)
    start = ((ford_x + tower[0]) // 2, (ford_y + tower[1]) // 2)
    with open(f"{OUT}/map.xml", "wb") as f:
        f.write(map_description_xml("sample", "Sample", "A river valley with a ford, hills and a forest.",
                                    SIZE, start))

    # Script classes of the objects: name, sight, desync_hash.
    classes = [("Peasant", 400, 1), ("Sheep", 200, 1), ("Well", 0, 0), ("Ruin", 0, 0), ("Signpost", 0, 0),
               ("Watersteps", 0, 0), ("Watchtower", 0, 0)]
    with open(f"{OUT}/classes.ini", "wb") as f:
        for name, sight, hashed in classes:
            f.write(f"[{name}]\r\nsight={sight}\r\ndesync_hash={hashed}\r\n".encode())
            radius, entity = CLASS_PICTURES[name]
            f.write(f"radius={radius}\r\nentity={entity}\r\n".encode())

    # Objects on land, in the order the engine writes them (cell rows, cells, list).
    def land(x, y):
        return ttype(x, y) not in (SHALLOW, MEDIUM, DEEP) and 2048 <= x < SIZE - 2048 and 2048 <= y < SIZE - 2048

    objects = []
    plan = [("Peasant", 0x80400001, 6), ("Peasant", 0x80400002, 4), ("Sheep", 0x80400000, 8),
            ("Well", 0x80000000, 2), ("Ruin", 0x80000000, 3), ("Signpost", 0x80000000, 2)]
    for name, flags, count in plan:
        n = 0
        while n < count:
            x, y = rnd.randrange(SIZE), rnd.randrange(SIZE)
            if not land(x, y):
                continue
            objects.append((name, x, y, flags, rnd.choice((-1, 0, 1)), rnd.choice((-1, 1))))
            n += 1
    # Sheep see little: the fog still covers most of the start view.
    objects += [("Sheep", ford_x - 16, ford_y - 24, 0x80400000, 1, 0),
                ("Sheep", ford_x + 24, ford_y + 8, 0x80400000, -1, 0),
                ("Sheep", ford_x - 8, ford_y + 24, 0x80400000, 1, 1),
                ("Watchtower", tower[0], tower[1], 0x80000000, 0, 1),
                ("Sheep", tower[0] + 4, tower[1] - 64, 0x80400000, 1, 0),
                ("Sheep", tower[0] - 10, tower[1] - 48, 0x80400000, -1, 0),
                ("Sheep", tower[0] + 12, tower[1] - 96, 0x80400000, 1, -1)]
    objects.sort(key=lambda o: ((o[2] >> 8), (o[1] >> 8)))
    out = bytearray(b"\t<mapobject>\r\n")
    for num, (name, x, y, flags, dx, dy) in enumerate(objects):
        out += (f'\t<scriptobj\r\n\t\tclass="{name}"\r\n\t\tnum="{num}"\r\n\tx="{x}"\r\n\ty="{y}"\r\n'
                f'\tflags="0x{flags:08X}"\r\n\tdir.x="{dx}"\r\n\tdir.y="{dy}"/>\r\n').encode()
    out += b"\t</mapobject>\r\n"
    with open(f"{OUT}/map.obj.xml", "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
