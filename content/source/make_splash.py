#!/usr/bin/env python3
"""Draws the splash pictures of start-up and shutdown (all our own, by code).

Run from the repository root; writes two 8-bit BMP files of 640 x 480 into
content/packs/data/data/splash/ and the sequence file CurrentLang/splash.ini
into each language folder of content/local/. The outputs are committed, so
the build does not need Python.

  start.bmp  a castle on a hill at dawn, the sun rising behind the mountains
             (the start sequence plays the intro movie data/splash/intro.ogv
             first, which the build makes: make_movie_frames.py)
  end.bmp    the same castle at night under the moon and the stars

Both pictures share the same layout of palette ranges (sky, glow, mountains,
hills, stone, lit windows, frame), each with colours of its own, and are
shaded with an ordered dither between neighbouring entries.
"""
import math
import os
import struct

PICTURES = "content/packs/data/data/splash"
LANGUAGES = "content/local"
WIDTH, HEIGHT = 640, 480
HORIZON = 330

# Palette ranges: first index and length.
SKY = (1, 64)
GLOW = (65, 32)
MOUNTAIN = (97, 32)
HILL = (129, 32)
STONE = (161, 32)
WINDOW = (193, 16)
FRAME = (209, 16)
STAR = (225, 16)

BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]

# Seconds each picture stays unless a key or a click skips it.
START_SECONDS = 3
END_SECONDS = 2

SEQUENCE = """; What start-up shows before the game (the intro movie, then a picture) and
; shutdown after it, while "NoSplash" in Config.ini is 0. A click, Enter or
; Space goes on to the next picture; Escape ends.
[start]
first=0
last=1
basepath=data/splash/
0=movie,intro.ogv
1=image,{start},start.bmp

[end]
first=0
last=0
basepath=data/splash/
0=image,{end},end.bmp
"""


def bmp8(path, palette, pixels):
    row = (WIDTH + 3) & ~3
    data = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom-up rows
        data += pixels[y * WIDTH:(y + 1) * WIDTH] + bytes(row - WIDTH)
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    offset = 54 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(data), 2835, 2835, len(palette), 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + data)


def hash2(x, y, seed=0):
    n = (x * 374761393 + y * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return (n ^ (n >> 16)) & 0xFFFF


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def ramp(stops, count):
    """count colours through the (position, colour) stops, positions 0..1."""
    out = []
    for i in range(count):
        t = i / (count - 1)
        for k in range(len(stops) - 1):
            (t0, c0), (t1, c1) = stops[k], stops[k + 1]
            if t0 <= t <= t1:
                out.append(mix(c0, c1, (t - t0) / (t1 - t0) if t1 > t0 else 0))
                break
    return out


def shade(rng, t, x, y):
    """The entry of a range for a shade 0..1, dithered between neighbours."""
    first, count = rng
    t = min(max(t, 0.0), 1.0) * (count - 1)
    base = int(t)
    if base < count - 1 and (t - base) * 16 > BAYER[y & 3][x & 3]:
        base += 1
    return first + base


def far_ridge(x):
    return 248 + 28 * math.sin(x / 57.0) + 17 * math.sin(x / 23.0 + 1.0) + 6 * math.sin(x / 8.5 + 2.0)


def near_ridge(x):
    return 338 + 22 * math.sin(x / 90.0 + 2.0) + 9 * math.sin(x / 31.0) - 34 * math.exp(-((x - 205) / 95.0) ** 2)


def castle(x, y):
    """None outside the castle; else ("stone", light) or ("window", light)."""
    ground = int(near_ridge(205)) + 6
    # Walls between the towers, with crenellations.
    parts = [(140, 270, ground - 62)]
    towers = [(124, 156, ground - 104, 22), (184, 226, ground - 150, 30), (254, 286, ground - 112, 22)]
    for left, right, top, _roof in towers:
        parts.append((left, right, top))
    for left, right, top in parts:
        if left <= x < right and top <= y < ground:
            if y < top + 8 and ((x - left) // 6) % 2 == 1:
                return None  # a gap of the battlement
            window = ((x - left) % 14 in range(5, 9)) and ((y - top) % 26 in range(14, 22)) and y < ground - 12
            light = 0.35 + 0.55 * (x - left) / max(right - left - 1, 1)
            return ("window", 0.3 + 0.3 * ((x + y) % 3 == 0)) if window else ("stone", light)
    # Pointed roofs over the towers.
    for left, right, top, roof in towers:
        middle = (left + right) / 2.0
        half = (right - left) / 2.0 + 3
        if top - roof <= y < top and abs(x - middle) <= half * (y - (top - roof)) / roof:
            return ("stone", 0.1 + 0.3 * (x > middle))
    # A banner on the keep.
    keep_left, keep_right, keep_top, keep_roof = towers[1]
    pole = (keep_left + keep_right) // 2
    if x == pole and keep_top - keep_roof - 22 <= y < keep_top - keep_roof:
        return ("stone", 0.0)
    if pole < x <= pole + 16 and keep_top - keep_roof - 22 <= y < keep_top - keep_roof - 12:
        return ("window", 1.0)
    return None


def draw(night):
    sun = (470, 286) if not night else (500, 120)
    radius = 34 if not night else 20
    glow_reach = 150 if not night else 70
    pixels = bytearray(WIDTH * HEIGHT)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            index = shade(SKY, y / HORIZON, x, y)
            d = math.hypot(x - sun[0], y - sun[1])
            if y < HORIZON and d < glow_reach:
                glow = 1.0 if d < radius else (1 - (d - radius) / (glow_reach - radius)) ** 2 * 0.8
                if glow > BAYER[y & 3][x & 3] / 16.0 * 0.15:
                    index = shade(GLOW, glow, x, y)
            elif night and y < HORIZON - 40 and hash2(x, y, 7) < 90:
                index = shade(STAR, hash2(x, y, 11) / 65535.0, x, y)
            ridge = far_ridge(x)
            if y >= ridge and y < HORIZON + 20:
                # Lighter at the peaks, hazier towards the foot.
                index = shade(MOUNTAIN, 1 - (y - ridge) / 90.0 + (hash2(x // 3, y // 3, 3) % 100) / 900.0, x, y)
            hill = near_ridge(x)
            if y >= hill:
                grain = (hash2(x // 2, y // 2, 5) % 100) / 500.0
                index = shade(HILL, 0.85 - (y - hill) / 180.0 + grain, x, y)
            part = castle(x, y)
            if part:
                kind, light = part
                index = shade(WINDOW if kind == "window" else STONE, light, x, y)
            # A double frame along the border.
            edge = min(x, y, WIDTH - 1 - x, HEIGHT - 1 - y)
            if edge in (6, 7, 10):
                index = shade(FRAME, 0.9 if edge != 10 else 0.5, x, y)
            elif edge < 6:
                index = 0
            pixels[y * WIDTH + x] = index
    return pixels


def palette(night):
    colours = [(0, 0, 0)] * 256
    colours = list(colours)

    def put(rng, values):
        for i, c in enumerate(values):
            colours[rng[0] + i] = c

    if night:
        put(SKY, ramp([(0, (4, 6, 20)), (0.7, (14, 24, 60)), (1, (34, 44, 86))], SKY[1]))
        put(GLOW, ramp([(0, (24, 34, 72)), (0.6, (120, 130, 160)), (1, (236, 236, 220))], GLOW[1]))
        put(MOUNTAIN, ramp([(0, (14, 18, 38)), (1, (70, 80, 118))], MOUNTAIN[1]))
        put(HILL, ramp([(0, (4, 10, 8)), (1, (24, 46, 40))], HILL[1]))
        put(STONE, ramp([(0, (10, 10, 16)), (1, (60, 62, 80))], STONE[1]))
        put(WINDOW, ramp([(0, (200, 140, 40)), (0.65, (255, 214, 110)), (1, (210, 60, 50))], WINDOW[1]))
        put(FRAME, ramp([(0, (60, 70, 110)), (1, (170, 180, 220))], FRAME[1]))
        put(STAR, ramp([(0, (70, 80, 120)), (1, (255, 255, 240))], STAR[1]))
    else:
        put(SKY, ramp([(0, (34, 52, 120)), (0.55, (150, 120, 170)), (0.85, (236, 150, 110)),
                       (1, (250, 196, 120))], SKY[1]))
        put(GLOW, ramp([(0, (246, 170, 110)), (0.5, (255, 214, 130)), (1, (255, 250, 214))], GLOW[1]))
        put(MOUNTAIN, ramp([(0, (96, 82, 130)), (0.7, (150, 116, 150)), (1, (226, 190, 190))], MOUNTAIN[1]))
        put(HILL, ramp([(0, (22, 44, 24)), (0.6, (62, 104, 44)), (1, (128, 150, 60))], HILL[1]))
        put(STONE, ramp([(0, (44, 36, 50)), (0.6, (120, 100, 100)), (1, (220, 180, 150))], STONE[1]))
        put(WINDOW, ramp([(0, (30, 22, 30)), (0.65, (70, 50, 50)), (1, (220, 50, 40))], WINDOW[1]))
        put(FRAME, ramp([(0, (120, 84, 30)), (1, (240, 200, 110))], FRAME[1]))
        put(STAR, [(0, 0, 0)] * STAR[1])
    return colours


def main():
    os.makedirs(PICTURES, exist_ok=True)
    bmp8(os.path.join(PICTURES, "start.bmp"), palette(False), draw(False))
    bmp8(os.path.join(PICTURES, "end.bmp"), palette(True), draw(True))
    text = SEQUENCE.format(start=START_SECONDS, end=END_SECONDS).replace("\n", "\r\n")
    for language in sorted(os.listdir(LANGUAGES)):
        folder = os.path.join(LANGUAGES, language, "CurrentLang")
        if os.path.isdir(folder):
            with open(os.path.join(folder, "splash.ini"), "w", newline="") as f:
                f.write(text)


if __name__ == "__main__":
    main()
