#!/usr/bin/env python3
"""Draws the front end's pictures at build time (never committed).

Usage: make_menu_images.py OUTDIR
Writes 16-bit (5-5-5) BMP files under OUTDIR/data/ui/menu/, in the palette of
the UI controls (make_ui_controls.py), magenta see-through:
  backdrop.bmp     1024 x 768  the menu frame's backdrop: a dusk sky over hills
                               with a keep on the ridge, darkened at the edges
  menu_button.bmp  4 x 1 frames of 240 x 36  the main menu's large buttons
                   (normal, hover, pressed, disabled: "ABCCD")
  slot_state.bmp   4 x 5 frames of 28 x 24  the state button of a setup slot
                   ("ABCCD"); a row per look: 0 computer (a gear), 1 the
                   player's own slot or a locked one (a star), 2 open (a
                   ring), 3 another player (a cross: kick), 4 closed (a bar)
  profile_banner.bmp  96 x 44  the ribbon behind the profile page's player
                   name: a parchment band with swallow-tailed ends, cut for
                   stretching at 28, 40 (columns) and 10, 24 (rows)
  stats_resources.bmp, stats_gold.bmp, stats_units.bmp, stats_scores.bmp
                   4 x 1 frames of 148 x 30  the statistics screen's page
                   buttons ("ABCCD"), each with its emblem at the left end:
                   a sack, a coin, a sword, a laurel star
  game_result.bmp  4 x 3 frames of 128 x 96  the end-of-game menu's result
                   ("ABCCD"); a row per result: 0 won as the first people (a
                   gold crown), 1 won as another people (a silver crown),
                   2 lost (a broken sword on a dark field)
No clock or random source: the same bytes every run.
"""
import math
import os
import sys

import make_ui_controls as ui

WIDTH = 1024
HEIGHT = 768

SKY_TOP = (18, 22, 44)
SKY_LOW = (150, 92, 62)
HILL_FAR = (46, 40, 56)
HILL_NEAR = (26, 24, 30)
KEEP = (14, 12, 16)
WINDOW_LIGHT = (250, 200, 110)


def ridge(x, base, amplitude, period, phase):
    return base + amplitude * math.sin(x * 2 * math.pi / period + phase) + amplitude * 0.4 * math.sin(
        x * 2 * math.pi / (period * 0.37) + phase * 2)


def in_keep(x, y, top):
    """The keep's outline on the near ridge: a tower with merlons and a hall."""
    cx = 700
    if cx - 30 <= x <= cx + 30 and y >= top - 120:
        if y < top - 110:
            return (x - (cx - 30)) % 12 < 7
        return True
    if cx + 30 < x <= cx + 110 and y >= top - 60:
        if y < top - 52:
            return (x - (cx + 30)) % 14 < 8
        return True
    return False


def backdrop():
    pic = ui.Picture(WIDTH, HEIGHT)
    far = [ridge(x, 500, 26, 420, 0.7) for x in range(WIDTH)]
    near = [ridge(x, 590, 34, 610, 2.1) for x in range(WIDTH)]
    keep_top = int(near[700]) + 4
    for y in range(HEIGHT):
        sky = ui.mix(SKY_TOP, SKY_LOW, (y / 560.0) ** 1.6)
        for x in range(WIDTH):
            if y >= near[x] or in_keep(x, y, keep_top):
                c = HILL_NEAR if y >= near[x] else KEEP
            elif y >= far[x]:
                c = ui.mix(HILL_FAR, HILL_NEAR, (y - far[x]) / 160.0)
            else:
                c = sky
                if ui.hash2(x, y) == 7 and y < 300:
                    c = ui.mix(sky, (255, 250, 230), 0.7)
            # The edges darken, so the page in the middle stands out.
            dx = (x - WIDTH / 2) / (WIDTH / 2)
            dy = (y - HEIGHT / 2) / (HEIGHT / 2)
            c = ui.scale(c, 1.0 - 0.35 * min(1.0, dx * dx + dy * dy))
            pic.px[y][x] = c
    for wx, wy in ((690, keep_top - 90), (706, keep_top - 90), (698, keep_top - 60), (760, keep_top - 36)):
        for y in range(wy, wy + 8):
            for x in range(wx, wx + 4):
                pic.set(x, y, WINDOW_LIGHT)
    return pic


def menu_button():
    def decorate(frame, state, pressed):
        # A gold rivet at each end of the bar.
        colour = ui.GOLD if state != 3 else ui.GREY_LIGHT
        for cx in (12, frame.width - 13):
            for y in range(frame.height // 2 - 2, frame.height // 2 + 3):
                for x in range(cx - 2, cx + 3):
                    if (x - cx) ** 2 + (y - frame.height // 2) ** 2 <= 5:
                        frame.set(x, y + (1 if pressed else 0), colour)
    return ui.strip(ui.button_frames(240, 36, decorate, radius=5))


def slot_state():
    ink = (40, 28, 16)

    def symbol(kind):
        def decorate(frame, state, pressed):
            colour = ink if state != 3 else ui.GREY_DARK
            cx, cy = frame.width // 2, frame.height // 2 + (1 if pressed else 0)
            for y in range(frame.height):
                for x in range(frame.width):
                    dx, dy = x - cx, y - cy
                    d2 = dx * dx + dy * dy
                    if kind == 0:
                        # a gear: a ring with four teeth
                        on = 9 <= d2 <= 25 or (d2 <= 42 and (abs(dx) <= 1 or abs(dy) <= 1))
                    elif kind == 1:
                        # a star of four points
                        on = abs(dx) + abs(dy) * 2 <= 7 or abs(dx) * 2 + abs(dy) <= 7
                    elif kind == 2:
                        on = 20 <= d2 <= 36
                    elif kind == 3:
                        on = (abs(dx - dy) <= 1 or abs(dx + dy) <= 1) and abs(dx) <= 5 and abs(dy) <= 5
                    else:
                        on = abs(dy) <= 1 and abs(dx) <= 7
                    if on:
                        frame.set(x, y, colour)
        return decorate
    return ui.stack([ui.strip(ui.button_frames(28, 24, symbol(kind), radius=3)) for kind in range(5)])


PARCHMENT = (226, 204, 150)
PARCHMENT_DARK = (176, 146, 92)


def profile_banner():
    """A ribbon: the band between rows 8 and 35, its ends cut into a swallow
    tail; the fold shading darkens towards the ends; magenta outside."""
    w, h = 96, 44
    pic = ui.Picture(w, h)
    top, bottom = 8, 35
    mid = (top + bottom) / 2.0
    for y in range(top, bottom + 1):
        # The notch of each tail reaches 12 pixels in at the middle row.
        notch = int(12 * (1.0 - abs(y - mid) / (mid - top)))
        for x in range(notch, w - notch):
            edge = y in (top, bottom) or x in (notch, w - 1 - notch)
            if edge:
                c = ui.OUTLINE
            else:
                end = min(x - notch, w - 1 - notch - x)
                c = ui.mix(PARCHMENT_DARK, PARCHMENT, min(1.0, end / 14.0))
                if y in (top + 2, bottom - 2):
                    c = ui.GOLD_DARK
            pic.set(x, y, c)
    return pic


STATS_PAGES = ("resources", "gold", "units", "scores")


def stats_page_button(kind):
    ink = (40, 28, 16)

    def decorate(frame, state, pressed):
        colour = ink if state != 3 else ui.GREY_DARK
        fill = ui.GOLD if state != 3 else ui.GREY_LIGHT
        cx, cy = 16, frame.height // 2 + (1 if pressed else 0)
        for y in range(frame.height):
            for x in range(32):
                dx, dy = x - cx, y - cy
                d2 = dx * dx + dy * dy
                if kind == 0:
                    # a sack: a round belly under a tied neck
                    body = (dx * dx) + (dy - 2) * (dy - 2) * 1.4 <= 36
                    neck = abs(dx) <= 2 and -7 <= dy <= -3
                    if body or neck:
                        frame.set(x, y, fill if body and d2 < 16 else colour)
                elif kind == 1:
                    # a coin: a gold disc with a dark rim
                    if d2 <= 49:
                        frame.set(x, y, colour if d2 >= 36 or (abs(dx) <= 1 and abs(dy) <= 3) else fill)
                elif kind == 2:
                    # a sword: a blade on the diagonal, a cross guard
                    if abs(dx + dy) <= 1 and -7 <= dx <= 5:
                        frame.set(x, y, colour)
                    elif abs(dx - dy - 6) <= 1 and 0 <= dx <= 6:
                        frame.set(x, y, colour)
                else:
                    # a star of five points in a ring of laurel
                    angle = math.atan2(dy, dx)
                    radius = 3.5 + 3.0 * (0.5 + 0.5 * math.cos(5 * angle))
                    if d2 <= radius * radius:
                        frame.set(x, y, fill if d2 < 9 else colour)
    return ui.strip(ui.button_frames(148, 30, decorate, radius=4))


def game_result():
    gold = (240, 200, 96)
    silver = (200, 206, 218)
    steel = (150, 154, 160)
    dusk = (40, 30, 34)

    def look(kind):
        def decorate(frame, state, pressed):
            cx, cy = frame.width // 2, frame.height // 2 + (1 if pressed else 0)
            dim = state == 3
            for y in range(6, frame.height - 6):
                for x in range(6, frame.width - 6):
                    dx, dy = x - cx, y - cy
                    if kind < 2:
                        # a crown: a band with three points and a jewel
                        colour = gold if kind == 0 else silver
                        band = 8 <= dy <= 20 and abs(dx) <= 30
                        points = -16 <= dy < 8 and any(abs(dx - px) * 2 <= (dy + 16) for px in (-24, 0, 24)) \
                            and abs(dx) <= 30
                        jewel = (dx * dx + (dy - 14) * (dy - 14)) <= 12
                        if jewel:
                            frame.set(x, y, (170, 30, 40) if not dim else ui.GREY_DARK)
                        elif band or points:
                            frame.set(x, y, ui.grey(colour) if dim else colour)
                    else:
                        # a broken sword: the blade falls apart in the middle
                        if abs(dx) <= 26 and abs(dy) <= 26:
                            frame.set(x, y, dusk)
                        on_blade = abs(dx + dy) <= 2 and -22 <= dx <= 22 and not (-3 <= dx <= 3)
                        guard = abs(dx - dy) <= 2 and 8 <= dx <= 16
                        if on_blade or guard:
                            frame.set(x, y, ui.GREY_LIGHT if dim else steel)
        return decorate
    return ui.stack([ui.strip(ui.button_frames(128, 96, look(kind), radius=5)) for kind in range(3)])


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_menu_images.py OUTDIR\n")
        return 2
    ui.OUT = os.path.join(argv[1], "data", "ui", "menu")
    os.makedirs(ui.OUT, exist_ok=True)
    backdrop().save("backdrop.bmp")
    menu_button().save("menu_button.bmp")
    slot_state().save("slot_state.bmp")
    profile_banner().save("profile_banner.bmp")
    for kind, name in enumerate(STATS_PAGES):
        stats_page_button(kind).save("stats_%s.bmp" % name)
    game_result().save("game_result.bmp")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
