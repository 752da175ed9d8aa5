#!/usr/bin/env python3
"""Draws the zoom map's icons (all our own, made by code).

Run from the repository root; writes 16-bit (5-5-5) BMP files into
content/packs/data/UI/icons/. The outputs are committed, so the build does not
need Python. The top-left pixel of each picture is its see-through colour
(pure magenta).

  point.bmp   5 x 5         one dot of a supply link
  arrow.bmp   15 x (15 x 16) the head of a supply link: 16 square frames one
                            above the other; frame k points at the angle
                            k * 360 / 16 + 180 / 16 degrees, 0 down the
                            picture, 90 to the right
  marker.bmp  4 x 1 frames of 17 x 17  a pulsing ring for map markers
  notify_<name>.rle  the notifications' markers ("anim" of
              data/vxNotifications.xml): image records holding a bitmap of
              17 x 17 frames one above the other (the rows are the
              animation): attack, unit, train, hero (a ring that grows over
              four rows) and place (one still row)
"""
import math
import os
import struct

OUT = "content/packs/data/UI/icons"
KEY = 0x7C1F
GOLD = (246, 214, 110)
INK = (36, 24, 10)
RING = (250, 250, 236)


def pack(c):
    r, g, b = (min(31, ch >> 3) for ch in c)
    v = (r << 10) | (g << 5) | b
    return 0x7C1E if v == KEY else v


def bmp_bytes(width, height, pixel):
    row = (width * 2 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            line += struct.pack("<H", pixel(x, y))
        data += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 16, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def save(name, width, height, pixel):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bmp_bytes(width, height, pixel))


def point(x, y):
    d = (x - 2) ** 2 + (y - 2) ** 2
    if (x, y) == (0, 0) or d > 5:
        return KEY
    return pack(INK) if d > 2 else pack(GOLD)


ARROW = 15
FRAMES = 16


def arrow(x, y):
    if (x, y) == (0, 0):
        return KEY
    k, y = divmod(y, ARROW)
    a = math.radians(k * 360 // FRAMES + 180 // FRAMES)
    dx, dy = math.sin(a), math.cos(a)  # the direction the head points
    px, py = x - ARROW // 2, y - ARROW // 2
    along = px * dx + py * dy       # towards the tip
    across = -px * dy + py * dx
    # A triangle from the tip (along 6) back to a base at along -4.
    if -4 <= along <= 6 and abs(across) <= (6 - along) * 0.6:
        edge = abs(across) > (6 - along) * 0.6 - 1.2 or along < -3
        return pack(INK) if edge else pack(GOLD)
    return KEY


MARK = 17


def marker(x, y):
    if (x, y) == (0, 0):
        return KEY
    frame, x = divmod(x, MARK)
    d = math.hypot(x - MARK // 2, y - MARK // 2)
    radius = 3 + 1.5 * frame
    if abs(d - radius) < 0.9:
        return pack(RING)
    if d < 2.2:
        return pack(GOLD)
    return KEY


def save_record(name, rows, pixel):
    """An image record ("IMGBMP", the bitmap, then the see-through colour,
    columns, rows and the owner flag) of one column of rows frames."""
    body = bmp_bytes(MARK, MARK * rows, pixel)
    tail = struct.pack("<IIII", KEY, 1, rows, 1)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(b"IMGBMP" + body + tail)


# The notifications' colours: ring and centre.
NOTIFY = {
    "attack": ((236, 52, 40), (120, 16, 12)),
    "unit": ((246, 150, 40), (110, 60, 10)),
    "train": ((96, 210, 96), (20, 90, 24)),
    "hero": ((250, 226, 120), (140, 100, 20)),
}


def notify_ring(ring, centre):
    def pixel(x, y):
        if (x, y) == (0, 0):
            return KEY
        frame, y = divmod(y, MARK)
        d = math.hypot(x - MARK // 2, y - MARK // 2)
        radius = 2.5 + 1.6 * frame
        if abs(d - radius) < 0.9:
            return pack(ring)
        if abs(d - radius) < 1.6:
            return pack(INK)
        if d < 2.0:
            return pack(centre)
        return KEY
    return pixel


def notify_place(x, y):
    """A still cross in a ring: a place another player pointed at."""
    if (x, y) == (0, 0):
        return KEY
    cx = cy = MARK // 2
    d = math.hypot(x - cx, y - cy)
    if abs(d - 7) < 0.8:
        return pack(RING)
    if (abs(x - cx) <= 1 and abs(y - cy) <= 5) or (abs(y - cy) <= 1 and abs(x - cx) <= 5):
        return pack(RING) if abs(x - cx) + abs(y - cy) > 1 else pack(GOLD)
    return KEY


def main():
    os.makedirs(OUT, exist_ok=True)
    save("point.bmp", 5, 5, point)
    save("arrow.bmp", ARROW, ARROW * FRAMES, arrow)
    save("marker.bmp", MARK * 4, MARK, marker)
    for name, (ring, centre) in NOTIFY.items():
        save_record("notify_%s.rle" % name, 4, notify_ring(ring, centre))
    save_record("notify_place.rle", 1, notify_place)


if __name__ == "__main__":
    main()
