#!/usr/bin/env python3
"""Makes the terrain of the sample content (all original, made by code).

Run from the repository root; writes content/packs/terrain/ (the pack
terrain.pak):
  data/terrains.xml                  the terrain type list, one "layer" per type
                                     number (the n-th layer is type n)
  terrain/textures/<name>.bmp        16-bit (5-5-5) textures, 128 px wide and
                                     seamless both ways; water has 4 frames of
                                     128 rows stacked vertically
  terrain/transitions/<s><mmmm>.bmp  8-bit transition masks, 64 x 48, for the
                                     sets s = a, b, c, d and the corner masks
                                     mmmm = 0001..1110 (bits: top-left,
                                     top-right, bottom-right, bottom-left)
The outputs are committed, so the build does not need Python.

Types 16, 17 and 18 (scree, trodden path, thicket) reuse the textures of
gravel, earth and forest under names of their own. Types 11, 12 and 13 are shallow, medium and deep water (the renderer and the
world treat them specially). A mask's set bits mark the corners where the
texture drawn through it is clear; its rows are projected rows (a 64-unit tile
is 45.25 rows high), the two rows past 45 repeat the tile's bottom edge.
Sets a and b (transition 0) give soft, wide blends; sets c and d (transition 2)
give narrower, ragged edges. Noise fades out towards the tile's edges, so
neighbouring tiles meet without seams whichever sets they use.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_sample_images import bmp8  # noqa: E402

OUT = "content/packs/terrain"
TEX = 128          # texture width and frame height
MASK_W, MASK_H = 64, 48
TILE_ROWS = 64 * 181 / 256

# Type number, key, display name, passable, passable_water, dark, transition,
# transition_terrain, animate_transition, class, frames.
# Each type's category ("type"), which the editor's terrain tools list them
# by: 1 grass, 2 ground, 3 sand, 4 water (12 water and 13 deep water being the
# painter's own), 5 rocks, 6 roads, 7 never listed (transition textures).
TYPES = [
    (0, "meadow", "Meadow", 1, 0, 0, 0, -1, 0, 1, 1),
    (1, "grass", "Grass", 1, 0, 0, 0, -1, 0, 1, 1),
    (2, "earth", "Earth", 1, 0, 0, 0, -1, 0, 2, 1),
    (3, "forest", "Forest floor", 1, 0, 1, 0, -1, 0, 2, 1),
    (4, "rock", "Rock", 1, 0, 0, 2, -1, 0, 5, 1),
    (5, "sand", "Sand", 1, 0, 0, 2, -1, 0, 3, 1),
    (6, "snow", "Snow", 1, 0, 0, 2, -1, 0, 5, 1),
    (7, "drygrass", "Dry grass", 1, 0, 0, 0, -1, 0, 1, 1),
    (8, "mud", "Mud", 1, 0, 1, 0, -1, 0, 2, 1),
    (9, "gravel", "Gravel", 1, 0, 0, 2, -1, 0, 6, 1),
    (10, "field", "Ploughed field", 1, 0, 0, 2, -1, 0, 2, 1),
    (11, "shallow", "Shallow water", 1, 1, 0, 2, 15, 1, 4, 4),
    (12, "water", "Water", 0, 1, 0, 0, -1, 0, 4, 4),
    (13, "deep", "Deep water", 0, 1, 1, 0, -1, 0, 4, 4),
    (14, "wetsand", "Wet sand", 1, 0, 0, 2, -1, 0, 3, 1),
    (15, "foam", "Foam", 1, 1, 0, 2, -1, 0, 7, 1),
    # The random map generator's transitions, drawn with the textures above.
    (16, "gravel", "Scree", 1, 0, 0, 2, -1, 0, 5, 1),
    (17, "earth", "Trodden path", 1, 0, 0, 0, -1, 0, 6, 1),
    (18, "forest", "Thicket", 1, 0, 1, 0, -1, 0, 2, 1),
]


# ---- Noise: integer hashes, periodic value noise, fractal sums ----

def hash3(x, y, seed):
    n = (x * 374761393 + y * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65535.0


def smooth(t):
    return t * t * (3 - 2 * t)


def value_noise(x, y, period, size, seed):
    """Value noise with lattice spacing `period`, repeating every `size`."""
    cells = size // period
    gx, gy = x / period, y / period
    x0, y0 = int(math.floor(gx)), int(math.floor(gy))
    fx, fy = smooth(gx - x0), smooth(gy - y0)

    def corner(i, j):
        return hash3(i % cells, j % cells, seed)

    top = corner(x0, y0) * (1 - fx) + corner(x0 + 1, y0) * fx
    bottom = corner(x0, y0 + 1) * (1 - fx) + corner(x0 + 1, y0 + 1) * fx
    return top * (1 - fy) + bottom * fy


def fbm(x, y, size, seed, periods=(32, 16, 8, 4)):
    total, weight, amp = 0.0, 0.0, 1.0
    for k, p in enumerate(periods):
        total += value_noise(x, y, p, size, seed + 17 * k) * amp
        weight += amp
        amp *= 0.55
    return total / weight


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def shade(c, f):
    return tuple(c[i] * f for i in range(3))


# ---- Texture painters: (x, y, frame) -> (r, g, b) floats 0..255 ----

def grass_like(low, high, blade, seed):
    def paint(x, y, frame):
        n = fbm(x, y, TEX, seed)
        c = mix(low, high, (n - 0.3) * 2.2)
        # Short vertical blades: a fine hash stretched along y.
        b = value_noise(x * 4, y, 4, TEX * 4, seed + 5)
        if b > 0.72:
            c = mix(c, blade, (b - 0.72) * 2.5)
        g = hash3(x, y, seed + 9) - 0.5
        return shade(c, 1.0 + g * 0.12)
    return paint


def earth(x, y, frame):
    n = fbm(x, y, TEX, 31)
    c = mix((92, 66, 42), (138, 104, 68), (n - 0.3) * 2)
    pebble = value_noise(x, y, 4, TEX, 37)
    if pebble > 0.78:
        c = mix(c, (168, 150, 124), (pebble - 0.78) * 4)
    return shade(c, 1.0 + (hash3(x, y, 33) - 0.5) * 0.16)


def forest(x, y, frame):
    n = fbm(x, y, TEX, 41)
    c = mix((46, 52, 26), (82, 74, 38), (n - 0.3) * 2)
    leaf = value_noise(x, y, 4, TEX, 43)
    if leaf > 0.7:
        c = mix(c, (120, 84, 36), (leaf - 0.7) * 2.5)
    moss = value_noise(x, y, 16, TEX, 47)
    if moss > 0.6:
        c = mix(c, (60, 92, 34), (moss - 0.6) * 2)
    return shade(c, 1.0 + (hash3(x, y, 45) - 0.5) * 0.2)


def rock(x, y, frame):
    n = fbm(x, y, TEX, 51)
    c = mix((96, 94, 90), (150, 146, 138), (n - 0.25) * 2)
    # Cracks: thin valleys of a ridged noise.
    r = abs(value_noise(x, y, 16, TEX, 53) - 0.5) * 2
    if r < 0.08:
        c = shade(c, 0.78 + r * 2.5)
    strata = 0.5 + 0.5 * math.sin((y + 6 * value_noise(x, y, 32, TEX, 55)) * 2 * math.pi / 32)
    c = shade(c, 0.94 + 0.1 * strata)
    return shade(c, 1.0 + (hash3(x, y, 57) - 0.5) * 0.14)


def sand(x, y, frame):
    n = fbm(x, y, TEX, 61)
    ripple = 0.5 + 0.5 * math.sin((x * 2 + y * 3 + 10 * value_noise(x, y, 32, TEX, 63)) * 2 * math.pi / 32)
    c = mix((204, 180, 128), (228, 210, 160), (n - 0.3) * 2)
    c = shade(c, 0.95 + 0.08 * ripple)
    return shade(c, 1.0 + (hash3(x, y, 65) - 0.5) * 0.1)


def wet_sand(x, y, frame):
    r, g, b = sand(x, y, frame)
    n = fbm(x, y, TEX, 67)
    return mix((r * 0.8, g * 0.78, b * 0.74), (150, 140, 112), (n - 0.4) * 1.5)


def snow(x, y, frame):
    n = fbm(x, y, TEX, 71)
    # Kept below white so that sunlit slopes still brighten it.
    c = mix((170, 178, 196), (206, 210, 218), (n - 0.25) * 2)
    sparkle = hash3(x, y, 73)
    if sparkle > 0.985:
        c = (230, 232, 236)
    return c


def mud(x, y, frame):
    n = fbm(x, y, TEX, 81)
    c = mix((58, 42, 28), (96, 72, 48), (n - 0.3) * 2)
    wet = value_noise(x, y, 16, TEX, 83)
    if wet > 0.62:
        c = mix(c, (70, 66, 60), (wet - 0.62) * 3)
    return shade(c, 1.0 + (hash3(x, y, 85) - 0.5) * 0.1)


def gravel(x, y, frame):
    n = fbm(x, y, TEX, 91, periods=(16, 8, 4, 2))
    grain = hash3(x // 2, y // 2, 93)
    c = mix((118, 110, 98), (176, 168, 152), n * 0.6 + grain * 0.5 - 0.1)
    return c


def field(x, y, frame):
    n = fbm(x, y, TEX, 101)
    # Furrows across the field, slightly wavy.
    f = 0.5 + 0.5 * math.sin((y + 3 * value_noise(x, y, 32, TEX, 103)) * 2 * math.pi / 8)
    c = mix((106, 78, 50), (150, 116, 76), (n - 0.3) * 2)
    c = shade(c, 0.82 + 0.26 * f)
    if value_noise(x, y, 4, TEX, 105) > 0.8 and f > 0.6:
        c = mix(c, (96, 124, 52), 0.6)
    return c


def water(deep, light, seed):
    """Animated water: ripples whose phase runs once round in the 4 frames."""
    def paint(x, y, frame):
        n = fbm(x, y, TEX, seed)
        phase = frame * math.pi / 2
        w1 = math.sin((x * 2 + y) * 2 * math.pi / 64 + 6 * value_noise(x, y, 32, TEX, seed + 1) + phase)
        w2 = math.sin((x - y * 2) * 2 * math.pi / 64 + 6 * value_noise(x, y, 32, TEX, seed + 2) - phase)
        wave = (w1 + w2) * 0.25 + 0.5
        c = mix(deep, light, n * 0.7 + wave * 0.4 - 0.2)
        if wave > 0.88:
            c = mix(c, (220, 236, 240), (wave - 0.88) * 3)
        return c
    return paint


def foam(x, y, frame):
    n = fbm(x, y, TEX, 121, periods=(16, 8, 4))
    return mix((190, 214, 220), (250, 252, 250), n * 1.4 - 0.2)


PAINTERS = {
    "meadow": grass_like((62, 112, 38), (104, 150, 56), (150, 176, 80), 1),
    "grass": grass_like((72, 104, 40), (116, 140, 62), (140, 160, 84), 11),
    "earth": earth,
    "forest": forest,
    "rock": rock,
    "sand": sand,
    "snow": snow,
    "drygrass": grass_like((138, 128, 66), (178, 164, 92), (204, 188, 120), 21),
    "mud": mud,
    "gravel": gravel,
    "field": field,
    "shallow": water((52, 110, 124), (96, 158, 160), 131),
    "water": water((30, 76, 108), (62, 118, 142), 141),
    "deep": water((14, 40, 78), (34, 72, 110), 151),
    "wetsand": wet_sand,
    "foam": foam,
}

# ---- Files ----

BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def to555(x, y, c):
    """A colour as a 5-5-5 word with a 4 x 4 ordered dither."""
    d = (BAYER[y & 3][x & 3] + 0.5) / 16.0
    out = 0
    for i, v in enumerate(c):
        q = int(max(0.0, min(255.0, v)) / 8.0 + d)
        out |= min(q, 31) << (10 - 5 * i)
    return out


def bmp16(path, width, height, pixel):
    row = (width * 2 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up rows
        line = bytearray()
        for x in range(width):
            line += struct.pack("<H", pixel(x, y))
        line += bytes(row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 16, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def make_texture(key, frames):
    paint = PAINTERS[key]
    pixels = {}
    for frame in range(frames):
        for y in range(TEX):
            for x in range(TEX):
                pixels[(x, frame * TEX + y)] = to555(x, y, paint(x, y, frame))
    bmp16(f"{OUT}/terrain/textures/{key}.bmp", TEX, TEX * frames, lambda x, y: pixels[(x, y)])


# Mask styles per set: half width of the blend band, noise amplitude, seed.
MASK_STYLES = {"a": (0.26, 0.22, 201), "b": (0.26, 0.22, 211), "c": (0.1, 0.34, 221), "d": (0.1, 0.34, 231)}


def mask_value(style, mask, x, row):
    band, amp, seed = style
    u = (x + 0.5) / MASK_W
    v = min((row + 0.5) / TILE_ROWS, 1.0)
    # Opacity 1 at the corners whose bit is clear.
    tl, tr, br, bl = [0.0 if mask & bit else 1.0 for bit in (8, 4, 2, 1)]
    f = (tl * (1 - u) + tr * u) * (1 - v) + (bl * (1 - u) + br * u) * v
    # Noise in unprojected tile units, fading to nothing at the tile's edges.
    ty = v * 64
    n = fbm(x, ty, 64, seed + mask, periods=(16, 8, 4)) - 0.5
    window = math.sin(math.pi * u) * math.sin(math.pi * v)
    f += n * amp * 2 * window
    t = (f - (0.5 - band)) / (2 * band)
    t = max(0.0, min(1.0, t))
    return int(round(smooth(t) * 255))


GREYS = [(v, v, v) for v in range(256)]


def make_masks():
    for s, style in MASK_STYLES.items():
        for m in range(1, 15):
            name = f"{OUT}/terrain/transitions/{s}{m:04b}.bmp"
            bmp8(name, MASK_W, MASK_H, GREYS, lambda x, y: mask_value(style, m, x, y))


def make_list():
    lines = ['<?xml version="1.0"?>', "<terrains>"]
    for (n, key, display, passable, water, dark, trans, tterrain, animate, cls, frames) in TYPES:
        lines.append(f'\t<layer z="{n}" image="terrain/textures/{key}.bmp" display="{display}" minimap="{key}" '
                     f'passable="{passable}" passable_water="{water}" dark="{dark}" frames="{frames}" '
                     f'transition="{trans}" transition_terrain="{tterrain}" animate_transition="{animate}" '
                     f'type="{cls}"/>')
    lines.append("</terrains>")
    with open(f"{OUT}/data/terrains.xml", "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode())


def main():
    for folder in ("data", "terrain/textures", "terrain/transitions"):
        os.makedirs(f"{OUT}/{folder}", exist_ok=True)
    make_list()
    make_masks()
    for (n, key, *_rest) in TYPES:
        make_texture(key, TYPES[n][10])


if __name__ == "__main__":
    main()
