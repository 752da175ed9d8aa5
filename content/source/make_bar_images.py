#!/usr/bin/env python3
"""Draws the game screen's bars for each people: usage make_bar_images.py DIR.

Writes under DIR/gameres/ one folder per people (cmdbar/ the Gauls,
cmdbarRome/, cmdbarCarthage/, cmdbarIberia/), each with
- back.bmp: the command bar's backdrop, a nine-slice plate (64 x 54) the
  bar stretches over the screen's width;
- infobar.bmp: the information bar's frame (64 x 80, nine-slice);
- empty_back.bmp: the empty bar's plate (64 x 54, nine-slice);
- empty_<action>.bmp: the empty bar's nine buttons (menu, notes, qsave,
  qload, diplomacy, chat, map, help, party);
- abort.bmp: the cancel button shown while an order waits for its target;
- holder_back.bmp, holder_frame.bmp, holder_selframe.bmp, holder_bar.bmp:
  the holder panel's group back (40 x 40, 5-5-5, drawn in the owner's colour),
  its unmarked and marked frames (40 x 40, magenta see-through centre) and
  its health bar (36 x 4, 5-5-5: green, fading to the dark of lost health);
- <order>.bmp: a button for every order of data/commands (the names the
  commands' "button" attributes give, the ships' orders included).
- infobar/queue/: the building queue's pictures (write_queue_pictures);
  infobar/health_marker.bmp and thumb_back.bmp: the selection panels' marker
  and picture plate (write_selection_pictures).
- infobar/values/ (only with --values, into the data pack's source folder,
  where they are committed: the classes name them, and the classes' checks
  read that folder): the 16 x 16 pictures beside the info bar's lines of the
  selection (level, food, gold, attack, people, loyalty; write_value_icons),
  each a symbol on a dark plate (drawn without see-through).
and under DIR/gameres/conversations/ the conversation window's frames,
ConvSmall.bmp (400 x 160) and ConvLarge.bmp (400 x 320): a portrait well on
the left, a name plate under it and the text area on the right, pixel (0, 0)
magenta (seen through); with DIR/gameini/conversations/Conv.ini, the
rectangles of the frames' parts and the fonts of the window.
Beside them: gameres/specials/<People>_<NN>.bmp, the fourteen specials of the
inventory per people (32 x 32, one frame), and gameres/infobar/item_back.bmp
and item_glow.bmp, the ring behind an item and its glowing look.
The quick-info icons' pictures go under DIR/gameres/infobar/: common/back.bmp
(52 x 60, a plain shield; a run-length back.rle beside it, which the game
draws in the owner's colour, takes its place when present), common/qi_empty.hi.bmp (an empty slot with a plus in its
assign corner) and, per people (rome, carthage, iberia, gaul),
qi_frame1.hi.bmp and qi_frame2.hi.bmp (the frame, the second one lit for the
group selected now; pure green 0x3E0 see-through). 16-bit 5-5-5 BMPs.
Every button is 40 x 40 a frame, three frames side by side: normal,
lit (under the pointer), greyed (not available). The plate's colour and
border are the people's own. It also writes the inn travel window's icons
under DIR/UI/icons/ (inn_enabled, inn_disabled, inn_this, inn_selected:
16 x 16, magenta at the top-left is see-through); write_global_map draws
an adventure's 640 x 480 overview map (the sample adventure's build calls
it). 24-bit BMPs; nothing here is committed.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_command_buttons import SHIP_SYMBOLS, SYMBOLS, disc, polygon, strokes, union  # noqa: E402
from make_sample_images import bmp24  # noqa: E402
from make_terrain import bmp16  # noqa: E402

SIZE = 40
FRAMES = 3

# folder, plate, light edge, dark edge, ink
PEOPLES = {
    "cmdbar": ((120, 132, 70), (186, 196, 120), (52, 62, 26), (28, 34, 12)),
    "cmdbarRome": ((150, 44, 36), (222, 178, 92), (70, 16, 12), (250, 236, 200)),
    "cmdbarCarthage": ((96, 52, 112), (200, 170, 220), (40, 18, 52), (244, 230, 250)),
    "cmdbarIberia": ((170, 120, 48), (236, 204, 120), (82, 52, 16), (30, 40, 90)),
}

# The empty bar's actions and their symbols.
EMPTY = {
    # Three lines of a menu.
    "menu": strokes([(10, 12, 30, 12), (10, 20, 30, 20), (10, 28, 30, 28)], 1.8),
    # A sheet with writing and a folded corner.
    "notes": union(strokes([(11, 8, 24, 8), (11, 8, 11, 32), (11, 32, 29, 32), (29, 32, 29, 14), (24, 8, 29, 14)],
                           1.2), strokes([(14, 16, 25, 16), (14, 21, 25, 21), (14, 26, 22, 26)], 0.9)),
    # An arrow down into a chest.
    "qsave": union(strokes([(8, 24, 8, 32), (8, 32, 32, 32), (32, 32, 32, 24)], 1.6), strokes([(20, 6, 20, 22)], 1.8),
                   polygon([(13, 18), (27, 18), (20, 26)])),
    # An arrow up out of a chest.
    "qload": union(strokes([(8, 24, 8, 32), (8, 32, 32, 32), (32, 32, 32, 24)], 1.6), strokes([(20, 12, 20, 27)], 1.8),
                   polygon([(13, 14), (27, 14), (20, 6)])),
    # Two hands clasped.
    "diplomacy": union(strokes([(6, 24, 16, 18), (34, 24, 24, 18), (16, 18, 24, 18)], 2.2), disc(20, 18, 4.0)),
    # A speech bubble.
    "chat": union(lambda x, y: ((x + 0.5 - 20) / 13) ** 2 + ((y + 0.5 - 17) / 9) ** 2 <= 1.0,
                  polygon([(12, 22), (18, 24), (9, 33)])),
    # A folded map.
    "map": strokes([(7, 10, 15, 7), (15, 7, 25, 10), (25, 10, 33, 7), (33, 7, 33, 30), (33, 30, 25, 33),
                    (25, 33, 15, 30), (15, 30, 7, 33), (7, 33, 7, 10), (15, 7, 15, 30), (25, 10, 25, 33)], 1.2),
    # A question mark.
    "help": union(lambda x, y: 6.5 <= math.hypot(x + 0.5 - 20, y + 0.5 - 14) <= 9.5 and not (y > 14 and x < 20),
                  strokes([(20, 22, 20, 26)], 1.8), disc(20, 31, 2.0)),
    # Three heads of a party.
    "party": union(disc(12, 16, 4), disc(20, 13, 4.5), disc(28, 16, 4),
                   strokes([(6, 32, 12, 22), (12, 22, 18, 32), (14, 32, 20, 20), (20, 20, 26, 32),
                            (22, 32, 28, 22), (28, 22, 34, 32)], 1.4)),
}

ABORT = strokes([(11, 11, 29, 29), (29, 11, 11, 29)], 3.4)


def mask(shape):
    return [[bool(shape(x, y)) for x in range(SIZE)] for y in range(SIZE)]


def shade(colour, amount):
    return tuple(max(0, min(255, int(c * amount))) for c in colour)


def grey(colour):
    v = (colour[0] * 3 + colour[1] * 6 + colour[2]) // 10
    return (v, v, v)


def write_button(path, shape_mask, people, ink=None):
    plate, light, dark, people_ink = people
    ink = ink or people_ink

    def pixel(x, y):
        frame, fx = divmod(x, SIZE)
        lit = frame == 1
        off = frame == 2
        if fx in (0, 1) or y in (0, 1):
            c = light
        elif fx in (SIZE - 1, SIZE - 2) or y in (SIZE - 1, SIZE - 2):
            c = dark
        elif shape_mask[y][fx]:
            c = ink
        else:
            c = shade(plate, 1.0 - (((fx + y) % 7 == 0) * 0.06))
        if lit:
            c = shade(c, 1.25)
        if off:
            c = shade(grey(c), 0.7)
        return c
    bmp24(path, SIZE * FRAMES, SIZE, pixel)


def write_plate(path, width, height, people, band):
    plate, light, dark, _ = people

    def pixel(x, y):
        if y < 2 or x < 2:
            return light
        if y >= height - 2 or x >= width - 2:
            return dark
        if band and (y == 4 or y == height - 5):
            return shade(light, 0.85)
        return shade(plate, 0.55 + 0.1 * ((x // 4 + y // 4) % 2))
    bmp24(path, width, height, pixel)


INN_ICON = 16
SEE_THROUGH = (255, 0, 255)
# The inn icons: a house in the colours of its state.
INN_ICONS = {
    "inn_enabled": ((236, 196, 92), (120, 60, 24)),
    "inn_disabled": ((128, 128, 128), (64, 64, 64)),
    "inn_this": ((96, 200, 96), (24, 90, 24)),
    "inn_selected": ((255, 240, 150), (200, 40, 24)),
}


def inn_house(x, y):
    """0 outside, 1 wall, 2 roof, 3 door of a 16 x 16 house."""
    if 2 <= y <= 7 and abs(x + 0.5 - 8) <= (y - 1) * 1.1:
        return 2
    if 8 <= y <= 14 and 3 <= x <= 12:
        return 3 if 7 <= x <= 8 and y >= 11 else 1
    return 0


def write_inn_icons(root):
    out = os.path.join(root, "UI", "icons")
    os.makedirs(out, exist_ok=True)
    for name, (wall, roof) in INN_ICONS.items():
        def pixel(x, y, wall=wall, roof=roof):
            part = inn_house(x, y)
            if x == 0 and y == 0:
                return SEE_THROUGH
            return (SEE_THROUGH, wall, roof, shade(roof, 0.6))[part]
        bmp24(os.path.join(out, name + ".bmp"), INN_ICON, INN_ICON, pixel)


def write_global_map(path, places):
    """An adventure's overview map, 640 x 480: land with hills, a river and
    a dotted road joining the places (x, y) in order, in a see-through frame."""
    width, height = 640, 480

    def on_road(x, y):
        for (ax, ay), (bx, by) in zip(places, places[1:]):
            dx, dy = bx - ax, by - ay
            length = dx * dx + dy * dy
            t = 0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
            if math.hypot(x - (ax + t * dx), y - (ay + t * dy)) < 2.0 and (x + y) % 8 < 5:
                return True
        return False

    def pixel(x, y):
        # The frame is the see-through colour (the window takes the top-left
        # pixel for it), found nowhere inside.
        if x in (0, width - 1) or y in (0, height - 1):
            return (1, 2, 3)
        river = abs(y - (300 + 60 * math.sin(x / 90.0))) < 9
        if river:
            return (60, 110, 170)
        if on_road(x, y):
            return (120, 84, 40)
        hill = 0.5 + 0.25 * math.sin(x / 37.0) * math.cos(y / 29.0) + 0.25 * math.sin((x + y) / 61.0)
        if math.hypot(x - 110, y - 100) < 95 + 12 * math.sin(x / 9.0) * math.cos(y / 11.0):
            return shade((46, 96, 40), 0.8 + 0.3 * hill)  # the forest around the glade
        return shade((150, 168, 96), 0.75 + 0.35 * hill)
    bmp24(path, width, height, pixel)
CONV_WIDTH = 400
CONV_HEIGHTS = {"ConvSmall.bmp": 160, "ConvLarge.bmp": 320}
CONV_SEE_THROUGH = (255, 0, 255)
# x, y, width, height of the window's parts; the text area runs to the frame's
# bottom less its border.
CONV_IMAGE = (10, 14, 84, 96)
CONV_CAPTION = (8, 116, 88, 20)
CONV_TEXT_LEFT = 102
CONV_BORDER = 10


def conv_rects():
    rects = {}
    for name, prefix in (("ConvSmall.bmp", "Small"), ("ConvLarge.bmp", "Large")):
        height = CONV_HEIGHTS[name]
        rects[prefix + "Outer"] = (0, 0, CONV_WIDTH, height)
        rects[prefix + "Inner"] = (CONV_TEXT_LEFT, CONV_BORDER, CONV_WIDTH - CONV_TEXT_LEFT - CONV_BORDER,
                                   height - 2 * CONV_BORDER)
    rects["Caption"] = CONV_CAPTION
    rects["Image"] = CONV_IMAGE
    return rects


def write_conversation_frames(root):
    """The conversation window's two frames and its Conv.ini."""
    plate, light, dark, _ = PEOPLES["cmdbar"]
    out = os.path.join(root, "gameres", "conversations")
    os.makedirs(out, exist_ok=True)
    ix, iy, iw, ih = CONV_IMAGE
    cx, cy, cw, ch = CONV_CAPTION
    for name, height in CONV_HEIGHTS.items():
        def pixel(x, y, height=height):
            # Rounded corners let the map show through.
            corner = min(x, CONV_WIDTH - 1 - x) + min(y, height - 1 - y)
            if corner < 4:
                return CONV_SEE_THROUGH
            if x < 3 or y < 3 or x >= CONV_WIDTH - 3 or y >= height - 3:
                return light if x + y < CONV_WIDTH else dark
            if ix - 2 <= x < ix + iw + 2 and iy - 2 <= y < iy + ih + 2:
                inside = ix <= x < ix + iw and iy <= y < iy + ih
                return shade(plate, 0.35) if inside else dark
            if cx <= x < cx + cw and cy <= y < cy + ch:
                return shade(plate, 0.8)
            return shade(plate, 0.6 + 0.08 * ((x // 6 + y // 6) % 2))
        bmp24(os.path.join(out, name), CONV_WIDTH, height, pixel)
    ini = os.path.join(root, "gameini", "conversations")
    os.makedirs(ini, exist_ok=True)
    lines = ["; The conversation window: x, y, width, height of each part, from the",
             "; frame's top-left; and the fonts of the actor's name and of the texts.", "[Rects]"]
    lines += ["%s = %d, %d, %d, %d" % ((key,) + rect) for key, rect in conv_rects().items()]
    lines += ["", "[Fonts]", "Caption = data/fonts/UiSmall.abcf", "Body = data/fonts/UiSmall.abcf", ""]
    with open(os.path.join(ini, "Conv.ini"), "w", newline="\r\n") as f:
        f.write("\n".join(lines))
def write_queue_pictures(root):
    """The building queue's pictures in DIR/gameres/infobar/queue/, 16-bit
    (5-5-5) so that the bar's end colours are pixels of the screen's format:
    - wait_frame.bmp, train_frame.bmp (40 x 40): the frames over a waiting
      and the running order, magenta (their pixel (20, 20)) see-through;
    - gradient.bmp (36 x 4): the progress bar, its first column the filled
      colour, fading to the empty colour of its last column;
    - back.bmp (40 x 40): the plate behind every order's icon."""
    out = os.path.join(root, "gameres", "infobar", "queue")
    os.makedirs(out, exist_ok=True)
    see_through = None

    def save(name, width, height, pixel):
        row = (width * 2 + 3) & ~3
        data = bytearray()
        for y in range(height - 1, -1, -1):
            line = bytearray()
            for x in range(width):
                c = pixel(x, y)
                if c is see_through:
                    v = 0x7C1F
                else:
                    r, g, b = (min(31, max(0, int(ch) >> 3)) for ch in c)
                    v = (r << 10) | (g << 5) | b
                    v = 0x7C1E if v == 0x7C1F else v
                line += struct.pack("<H", v)
            line += bytes(row - len(line))
            data += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 16, 0, len(data), 2835, 2835, 0, 0)
        with open(os.path.join(out, name), "wb") as f:
            f.write(header + info + data)

    def frame(width, light, dark):
        def pixel(x, y):
            edge = min(x, y, SIZE - 1 - x, SIZE - 1 - y)
            if edge >= width:
                return see_through
            return light if edge < width - 1 or (x + y) % 2 else dark
        return pixel

    save("wait_frame.bmp", SIZE, SIZE, frame(2, (150, 140, 120), (70, 64, 52)))
    save("train_frame.bmp", SIZE, SIZE, frame(3, (240, 200, 96), (168, 124, 44)))
    full, empty = (72, 190, 64), (40, 36, 30)
    save("gradient.bmp", 36, 4, lambda x, y: shade(tuple(f + (e - f) * min(1.0, x / 8.0) for f, e in zip(full, empty)),
                                                   1.0 if y in (1, 2) else 0.8))

    def plate(x, y):
        edge = min(x, y, SIZE - 1 - x, SIZE - 1 - y)
        if edge == 0:
            return (22, 17, 12)
        return shade((44, 50, 62), 1.15 - 0.3 * (x + y) / (2 * SIZE))
    save("back.bmp", SIZE, SIZE, plate)
HOLDER = 40
SEE_THROUGH = (255, 0, 255)


def to555(r, g, b):
    return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3


def write_holder_pictures(out, people):
    plate, light, dark, ink = people

    def back(x, y):
        d = math.hypot(x + 0.5 - HOLDER / 2, y + 0.5 - HOLDER / 2)
        return shade(plate, 0.5 + 0.4 * max(0.0, 1.0 - d / 28))
    # 5-5-5: the owner's colour is drawn over such a back.
    bmp16(os.path.join(out, "holder_back.bmp"), HOLDER, HOLDER, lambda x, y: to555(*back(x, y)))

    def frame(edge, width):
        def pixel(x, y):
            border = min(x, y, HOLDER - 1 - x, HOLDER - 1 - y)
            return edge if border < width else SEE_THROUGH
        return pixel
    bmp24(os.path.join(out, "holder_frame.bmp"), HOLDER, HOLDER, frame(dark, 1))
    bmp24(os.path.join(out, "holder_selframe.bmp"), HOLDER, HOLDER, frame((236, 200, 64), 3))

    lost = (60, 20, 16)
    health = (72, 200, 60)

    def bar(x, y):
        # The first columns fade into the lost part where the bar ends.
        t = min(1.0, x / 6.0)
        return tuple(int(health[i] + (lost[i] - health[i]) * t) for i in range(3)) if x else health
    bmp16(os.path.join(out, "holder_bar.bmp"), 36, 4, lambda x, y: to555(*bar(x, y)))


def write_selection_pictures(root):
    """The selection panels' pictures in DIR/gameres/infobar/, 5-5-5:
    - health_marker.bmp (6 x 10): the health bar's marker, its leftmost pixel
      of the top row the colour of the health left, its rightmost the colour
      of the health lost;
    - thumb_back.bmp (64 x 64): the plate behind the selection's picture."""
    out = os.path.join(root, "gameres", "infobar")
    os.makedirs(out, exist_ok=True)
    alive, lost, edge = (64, 196, 56), (120, 28, 20), (240, 232, 200)

    def marker(x, y):
        if x == 0:
            return alive
        if x == 5:
            return lost
        return edge if y in (0, 9) or x in (2, 3) else shade(edge, 0.6)
    bmp16(os.path.join(out, "health_marker.bmp"), 6, 10, lambda x, y: to555(*marker(x, y)))

    def back(x, y):
        rim = min(x, y, 63 - x, 63 - y)
        if rim < 2:
            return (200, 180, 120) if rim == 0 else (90, 76, 48)
        return shade((60, 54, 44), 0.85 + 0.15 * ((x // 8 + y // 8) % 2))
    bmp16(os.path.join(out, "thumb_back.bmp"), 64, 64, lambda x, y: to555(*back(x, y)))


# The symbols of the info bar's lines of the selection, on a 16 x 16 grid.
VALUE_ICONS = {
    # A five-pointed star.
    "level": ((236, 200, 64), polygon([(8, 1), (10, 6), (15, 6), (11, 9), (13, 15), (8, 11), (3, 15), (5, 9),
                                        (1, 6), (6, 6)])),
    # A loaf with two cuts.
    "food": ((214, 150, 72), lambda x, y: ((x + 0.5 - 8) / 6.5) ** 2 + ((y + 0.5 - 9) / 4.5) ** 2 <= 1
             and not (y in (6, 7, 8) and x in (5, 10))),
    # A coin with a rim.
    "gold": ((246, 206, 70), lambda x, y: math.hypot(x + 0.5 - 8, y + 0.5 - 8) <= 6.2
             and not 3.6 <= math.hypot(x + 0.5 - 8, y + 0.5 - 8) <= 4.4),
    # A sword pointing up.
    "attack": ((220, 224, 232), union(strokes([(8, 1, 8, 11)], 1.1), strokes([(4, 11, 12, 11)], 0.9),
                                      strokes([(8, 12, 8, 15)], 0.8))),
    # A figure: head and shoulders.
    "people": ((226, 206, 176), union(disc(8, 4.5, 2.8), polygon([(2, 15), (3, 10), (6, 8), (10, 8), (13, 10),
                                                                   (14, 15)]))),
    # A heart.
    "loyalty": ((214, 60, 60), union(disc(5.5, 6, 3.2), disc(10.5, 6, 3.2), polygon([(2.4, 7.4), (13.6, 7.4),
                                                                                      (8, 14)]))),
}


def write_value_icons(root):
    """The 16 x 16 pictures of the info bar's lines in DIR/gameres/infobar/values/
    (5-5-5): a symbol on a dark plate with a light rim."""
    out = os.path.join(root, "gameres", "infobar", "values")
    os.makedirs(out, exist_ok=True)
    for name, (ink, shape) in VALUE_ICONS.items():
        def pixel(x, y, ink=ink, shape=shape):
            if min(x, y, 15 - x, 15 - y) == 0:
                return to555(120, 104, 72)
            return to555(*(ink if shape(x, y) else (40, 36, 30)))
        bmp16(os.path.join(out, name + ".bmp"), 16, 16, pixel)

# The quick-info icons' frames per people: (rim, lit rim).
QUICK_INFO_PEOPLES = {
    "rome": ((222, 178, 92), (255, 236, 150)),
    "carthage": ((200, 170, 220), (250, 226, 255)),
    "iberia": ((236, 204, 120), (255, 246, 180)),
    "gaul": ((186, 196, 120), (236, 250, 170)),
}
QI_W, QI_H = 52, 60
QI_KEY = 0x3E0


def write_quick_info(root):
    common = os.path.join(root, "gameres", "infobar", "common")
    os.makedirs(common, exist_ok=True)

    def back(x, y):
        # A shield with a light top fading to a darker foot.
        t = y / (QI_H - 1)
        return to555(*shade((150, 150, 160), 1.1 - 0.5 * t))
    bmp16(os.path.join(common, "back.bmp"), QI_W, QI_H, back)

    def empty(x, y):
        if x < 2 or y < 2 or x >= QI_W - 2 or y >= QI_H - 2:
            return to555(60, 56, 48)
        if QI_W - 16 <= x < QI_W - 2 and 2 <= y < 16 and (x == QI_W - 9 or y == 8):
            return to555(220, 210, 180)
        return to555(*((24, 22, 20) if (x + y) % 2 else (30, 28, 24)))
    bmp16(os.path.join(common, "qi_empty.hi.bmp"), QI_W, QI_H, empty)

    for people, (rim, lit) in QUICK_INFO_PEOPLES.items():
        folder = os.path.join(root, "gameres", "infobar", people)
        os.makedirs(folder, exist_ok=True)
        for n, colour in ((1, rim), (2, lit)):
            def frame(x, y, colour=colour, n=n):
                edge = min(x, y, QI_W - 1 - x, QI_H - 1 - y)
                if edge == 0:
                    return to555(*shade(colour, 0.5))
                if edge <= n:
                    return to555(*colour)
                # The corner that assigns: a small notch.
                if x >= QI_W - 16 and y < 16 and (x == QI_W - 16 or y == 15):
                    return to555(*shade(colour, 0.8))
                return QI_KEY
            bmp16(os.path.join(folder, "qi_frame%d.hi.bmp" % n), QI_W, QI_H, frame)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--values":
        write_value_icons(sys.argv[2])
        return
    if len(sys.argv) != 2:
        sys.exit("usage: make_bar_images.py DIR | --values DATADIR")
    symbols = {name: mask(shape) for name, (shape, _) in {**SYMBOLS, **SHIP_SYMBOLS}.items()}
    accents = {name: colour for name, (_, colour) in {**SYMBOLS, **SHIP_SYMBOLS}.items()}
    empty = {name: mask(shape) for name, shape in EMPTY.items()}
    abort = mask(ABORT)
    for folder, people in PEOPLES.items():
        out = os.path.join(sys.argv[1], "gameres", folder)
        os.makedirs(out, exist_ok=True)
        write_plate(os.path.join(out, "back.bmp"), 64, 54, people, True)
        write_plate(os.path.join(out, "empty_back.bmp"), 64, 54, people, False)
        write_plate(os.path.join(out, "infobar.bmp"), 64, 80, people, True)
        for name, shape_mask in symbols.items():
            # The red accents (stop, cancel) keep their colour on every plate.
            red = accents[name] if accents[name][0] > 150 and accents[name][1] < 60 else None
            write_button(os.path.join(out, name + ".bmp"), shape_mask, people, red)
        for name, shape_mask in empty.items():
            write_button(os.path.join(out, "empty_" + name + ".bmp"), shape_mask, people)
        write_button(os.path.join(out, "abort.bmp"), abort, people, (200, 30, 24))
        write_holder_pictures(out, people)
    write_inn_icons(sys.argv[1])
    write_conversation_frames(sys.argv[1])
    write_queue_pictures(sys.argv[1])
    write_selection_pictures(sys.argv[1])
    write_inventory_pictures(sys.argv[1])
    write_quick_info(sys.argv[1])


# ---- The inventory's specials and item backs (gameres/specials/,
# gameres/infobar/item_back.bmp, item_glow.bmp)

SPECIAL_SIZE = 32
ITEM_BACK_SIZE = 32
# The people's name in a special's picture ("%r" in Specials.ini) and the
# people's folder whose colours it takes.
SPECIAL_PEOPLES = {"Gaul": "cmdbar", "Rome": "cmdbarRome", "Carthage": "cmdbarCarthage", "Iberia": "cmdbarIberia"}
# Specials 1 to 13 (the unit flags' specialities in bit order, 0x1000 left
# out) and 14 (a hungry eater): a symbol each.
SPECIAL_SYMBOLS = {
    1: lambda x, y: abs(x - 16) + abs(y - 17) <= 11 and y >= 8,                      # defensive stand: a shield
    2: lambda x, y: abs(x - 16) <= 2 + (26 - y) // 3 and 6 <= y <= 26,               # rage: a flame
    3: lambda x, y: any(math.hypot(x - cx, y - cy) <= 3.5 for cx, cy in ((9, 10), (23, 10), (16, 22))),
    4: lambda x, y: abs((x - 16) - (y - 16)) <= 2 or abs((x - 16) + (y - 16)) <= 2,  # combat skill: crossed blades
    5: lambda x, y: 7 <= x <= 25 and 6 <= y <= 26 and not (12 <= x <= 20 and y <= 10),
    6: lambda x, y: math.hypot(x - 16, y - 13) <= 7 or (abs(x - 16) <= 2 and y <= 27),
    7: lambda x, y: 4 <= y <= 28 and abs(x - (8 + (y - 4) * 2 // 3)) <= 3,            # charge: a slanted thrust
    8: lambda x, y: y >= 20 and abs(x - 16) <= 12 - (y - 20),
    9: lambda x, y: any(abs(x - cx) <= 1 and y >= 10 + abs(x - cx) for cx in (8, 16, 24)),
    10: lambda x, y: math.hypot(x - 16, y - 16) <= 4 or 9 <= math.hypot(x - 16, y - 16) <= 11,
    11: lambda x, y: math.hypot(x - 16, y - 20) <= 7 and y >= 14 or (abs(x - 16) <= 1 and 6 <= y <= 14),
    12: lambda x, y: abs(y - 16) <= 2 or (x >= 20 and abs(y - 16) <= 26 - x),
    13: lambda x, y: math.hypot(x - 16, y - 19) <= 7 or (abs(x - 16) <= 7 - (19 - y) // 2 and 6 <= y <= 19),
    14: lambda x, y: 8 <= x <= 24 and 14 <= y <= 24 or 10 <= math.hypot(x - 16, y - 14) <= 12 and y <= 14,
}


def write_special(path, number, people):
    plate, light, dark, ink = people
    shape = SPECIAL_SYMBOLS[number]

    def pixel(x, y):
        if x == 0 or y == 0:
            return light
        if x == SPECIAL_SIZE - 1 or y == SPECIAL_SIZE - 1:
            return dark
        return ink if shape(x, y) else shade(plate, 0.8)
    bmp24(path, SPECIAL_SIZE, SPECIAL_SIZE, pixel)


def write_item_back(path, glow):
    # Magenta corners (the see-through pixel the row reads at 20, 20 is the
    # centre's: the back is a ring around the item's picture).
    def pixel(x, y):
        d = math.hypot(x + 0.5 - 16, y + 0.5 - 16)
        if 13 <= d <= 15.5:
            return (255, 220, 90) if glow else (150, 120, 70)
        if glow and 11 <= d < 13:
            return (255, 250, 180)
        return (255, 0, 255)
    bmp24(path, ITEM_BACK_SIZE, ITEM_BACK_SIZE, pixel)


def write_inventory_pictures(root):
    specials = os.path.join(root, "gameres", "specials")
    os.makedirs(specials, exist_ok=True)
    for name, folder in SPECIAL_PEOPLES.items():
        for number in SPECIAL_SYMBOLS:
            write_special(os.path.join(specials, "%s_%02d.bmp" % (name, number)), number, PEOPLES[folder])
    backs = os.path.join(root, "gameres", "infobar")
    os.makedirs(backs, exist_ok=True)
    write_item_back(os.path.join(backs, "item_back.bmp"), False)
    write_item_back(os.path.join(backs, "item_glow.bmp"), True)


if __name__ == "__main__":
    main()
