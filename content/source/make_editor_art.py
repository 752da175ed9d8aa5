#!/usr/bin/env python3
"""Draws the editor's bar buttons and tree arrows (all original, made by code).

    make_editor_art.py OUTDIR

writes into OUTDIR (packed by the build as <run>/Packs/editorart.pak):

    editorres/bar/<command>.bmp  one button per command of the editor's
                                 command bar (editorini/cmdbareditor.ini):
                                 four 36 x 36 frames side by side (normal,
                                 under the mouse, pressed, disabled), a
                                 bevelled slate plate with a light symbol.
    editorres/bar/back.bmp       the bars' backdrop, a frame picture.
    EditorRes/TreeArrows.bmp     the tree windows' expand marks: two 9 x 9
                                 frames, closed (pointing right) and open
                                 (pointing down), magenta see-through.
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_command_buttons import disc, polygon, strokes, union  # noqa: E402
from make_sample_images import bmp24  # noqa: E402

SIZE = 36
FRAMES = 4
PLATE = (70, 84, 96)
LIGHT = (132, 150, 164)
SHADOW = (30, 38, 46)
INK = (236, 232, 214)
ACCENT = (232, 186, 72)
SEE_THROUGH = (255, 0, 255)


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 <= ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2) ** 0.5 <= r1


def box(x0, y0, x1, y1, width=1.4):
    return strokes([(x0, y0, x1, y0), (x1, y0, x1, y1), (x1, y1, x0, y1), (x0, y1, x0, y0)], width)


def plus(cx, cy, r=4, width=1.4):
    return strokes([(cx - r, cy, cx + r, cy), (cx, cy - r, cx, cy + r)], width)


# Each command's symbol on a 36 x 36 plate (the names are the bar's).
SYMBOLS = {
    # A magnifier over a small map.
    "zoommap": union(box(6, 6, 22, 22, 1.2), ring(22, 22, 5, 7), strokes([(27, 27, 32, 32)], 2.0)),
    # Two dice.
    "randommap": union(box(6, 10, 18, 22), disc(9.5, 13.5, 1.4), disc(14.5, 18.5, 1.4), box(19, 16, 31, 28),
                       disc(22.5, 19.5, 1.4), disc(25, 22, 1.4), disc(27.5, 24.5, 1.4)),
    # A hammer and a brush crossed.
    "maptools": union(strokes([(9, 29, 21, 15)], 1.8), polygon([(16, 9), (27, 17), (23, 21), (12, 13)]),
                      strokes([(27, 29, 17, 19)], 1.4), disc(29, 31, 2.6)),
    # A small map with a view rectangle.
    "minimap": union(box(5, 7, 31, 29, 1.2), box(12, 13, 21, 21, 1.0), strokes([(5, 22, 14, 14)], 0.8)),
    # A tree of three rows.
    "explorer": union(box(6, 6, 12, 11, 1.0), strokes([(9, 11, 9, 27), (9, 18, 16, 18), (9, 27, 16, 27)], 1.0),
                      box(17, 15, 30, 21, 1.0), box(17, 24, 30, 30, 1.0)),
    # A sheet of lines.
    "objprops": union(box(8, 5, 28, 31, 1.2), strokes([(12, 12, 24, 12), (12, 18, 24, 18), (12, 24, 20, 24)], 1.0)),
    # Two overlapping windows, one dashed.
    "hidewindows": union(box(5, 9, 21, 25, 1.2), strokes([(15, 13, 31, 13), (31, 13, 31, 29), (31, 29, 15, 29)],
                                                         1.0)),
    # A sheet with a plus.
    "newscenario": polygon([(9, 5), (22, 5), (27, 10), (27, 31), (9, 31)]),
    # A book with a plus.
    "newadventure": union(box(7, 7, 29, 29, 1.2), strokes([(18, 7, 18, 29)], 1.2)),
    # A book with an arrow out of it.
    "openadventure": union(box(5, 9, 23, 29, 1.2), strokes([(14, 9, 14, 29), (20, 18, 31, 7)], 1.4),
                           polygon([(33, 5), (33, 13), (25, 5)])),
    # A folder with an arrow out of it.
    "openscenario": union(polygon([(5, 12), (13, 12), (15, 9), (23, 9), (23, 12), (29, 12), (29, 29), (5, 29)]),
                          strokes([(20, 20, 31, 9)], 1.4)),
    # A disk.
    "save": union(box(6, 6, 30, 30, 1.4), box(11, 6, 25, 14, 1.0), box(10, 20, 26, 30, 1.0)),
    # A disk with a pen.
    "saveas": union(box(4, 8, 24, 28, 1.4), box(8, 8, 20, 14, 1.0), strokes([(20, 26, 32, 12)], 1.6),
                    polygon([(33, 8), (35, 11), (32, 13)])),
    # A play triangle.
    "test": polygon([(11, 7), (28, 18), (11, 29)]),
    # A door with an arrow leaving.
    "quit": union(box(7, 5, 19, 31, 1.2), strokes([(16, 18, 31, 18)], 1.6), polygon([(34, 18), (28, 13), (28, 23)])),
    # A sun, a leaf and a snowflake: the seasons.
    "season": union(disc(11, 11, 4), strokes([(11, 3, 11, 5), (11, 17, 11, 19), (3, 11, 5, 11), (17, 11, 19, 11)], 0.8),
                    polygon([(21, 31), (31, 21), (29, 31)]), strokes([(8, 24, 16, 32), (16, 24, 8, 32), (12, 23, 12, 33)],
                                                                      0.8)),
}
# The pluses of the "new" buttons, in the accent colour.
ACCENTS = {"newscenario": plus(27, 27), "newadventure": plus(27, 27)}
HOLLOW = {"newscenario": polygon([(11, 7), (21, 7), (25, 11), (25, 29), (11, 29)])}


def frame_pixel(symbol, accent, hollow, state, x, y):
    """One button frame's pixel: 0 normal, 1 under the mouse, 2 pressed, 3 disabled."""
    pressed = state == 2
    if x == 0 or y == 0:
        colour = SHADOW if pressed else LIGHT
    elif x == SIZE - 1 or y == SIZE - 1:
        colour = LIGHT if pressed else SHADOW
    else:
        sx, sy = (x - 1, y - 1) if pressed else (x, y)
        if accent and accent(sx, sy):
            colour = ACCENT
        elif symbol(sx, sy) and not (hollow and hollow(sx, sy)):
            colour = INK
        else:
            shade = ((x + y) % 9 == 0) * 6
            colour = tuple(max(0, c - shade) for c in PLATE)
        if state == 1:
            colour = tuple(min(255, c + 26) for c in colour)
    if state == 3:
        grey = sum(colour) // 3
        colour = (grey, grey, grey)
    return colour


def button(name):
    symbol, accent, hollow = SYMBOLS[name], ACCENTS.get(name), HOLLOW.get(name)
    return lambda x, y: frame_pixel(symbol, accent, hollow, x // SIZE, x % SIZE, y)


def backdrop(x, y):
    """A 48 x 48 frame picture: an edge of 8 pixels around a slate fill."""
    if x < 2 or y < 2:
        return LIGHT
    if x > 45 or y > 45:
        return SHADOW
    if x < 8 or y < 8 or x > 39 or y > 39:
        return (52, 62, 72)
    return (40, 48, 56)


def arrows(x, y):
    """Two 9 x 9 frames: a triangle pointing right, then one pointing down."""
    frame, fx = divmod(x, 9)
    if frame == 0:
        inside = 2 <= fx <= 6 and abs(y - 4) <= 6 - fx
    else:
        inside = 2 <= y <= 6 and abs(fx - 4) <= 6 - y
    return (60, 60, 60) if inside else SEE_THROUGH


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    bar = os.path.join(out, "editorres", "bar")
    os.makedirs(bar, exist_ok=True)
    for name in SYMBOLS:
        bmp24(os.path.join(bar, name + ".bmp"), SIZE * FRAMES, SIZE, button(name))
    bmp24(os.path.join(bar, "back.bmp"), 48, 48, backdrop)
    tree = os.path.join(out, "EditorRes")
    os.makedirs(tree, exist_ok=True)
    bmp24(os.path.join(tree, "TreeArrows.bmp"), 18, 9, arrows)


if __name__ == "__main__":
    main()
