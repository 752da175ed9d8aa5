#!/usr/bin/env python3
"""Draws the help browser's pictures at build time (never committed).

Usage: make_help_images.py OUTDIR
Writes 16-bit (5-5-5) BMP files under OUTDIR/data/ui/help/, in the palette of
the UI controls (make_ui_controls.py), magenta see-through (top-left pixel):
  back.bmp, forward.bmp, up.bmp, previous.bmp, next.bmp, home.bmp, close.bmp
                   4 x 1 frames of 30 x 30  the browser's buttons ("ABCCD"):
                   arrows left, right, up; a bar before a left or after a
                   right arrow (previous, next sibling); a house; a cross
  title_left.bmp, title_right.bmp  44 x 18  the caption's ornaments: a gold
                   vine tendril curling away from the title, mirrored
  unit.bmp         48 x 48  a helmet with a crest (the help's unit topics)
  hero.bmp         48 x 48  a crowned shield
  building.bmp     48 x 48  a house with a gabled roof
  interface.bmp    64 x 40  a small screen: map above, a bar of buttons below
  command.bmp      3 x 1 frames of 40 x 40  a command button in three states
                   (normal, hover, pressed: the help shows the first third)
No clock or random source: the same bytes every run.
"""
import math
import os
import sys

import make_ui_controls as ui

BUTTON = 30


def glyph_button(draw):
    def decorate(f, state, pressed):
        colour = ui.GREY_LIGHT if state == 3 else ui.INK
        draw(f, colour, 1 if pressed else 0)
    return ui.strip(ui.button_frames(BUTTON, BUTTON, decorate, radius=3))


def arrow(direction, bar=None):
    def draw(f, colour, off):
        ui.triangle(f, direction, colour, off)
        if bar is None:
            return
        # A bar at the arrow's tip or tail: "to the previous / next one".
        x = (7 if bar == "left" else BUTTON - 9) + off
        for y in range(9 + off, BUTTON - 9 + off):
            f.set(x, y, colour)
            f.set(x + 1, y, colour)
    return glyph_button(draw)


def home():
    def draw(f, colour, off):
        cx = BUTTON // 2 + off
        for y in range(7, 15):  # the roof
            half = y - 7
            for x in range(cx - half, cx + half + 1):
                f.set(x, y + off, colour)
        for y in range(15, 23):  # the walls, a door cut out
            for x in range(cx - 6, cx + 7):
                if not (cx - 1 <= x <= cx + 1 and y >= 18):
                    f.set(x, y + off, colour)
    return glyph_button(draw)


def close():
    def draw(f, colour, off):
        for t in range(9, BUTTON - 9):
            for w in (0, 1):
                f.set(t + w + off, t + off, colour)
                f.set(BUTTON - 1 - t - w + off, t + off, colour)
    return glyph_button(draw)


def tendril(mirror):
    """A gold vine: a stem along the caption's line ending in a curl, with
    two leaves; mirrored for the right side."""
    w, h = 44, 18
    pic = ui.Picture(w, h)

    def dot(x, y, c, r=1.0):
        for yy in range(int(y - r - 1), int(y + r + 2)):
            for xx in range(int(x - r - 1), int(x + r + 2)):
                if (xx - x) ** 2 + (yy - y) ** 2 <= r * r:
                    px = w - 1 - xx if mirror else xx
                    if 0 < px < w and 0 < yy < h:
                        pic.set(px, yy, c)
    # The stem runs from the curl (left) to the title (right), thinning.
    for i in range(0, 300):
        t = i / 299.0
        x = 12 + t * 30
        y = h / 2 + math.sin(t * math.pi * 1.5) * 1.5
        dot(x, y, ui.GOLD_DARK, 1.4 - 0.6 * t)
        dot(x, y - 0.4, ui.GOLD, 0.8 - 0.4 * t)
    # The curl: a spiral inward.
    for i in range(0, 240):
        a = i / 239.0 * 1.7 * 2 * math.pi
        r = 6.0 * (1 - i / 300.0)
        x = 12 + r * math.cos(a + math.pi / 2) * -1
        y = h / 2 - 6 + r * math.sin(a + math.pi / 2) + 6 * (1 - i / 239.0) * 0.0
        dot(x, y + 6 - 6 * (1 - i / 239.0) + 0, ui.GOLD, 1.0)
    # Two leaves above and below the stem.
    for cx, cy, s in ((24, 5, 1), (33, 13, -1)):
        for yy in range(-3, 4):
            for xx in range(-5, 6):
                if (xx / 5.0) ** 2 + (yy / 2.5) ** 2 <= 1 and yy * s <= 1:
                    px = w - 1 - (cx + xx) if mirror else cx + xx
                    pic.set(px, cy + yy, ui.mix(ui.GOLD, ui.BRONZE_LIGHT, 0.4 + 0.1 * yy))
    return pic


def disc(pic, cx, cy, r, colour):
    for y in range(int(cy - r), int(cy + r) + 1):
        for x in range(int(cx - r), int(cx + r) + 1):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                pic.set(x, y, colour)


def box(pic, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            pic.set(x, y, colour)


def unit_picture():
    pic = ui.Picture(48, 48)
    disc(pic, 24, 28, 15, ui.OUTLINE)
    disc(pic, 24, 28, 14, ui.GREY_LIGHT)
    box(pic, 9, 28, 39, 42, ui.KEY)  # the helmet's open lower half
    box(pic, 10, 27, 38, 30, ui.BRONZE)  # the rim
    box(pic, 14, 31, 18, 40, ui.GREY)  # cheek guards
    box(pic, 30, 31, 34, 40, ui.GREY)
    for x in range(16, 33):  # the crest
        top = 6 + int(abs(x - 24) * 0.5)
        box(pic, x, top, x, 14, (170, 40, 36))
    pic.set(0, 0, ui.KEY)
    return pic


def hero_picture():
    pic = ui.Picture(48, 48)
    for y in range(14, 44):  # a shield narrowing to a point
        half = 16 if y < 30 else max(0, 16 - (y - 30) * 16 // 14)
        box(pic, 24 - half, y, 24 + half, y, ui.SLATE_LIGHT if (y // 4) % 2 else ui.SLATE)
        pic.set(24 - half, y, ui.GOLD_DARK)
        pic.set(24 + half, y, ui.GOLD_DARK)
    for i, x in enumerate((14, 19, 24, 29, 34)):  # the crown's points
        box(pic, x - 1, 4 + (i % 2) * 3, x + 1, 12, ui.GOLD)
    box(pic, 13, 10, 35, 13, ui.GOLD_DARK)
    return pic


def building_picture():
    pic = ui.Picture(48, 48)
    for y in range(6, 22):  # the roof
        half = (y - 6) * 20 // 16 + 2
        box(pic, 24 - half, y, 24 + half, y, (150, 60, 40) if y % 3 else (120, 46, 32))
    box(pic, 8, 22, 40, 42, (200, 180, 140))  # the walls
    box(pic, 20, 30, 28, 42, ui.BRONZE_DARK)  # the door
    box(pic, 11, 26, 16, 31, ui.SLATE_LIGHT)  # a window
    box(pic, 32, 26, 37, 31, ui.SLATE_LIGHT)
    return pic


def interface_picture():
    pic = ui.Picture(64, 40)
    box(pic, 1, 1, 62, 38, ui.OUTLINE)
    for y in range(2, 27):  # the map: fields and a river
        for x in range(2, 62):
            river = abs(x - 30 - int(6 * math.sin(y / 4.0))) < 3
            pic.set(x, y, (60, 100, 160) if river else ui.mix((70, 110, 50), (110, 140, 70), ((x * 7 + y * 3) % 11) / 10.0))
    box(pic, 2, 27, 61, 37, ui.SLATE)  # the bar with its buttons
    for i in range(6):
        box(pic, 5 + i * 9, 29, 11 + i * 9, 35, ui.BRONZE_LIGHT if i % 2 else ui.BRONZE)
    return pic


def command_picture():
    def axe(f, state, pressed):
        off = 1 if pressed else 0
        for t in range(8, 33):  # the haft
            f.set(t + off, 40 - t + off, ui.BRONZE_DARK)
            f.set(t + 1 + off, 40 - t + off, ui.BRONZE_DARK)
        disc(f, 27 + off, 12 + off, 7, ui.GREY_LIGHT)  # the blade
        disc(f, 22 + off, 7 + off, 3, ui.GREY)
    frames = ui.button_frames(40, 40, axe, radius=4)[:3]
    return ui.strip(frames)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    ui.OUT = os.path.join(sys.argv[1], "data", "ui", "help")
    os.makedirs(ui.OUT, exist_ok=True)
    arrow("left").save("back.bmp")
    arrow("right").save("forward.bmp")
    arrow("up").save("up.bmp")
    arrow("left", bar="left").save("previous.bmp")
    arrow("right", bar="right").save("next.bmp")
    home().save("home.bmp")
    close().save("close.bmp")
    tendril(False).save("title_left.bmp")
    tendril(True).save("title_right.bmp")
    unit_picture().save("unit.bmp")
    hero_picture().save("hero.bmp")
    building_picture().save("building.bmp")
    interface_picture().save("interface.bmp")
    command_picture().save("command.bmp")


if __name__ == "__main__":
    main()
