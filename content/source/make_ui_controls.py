#!/usr/bin/env python3
"""Draws the pictures of the UI controls (all our own, made by code).

Run from the repository root; writes 16-bit (5-5-5) BMP files into
content/packs/data/data/ui/controls/. The outputs are committed, so the build
does not need Python. Pure magenta (255, 0, 255) is the see-through colour of
every picture; its top-left pixel is see-through wherever a picture has one.

One palette for everything: bronze frames and buttons with gold highlights
on dark slate, lit from the top left.

Strips (frames side by side, one column per button state: normal, hover,
pressed, disabled; frame letters "ABCCD"; rows are check states):
  button.bmp        4 x 1 frames of 120 x 30   push button face (text drawn on top)
  check.bmp         4 x 2 frames of 18 x 18    check box, row 1 checked
  check3.bmp        4 x 3 frames of 18 x 18    three-state check box, row 2 "mixed"
  grant.bmp         4 x 2 frames of 18 x 18    the check box with its rows swapped (marked at 0)
  radio.bmp         4 x 2 frames of 18 x 18    radio button, row 1 chosen
  scroll_up.bmp, scroll_down.bmp, scroll_left.bmp, scroll_right.bmp
                    4 x 1 frames of 18 x 18    scroll-bar arrow buttons
  thumb_v.bmp       4 x 1 frames of 18 x 32    vertical thumb
  thumb_h.bmp       4 x 1 frames of 32 x 18    horizontal thumb
  combo_button.bmp  3 x 1 frames of 20 x 20    drop button of a combo box ("AABBC")
  combo_up.bmp, combo_down.bmp
                    3 x 1 frames of 14 x 14    scroll arrows of a combo box's list ("AABBC")
  combo_thumb.bmp   3 x 1 frames of 14 x 20    thumb of a combo box's list ("AABBC")
Single pictures:
  track_v.bmp   18 x 48   scroll track, middle rows 8..39 tiled (dividers 0 18 8 32)
  track_h.bmp   48 x 18   scroll track, middle columns 8..39 tiled (dividers 8 32 0 18)
  combo_track.bmp 14 x 48 track of a combo box's list, rows 8..39 tiled (TileY1 8, TileY2 40)
  spin.bmp, spin_up.bmp, spin_down.bmp
                18 x 32   spin buttons at rest, and the upper / lower one held
  panel.bmp     48 x 144  three nine-slice pictures as rows (dividers 16 16 16 16):
                          dialog frame, raised panel, sunken well
  list_frame.bmp 32 x 32  sunken list or text field well (dividers 6 20 6 20)
  list_icons.bmp 64 x 16  four 16 x 16 list icons: sword, shield, scroll, coin
  backdrop.bmp  64 x 64   tileable dark slate texture
"""
import math
import os
import struct

OUT = "content/packs/data/data/ui/controls"
KEY = None  # a see-through pixel

# The palette.
OUTLINE = (22, 17, 12)
BRONZE_DARK = (78, 56, 32)
BRONZE = (138, 102, 58)
BRONZE_LIGHT = (206, 164, 98)
GOLD = (240, 200, 96)
GOLD_DARK = (168, 124, 44)
SLATE_DEEP = (24, 28, 36)
SLATE = (44, 50, 62)
SLATE_LIGHT = (74, 82, 98)
GREY = (104, 104, 100)
GREY_LIGHT = (150, 150, 144)
GREY_DARK = (64, 64, 62)
INK = (246, 236, 212)

BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def hash2(x, y):
    n = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return (n ^ (n >> 16)) & 0xFF


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def scale(c, f):
    return tuple(min(255, max(0, v * f)) for v in c)


def grey(c):
    v = (c[0] * 30 + c[1] * 59 + c[2] * 11) / 100
    return mix((v, v, v), GREY, 0.3)


class Picture:
    def __init__(self, width, height, fill=KEY):
        self.width = width
        self.height = height
        self.px = [[fill] * width for _ in range(height)]

    def set(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def paste(self, other, ox, oy):
        for y in range(other.height):
            for x in range(other.width):
                self.set(ox + x, oy + y, other.px[y][x])

    def save(self, name):
        """A bottom-up 16-bit BMP; colours are dithered to 5 bits."""
        row = (self.width * 2 + 3) & ~3
        data = bytearray()
        for y in range(self.height - 1, -1, -1):
            line = bytearray()
            for x in range(self.width):
                c = self.px[y][x]
                if c is None:
                    v = 0x7C1F
                else:
                    d = (BAYER[y % 4][x % 4] + 0.5) / 16.0 * 8.0
                    r, g, b = (min(31, int((ch + d) / 8.0)) for ch in c)
                    v = (r << 10) | (g << 5) | b
                    if v == 0x7C1F:  # never the key by accident
                        v = 0x7C1E
                line += struct.pack("<H", v)
            line += bytes(row - len(line))
            data += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 16, 0, len(data), 2835, 2835, 0, 0)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(header + info + data)


def rounded(x, y, w, h, r):
    """Whether (x, y) lies inside a w x h box with corners cut at radius r."""
    for cx, cy, inx, iny in ((r, r, x < r, y < r), (w - 1 - r, r, x > w - 1 - r, y < r),
                             (r, h - 1 - r, x < r, y > h - 1 - r), (w - 1 - r, h - 1 - r, x > w - 1 - r, y > h - 1 - r)):
        if inx and iny:
            return (x - cx) ** 2 + (y - cy) ** 2 <= (r + 0.3) ** 2
    return True


def bevel_box(w, h, top, bottom, light, dark, pressed=False, radius=3, rim=OUTLINE):
    """A rounded box: outline, two-pixel bevel (inverted when pressed), face
    shaded from top to bottom."""
    pic = Picture(w, h)
    for y in range(h):
        for x in range(w):
            if not rounded(x, y, w, h, radius):
                continue
            inside1 = rounded(x - 1, y - 1, w - 2, h - 2, max(0, radius - 1)) and 0 < x < w - 1 and 0 < y < h - 1
            if not inside1:
                pic.set(x, y, rim)
                continue
            edge = min(x - 1, y - 1, w - 2 - x, h - 2 - y)
            face = mix(top, bottom, (y - 1) / max(1, h - 3))
            if edge < 2:
                upper_left = (x - 1) + (y - 1) < (w - 2 - x) + (h - 2 - y) and (x - 1 < 2 or y - 1 < 2)
                lit = upper_left != pressed
                c = light if lit else dark
                pic.set(x, y, mix(c, face, 0.35 * edge))
            else:
                pic.set(x, y, face)
    return pic


def strip(frames):
    w = sum(f.width for f in frames)
    h = max(f.height for f in frames)
    pic = Picture(w, h)
    x = 0
    for f in frames:
        pic.paste(f, x, 0)
        x += f.width
    return pic


def stack(rows):
    w = max(r.width for r in rows)
    pic = Picture(w, sum(r.height for r in rows))
    y = 0
    for r in rows:
        pic.paste(r, 0, y)
        y += r.height
    return pic


# State looks: face top, face bottom, bevel light, bevel dark, pressed, rim.
def state_look(state):
    if state == 0:
        return (BRONZE_LIGHT, BRONZE, GOLD, BRONZE_DARK, False, OUTLINE)
    if state == 1:
        return (scale(BRONZE_LIGHT, 1.12), scale(BRONZE, 1.15), (255, 232, 150), BRONZE_DARK, False, GOLD_DARK)
    if state == 2:
        return (BRONZE, scale(BRONZE, 0.8), GOLD, BRONZE_DARK, True, OUTLINE)
    return (grey(BRONZE_LIGHT), grey(BRONZE), GREY_LIGHT, GREY_DARK, False, GREY_DARK)


def button_frames(w, h, decorate=None, radius=3):
    frames = []
    for state in range(4):
        top, bottom, light, dark, pressed, rim = state_look(state)
        f = bevel_box(w, h, top, bottom, light, dark, pressed, radius, rim)
        if decorate:
            decorate(f, state, pressed)
        frames.append(f)
    return frames


def push_button():
    def shine(f, state, pressed):
        # A faint highlight band across the upper half.
        for y in range(3, f.height // 2):
            for x in range(3, f.width - 3):
                c = f.get(x, y)
                if c is not None:
                    f.set(x, y, mix(c, (255, 240, 200), 0.10 * (1 - y / (f.height / 2))))
    return strip(button_frames(120, 30, shine))


def triangle(f, direction, colour, pressed):
    """An arrow triangle in the middle of a square frame."""
    n = f.width
    off = 1 if pressed else 0
    cx = (n - 1) / 2 + off
    cy = (n - 1) / 2 + off
    size = n * 0.26
    for y in range(n):
        for x in range(n):
            dx, dy = x - cx, y - cy
            if direction == "up":
                along, across = -dy, dx
            elif direction == "down":
                along, across = dy, dx
            elif direction == "left":
                along, across = -dx, dy
            else:
                along, across = dx, dy
            # Tip at along = size, base at along = -size.
            if -size <= along <= size and abs(across) <= (size - along) * 0.75:
                f.set(x, y, colour)
            elif -size - 1 <= along <= size + 1 and abs(across) <= (size + 1 - along) * 0.75 + 0.6:
                if f.get(x, y) is not None:
                    f.set(x, y, OUTLINE)


def arrow_button(direction):
    def draw(f, state, pressed):
        triangle(f, direction, GREY_LIGHT if state == 3 else INK, pressed)
    return strip(button_frames(18, 18, draw, radius=2))


def thumb(vertical):
    w, h = (18, 32) if vertical else (32, 18)

    def grip(f, state, pressed):
        c1 = GREY_DARK if state == 3 else BRONZE_DARK
        c2 = GREY_LIGHT if state == 3 else GOLD
        for i in (-4, 0, 4):
            for t in range(-4, 5):
                if vertical:
                    f.set(w // 2 + t, h // 2 + i, c1)
                    f.set(w // 2 + t, h // 2 + i + 1, c2)
                else:
                    f.set(w // 2 + i, h // 2 + t, c1)
                    f.set(w // 2 + i + 1, h // 2 + t, c2)
    return strip(button_frames(w, h, grip, radius=3))


def check_box(radio, mark_first=False, mixed=False):
    frames = []
    for row in range(3 if mixed else 2):
        cells = []
        for state in range(4):
            top, bottom, light, dark, pressed, rim = state_look(state)
            n = 18
            f = Picture(n, n)
            well = SLATE_DEEP if state != 2 else scale(SLATE_DEEP, 0.7)
            if state == 3:
                well = GREY_DARK
            for y in range(n):
                for x in range(n):
                    if radio:
                        d = math.hypot(x - 8.5, y - 8.5)
                        if d > 8.6:
                            continue
                        if d > 7.6:
                            f.set(x, y, rim if state != 1 else GOLD)
                        elif d > 5.8:
                            # The ring: lit from the top left.
                            t = ((x - 8.5) + (y - 8.5)) / 12 + 0.5
                            f.set(x, y, mix(light, dark, t))
                        else:
                            f.set(x, y, mix(well, SLATE, (y / n) * 0.5))
                    else:
                        edge = min(x, y, n - 1 - x, n - 1 - y)
                        if edge == 0:
                            f.set(x, y, rim if state != 1 else GOLD)
                        elif edge <= 2:
                            lit = (x < n - 1 - edge) and (y < n - 1 - edge) and (x == edge or y == edge)
                            f.set(x, y, light if lit else dark)
                        else:
                            f.set(x, y, mix(well, SLATE, (y / n) * 0.5))
            if row == 2:
                # The third state (the objects differ): a bar across.
                mark = GREY_LIGHT if state == 3 else GOLD
                for y in range(8, 10):
                    for x in range(5, 13):
                        f.set(x, y, mark)
            if row == 1:
                mark = GREY_LIGHT if state == 3 else GOLD
                if radio:
                    for y in range(n):
                        for x in range(n):
                            d = math.hypot(x - 8.5, y - 8.5)
                            if d <= 3.4:
                                f.set(x, y, mix((255, 240, 170), mark, d / 3.4))
                else:
                    # A check mark: short stroke down-right, long stroke up-right.
                    for t in range(0, 40):
                        u = t / 39.0
                        if u < 0.35:
                            px, py = 4.5 + u / 0.35 * 3.5, 8.5 + u / 0.35 * 3.5
                        else:
                            v = (u - 0.35) / 0.65
                            px, py = 8 + v * 6, 12 - v * 8
                        for ox in (0, 1):
                            for oy in (0, 1):
                                f.set(int(px) + ox, int(py) + oy, mark)
            cells.append(f)
        frames.append(strip(cells))
    if mark_first:
        # The diplomacy's grant buttons: down (check state 0) while granted.
        frames.reverse()
    return stack(frames)


def track(vertical):
    w, h = (18, 48) if vertical else (48, 18)
    pic = Picture(w, h)
    for y in range(h):
        for x in range(w):
            across = x if vertical else y
            along = y if vertical else x
            length = h if vertical else w
            if across in (0, 17) or along in (0, length - 1):
                pic.set(x, y, OUTLINE)
            elif across == 1 or along == 1:
                pic.set(x, y, BRONZE_DARK)
            elif across == 16 or along == length - 2:
                pic.set(x, y, BRONZE_LIGHT)
            else:
                groove = abs(across - 8.5) / 8.5
                pic.set(x, y, mix(SLATE_DEEP, SLATE, groove * 0.8 + (hash2(x, y) % 8) / 80))
    return pic


def spin_pictures():
    w, h = 18, 32
    rest = Picture(w, h)
    up = Picture(w, h)
    down = Picture(w, h)
    for half, direction in ((0, "up"), (1, "down")):
        for state, target in ((0, rest), (2, up if half == 0 else down)):
            top, bottom, light, dark, pressed, rim = state_look(state)
            f = bevel_box(w, h // 2, top, bottom, light, dark, pressed, 2, rim)
            sq = Picture(16, 16)
            triangle(sq, direction, INK, pressed)
            for y in range(16):
                for x in range(16):
                    c = sq.get(x, y)
                    if c is not None and f.get(x + 1, y) is not None:
                        f.set(x + 1, y, c)
            target.paste(f, 0, half * (h // 2))
    return rest, up, down


def nine_slice(w, h, fill, border, style):
    pic = Picture(w, h)
    for y in range(h):
        for x in range(w):
            edge = min(x, y, w - 1 - x, h - 1 - y)
            upper_left = x + y < (w - 1 - x) + (h - 1 - y)
            if style == "dialog":
                if edge == 0:
                    c = OUTLINE
                elif edge < 6:
                    # Bronze moulding: bright ridge in the middle of the band.
                    ridge = 1 - abs(edge - 3) / 3.0
                    c = mix(BRONZE_DARK, BRONZE_LIGHT, ridge)
                    if not upper_left:
                        c = scale(c, 0.72)
                elif edge == 6:
                    c = GOLD_DARK if upper_left else OUTLINE
                elif edge == 7:
                    c = OUTLINE
                else:
                    n = hash2(x, y) % 10
                    c = mix(fill, SLATE_LIGHT, n / 60.0 + (h - y) / (h * 12.0))
                # Rivets in the corners.
                for cx, cy in ((3, 3), (w - 4, 3), (3, h - 4), (w - 4, h - 4)):
                    d = math.hypot(x - cx, y - cy)
                    if d <= 2.2:
                        c = mix((255, 236, 170), GOLD_DARK, d / 2.2)
            elif style == "raised":
                if edge == 0:
                    c = OUTLINE
                elif edge < 3:
                    c = SLATE_LIGHT if upper_left else SLATE_DEEP
                    c = mix(c, BRONZE, 0.25)
                else:
                    c = mix(fill, SLATE_LIGHT, (hash2(x, y) % 10) / 50.0)
            else:  # sunken well
                if edge == 0:
                    c = BRONZE_DARK if upper_left else BRONZE_LIGHT
                elif edge == 1:
                    c = OUTLINE if upper_left else BRONZE
                else:
                    c = mix(fill, SLATE_DEEP, 0.3 + (hash2(x, y) % 6) / 60.0)
            pic.set(x, y, c)
    return pic


def panel():
    return stack([nine_slice(48, 48, SLATE, BRONZE, "dialog"), nine_slice(48, 48, SLATE, BRONZE, "raised"),
                  nine_slice(48, 48, SLATE_DEEP, BRONZE, "sunken")])


def list_frame():
    return nine_slice(32, 32, SLATE_DEEP, BRONZE, "sunken")


def combo_button():
    frames = button_frames(20, 20, lambda f, s, p: triangle(f, "down", GREY_LIGHT if s == 3 else INK, p), 2)
    # Normal, pressed, disabled: "AABBC".
    return strip([frames[0], frames[2], frames[3]])


def combo_parts():
    """Small scroll parts of a combo box's list: normal, pressed, disabled."""
    def three(frames):
        return strip([frames[0], frames[2], frames[3]])
    up = three(button_frames(14, 14, lambda f, s, p: triangle(f, "up", GREY_LIGHT if s == 3 else INK, p), 2))
    down = three(button_frames(14, 14, lambda f, s, p: triangle(f, "down", GREY_LIGHT if s == 3 else INK, p), 2))
    knob = three(button_frames(14, 20, None, 3))
    bar = track(True)
    narrow = Picture(14, bar.height)
    for y in range(bar.height):
        for x in range(14):
            narrow.set(x, y, bar.get(x if x < 7 else x + 4, y))
    return up, down, knob, narrow


def list_icons():
    pic = Picture(64, 16)
    # Sword.
    for t in range(12):
        pic.set(2 + t, 13 - t, (220, 224, 232))
        pic.set(3 + t, 13 - t, (150, 156, 170))
    for t in range(-2, 3):
        pic.set(4 + t, 11 + t, GOLD_DARK)
    pic.set(2, 14, BRONZE)
    pic.set(1, 15, GOLD)
    # Shield.
    for y in range(16):
        for x in range(16):
            cx = x - 7.5
            if y < 2 or y > 14 or abs(cx) > 6.5 or (y > 8 and abs(cx) > 6.5 * (15 - y) / 6.5):
                continue
            edge = abs(cx) > 5.3 or y < 3
            pic.set(16 + x, y, BRONZE_LIGHT if edge else ((150, 40, 36) if (x < 8) != (y < 8) else (60, 70, 150)))
    # Scroll.
    for y in range(3, 13):
        for x in range(3, 13):
            pic.set(32 + x, y, (232, 214, 168) if 4 <= y <= 11 else BRONZE)
    for x in range(5, 11):
        if x % 2:
            pic.set(32 + x, 6, BRONZE_DARK)
            pic.set(32 + x, 9, BRONZE_DARK)
    # Coin.
    for y in range(16):
        for x in range(16):
            d = math.hypot(x - 7.5, y - 7.5)
            if d <= 6.5:
                pic.set(48 + x, y, mix((255, 236, 150), GOLD_DARK, d / 6.5) if d < 5.2 else GOLD_DARK)
    return pic


def backdrop():
    pic = Picture(64, 64)
    for y in range(64):
        for x in range(64):
            n = (hash2(x, y) % 16 + hash2(x // 4, y // 4) % 16) / 32.0
            wave = 0.5 + 0.5 * math.sin((x + y) * 2 * math.pi / 64)
            pic.set(x, y, mix(SLATE_DEEP, SLATE, 0.25 + 0.35 * n + 0.15 * wave))
    return pic


def main():
    os.makedirs(OUT, exist_ok=True)
    push_button().save("button.bmp")
    check_box(False).save("check.bmp")
    check_box(False, mixed=True).save("check3.bmp")
    check_box(True).save("radio.bmp")
    check_box(False, mark_first=True).save("grant.bmp")
    for d in ("up", "down", "left", "right"):
        arrow_button(d).save("scroll_%s.bmp" % d)
    thumb(True).save("thumb_v.bmp")
    thumb(False).save("thumb_h.bmp")
    combo_button().save("combo_button.bmp")
    track(True).save("track_v.bmp")
    track(False).save("track_h.bmp")
    rest, up, down = spin_pictures()
    rest.save("spin.bmp")
    up.save("spin_up.bmp")
    down.save("spin_down.bmp")
    panel().save("panel.bmp")
    list_frame().save("list_frame.bmp")
    list_icons().save("list_icons.bmp")
    up, down, knob, narrow = combo_parts()
    up.save("combo_up.bmp")
    down.save("combo_down.bmp")
    knob.save("combo_thumb.bmp")
    narrow.save("combo_track.bmp")
    backdrop().save("backdrop.bmp")


if __name__ == "__main__":
    main()
