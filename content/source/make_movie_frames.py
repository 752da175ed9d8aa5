#!/usr/bin/env python3
"""Draws the frames and sound of the movie clips (all our own, by code).

Usage: make_movie_frames.py OUT_DIR

Writes into OUT_DIR, for tools/zmovie to encode at build time (nothing of it
is committed):

  intro.ppm, intro.wav  the intro: the sun rises behind two hills while a
                        banner slides in (320 x 240, 15 frames a second,
                        3 seconds) over a rising chord
  clip43.ppm            a 4:3 test clip (320 x 240, 2 seconds): a ball
                        bouncing inside a frame drawn at the picture's edge
  clip169.ppm           the same at 16:9 (384 x 216, 2 seconds)

The frames stand one after the other as binary PPM pictures.

With --credits OUT_DIR it draws the pictures of the credits page instead
(24-bit BMP files, 160 x 120): owl.bmp (on a magenta ground, which
"menuini/CreditsMenu.ini" names as transparent), ship.bmp and castle.bmp.
"""
import math
import os
import struct
import sys

FPS = 15


def ppm(width, height, rows):
    return b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows)


def intro_frames():
    width, height, frames = 320, 240, 3 * FPS
    horizon = 170
    hill = [int(horizon - 30 * math.exp(-((x - 90) / 70.0) ** 2) - 22 * math.exp(-((x - 250) / 55.0) ** 2))
            for x in range(width)]
    out = []
    for f in range(frames):
        t = f / (frames - 1)
        sun_y = 200 - 110 * t
        sun_r = 26
        rows = []
        for y in range(height):
            sky = (int(30 + 150 * t * (1 - y / height)), int(20 + 90 * t), int(70 + 120 * t * (y / height)))
            row = bytearray(bytes(sky) * width)
            dy = y - sun_y
            if abs(dy) < sun_r:
                half = int(math.sqrt(sun_r * sun_r - dy * dy))
                for x in range(max(0, 160 - half), min(width, 160 + half)):
                    row[3 * x:3 * x + 3] = b"\xff\xd8\x50"
            for x in range(width):
                if y >= hill[x]:
                    shade = 60 + (y - hill[x]) // 2
                    row[3 * x:3 * x + 3] = bytes((20, min(255, shade), 30))
            # The banner slides in from the left during the second half.
            banner_x = int(-200 + 260 * min(1.0, max(0.0, (t - 0.4) / 0.5)))
            if 30 <= y < 60 and banner_x + 200 > 0:
                left, right = max(0, banner_x), min(width, banner_x + 200)
                if right > left:
                    stripe = b"\xc0\x30\x20" if (y // 6) % 2 == 0 else b"\xe0\xc0\x40"
                    row[3 * left:3 * right] = stripe * (right - left)
            rows.append(bytes(row))
        out.append(ppm(width, height, rows))
    return b"".join(out)


def test_frames(width, height, seconds):
    out = []
    frames = seconds * FPS
    for f in range(frames):
        t = f / frames
        bx = int((width - 40) * abs(math.sin(math.pi * t)) + 20)
        by = int(height - 30 - (height - 60) * abs(math.sin(3 * math.pi * t)))
        rows = []
        for y in range(height):
            if y < 4 or y >= height - 4:
                rows.append(b"\xff\xff\xff" * width)
                continue
            row = bytearray(b"\x10\x30\x60" * width)
            row[0:12] = b"\xff\xff\xff" * 4
            row[3 * (width - 4):] = b"\xff\xff\xff" * 4
            dy = y - by
            if abs(dy) < 14:
                half = int(math.sqrt(196 - dy * dy))
                left, right = max(4, bx - half), min(width - 4, bx + half)
                if right > left:
                    row[3 * left:3 * right] = b"\xf0\x80\x20" * (right - left)
            rows.append(bytes(row))
        out.append(ppm(width, height, rows))
    return b"".join(out)


def chord_wav(path, seconds, rate=22050):
    count = seconds * rate
    samples = bytearray()
    for i in range(count):
        t = i / rate
        fade = min(1.0, t * 4) * min(1.0, (seconds - t) * 2)
        v = sum(math.sin(2 * math.pi * freq * t) for freq in (220.0, 277.2, 329.6 + 110 * t / seconds)) / 3
        samples += struct.pack("<h", int(12000 * fade * v))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(samples), b"WAVE", b"fmt ", 16, 1, 1, rate,
                         rate * 2, 2, 16, b"data", len(samples))
    with open(path, "wb") as f:
        f.write(header + samples)


def bmp24(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b); rows bottom-up, padded to 4 bytes."""
    pad = (4 - width * 3 % 4) % 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        for x in range(width):
            r, g, b = pixel(x, y)
            data += bytes((b, g, r))
        data += bytes(pad)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def owl(x, y):
    if inside_ellipse(x, y, 64, 54, 9, 9) or inside_ellipse(x, y, 96, 54, 9, 9):
        return (250, 220, 60) if not inside_ellipse(x, y, 64 + (x > 80) * 32, 54, 4, 4) else (10, 10, 10)
    if 76 <= x <= 84 and 60 <= y <= 70 and abs(x - 80) <= (70 - y) // 2:
        return (230, 150, 40)
    if inside_ellipse(x, y, 80, 72, 36, 42):
        return (120, 84, 50) if (x + y) % 7 else (150, 110, 70)
    if y < 40 and (inside_ellipse(x, y, 56, 32, 8, 14) or inside_ellipse(x, y, 104, 32, 8, 14)):
        return (120, 84, 50)
    return (255, 0, 255)


def ship(x, y):
    if y > 92:
        return (20, 60, 130) if (x // 6 + y // 3) % 4 else (60, 110, 180)
    if 70 <= y <= 92 and 24 + (y - 70) <= x <= 136 - (y - 70):
        return (110, 70, 40)
    if 78 <= x <= 82 and 14 <= y < 70:
        return (80, 50, 30)
    if 18 <= y <= 62 and 84 <= x <= 84 + (y - 18):
        return (236, 228, 206)
    return (150, 200, 240)


def castle(x, y):
    if y > 100:
        return (60, 120, 40)
    wall = 30 <= x <= 130 and y >= 60
    tower = (20 <= x <= 48 or 112 <= x <= 140) and y >= 30
    merlon = y >= 22 and y < 30 and ((20 <= x <= 48) or (112 <= x <= 140)) and (x // 5) % 2 == 0
    merlon = merlon or (52 <= y < 60 and 30 <= x <= 130 and (x // 6) % 2 == 0)
    if wall or tower or merlon:
        if 68 <= x <= 92 and y >= 78:
            return (40, 28, 20)
        return (150, 140, 128) if (x // 8 + y // 6) % 2 else (170, 160, 146)
    return (240, 170, 90) if y < 40 else (200, 180, 200)


def credit_pictures(out):
    os.makedirs(out, exist_ok=True)
    for name, pixel in (("owl", owl), ("ship", ship), ("castle", castle)):
        bmp24(os.path.join(out, name + ".bmp"), 160, 120, pixel)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--credits":
        credit_pictures(sys.argv[2])
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "intro.ppm"), "wb") as f:
        f.write(intro_frames())
    chord_wav(os.path.join(out, "intro.wav"), 3)
    with open(os.path.join(out, "clip43.ppm"), "wb") as f:
        f.write(test_frames(320, 240, 2))
    with open(os.path.join(out, "clip169.ppm"), "wb") as f:
        f.write(test_frames(384, 216, 2))


if __name__ == "__main__":
    main()
