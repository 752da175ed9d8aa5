#!/usr/bin/env python3
"""Draws the pictures of the game's own interface controls at build time
(never committed).

Usage: make_infobar_images.py OUTDIR
Writes 16-bit (5-5-5) BMP files under OUTDIR/data/ui/infobar/, in the palette
of the UI controls (make_ui_controls.py), magenta see-through (top-left pixel
where a picture has one):
  banner.bmp       240 x 32  hills under a dusk sky that join at their ends
                   (the scrolling picture)
  brush.bmp        4 x 2 frames of 24 x 24  round brushes of four sizes; the
                   second row is the chosen look (a gold ring)
  bullet_left.bmp, bullet_right.bmp  10 x 12  gold arrow heads pointing at
                   a menu entry's text
  entry.bmp        3 rows of 48 x 48  the menu entry's frame (nine-slice,
                   dividers 12): plain, lit, pressed
  health.bmp       8 x 10  the health bar's marker: red on its left end,
                   green on its right, a bright notch between
  thumb_back.bmp   52 x 52  the thumbnail's back, a round shield
  icon.bmp         24 x 24  a coin on a see-through ground (the icon)
No clock or random source: the same bytes every run.
"""
import math
import os
import sys

import make_ui_controls as ui

RED = (176, 40, 32)
GREEN = (64, 168, 56)


def banner():
    w, h = 240, 32
    pic = ui.Picture(w, h)
    for x in range(w):
        # Periodic in x, so that the right end joins the left one.
        t = 2 * math.pi * x / w
        ridge = 18 + 4 * math.sin(t) + 3 * math.sin(3 * t + 1.0) + 1.5 * math.sin(7 * t)
        near = 24 + 3 * math.sin(2 * t + 2.0) + 2 * math.sin(5 * t)
        for y in range(h):
            if y > near:
                c = ui.mix((58, 78, 40), (36, 52, 26), (y - near) / 8.0)
            elif y > ridge:
                c = ui.mix((92, 96, 110), (70, 76, 92), (y - ridge) / 8.0)
            else:
                c = ui.mix((232, 150, 90), (60, 60, 104), 1.0 - y / 20.0)
            pic.set(x, y, c)
    return pic


def brush():
    size = 24
    rows = []
    for chosen in (False, True):
        frames = []
        for radius in (2, 4, 7, 10):
            f = ui.Picture(size, size, ui.SLATE_DEEP)
            c = size / 2 - 0.5
            for y in range(size):
                for x in range(size):
                    d = math.hypot(x - c, y - c)
                    if d <= radius:
                        f.set(x, y, ui.mix(ui.INK, ui.BRONZE_LIGHT, d / max(1, radius)))
                    elif chosen and 10.5 <= d <= 11.8:
                        f.set(x, y, ui.GOLD)
            frames.append(f)
        rows.append(ui.strip(frames))
    return ui.stack(rows)


def bullet(right):
    pic = ui.Picture(10, 12)
    for y in range(12):
        half = 6 - abs(y - 5.5)
        for x in range(10):
            reach = x if right else 9 - x
            if reach <= half * 1.6:
                pic.set(x, y, ui.mix(ui.GOLD, ui.GOLD_DARK, abs(y - 5.5) / 6))
    return pic


def entry():
    rows = []
    for look in range(3):
        top, bottom, light, dark, pressed, rim = ui.state_look(look)
        rows.append(ui.bevel_box(48, 48, ui.scale(top, 0.45), ui.scale(bottom, 0.4), light, dark, pressed, 5, rim))
    return ui.stack(rows)


def health():
    pic = ui.Picture(8, 10)
    for y in range(10):
        for x in range(8):
            if x < 3:
                pic.set(x, y, RED)
            elif x > 4:
                pic.set(x, y, GREEN)
            else:
                pic.set(x, y, ui.INK if 1 <= y <= 8 else ui.OUTLINE)
    return pic


def thumb_back():
    n = 52
    pic = ui.Picture(n, n)
    c = n / 2 - 0.5
    for y in range(n):
        for x in range(n):
            d = math.hypot(x - c, y - c)
            if d <= 25:
                pic.set(x, y, ui.OUTLINE if d > 23.5 else ui.mix(ui.SLATE_LIGHT, ui.SLATE_DEEP, d / 24))
    return pic


def icon():
    pic = ui.Picture(24, 24)
    for y in range(24):
        for x in range(24):
            d = math.hypot(x - 11.5, y - 11.5)
            if d <= 10:
                pic.set(x, y, ui.GOLD_DARK if d > 8.5 else ui.mix(ui.GOLD, ui.BRONZE_LIGHT, (x + y) / 46))
    return pic


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    ui.OUT = os.path.join(sys.argv[1], "data", "ui", "infobar")
    os.makedirs(ui.OUT, exist_ok=True)
    banner().save("banner.bmp")
    brush().save("brush.bmp")
    bullet(False).save("bullet_left.bmp")
    bullet(True).save("bullet_right.bmp")
    entry().save("entry.bmp")
    health().save("health.bmp")
    thumb_back().save("thumb_back.bmp")
    icon().save("icon.bmp")


if __name__ == "__main__":
    main()
