#!/usr/bin/env python3
"""Draws the notes' map icon (our own, drawn by code) and writes its
description; make_entities.py calls it.

Writes content/source/entities/MapObjects/Notes/: NoteFlag.ent.xml with the
image note_flag_run, eight frames one above the other (one column, eight
rows): a small scroll on a pole whose gold ring pulses. The build turns it
into the run-length image "MapObjects/Notes/note_flag_run.rle" that a note of
a Notes.xml names as its icon; the zoom map shows its rows one after
another, ten a second.
"""
import math
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_entities as ent  # noqa: E402
from make_marks import disc, line, ring  # noqa: E402

FOLDER = os.path.join(ent.OUT, "MapObjects", "Notes")
FRAMES = 8
FRAME_MS = 100
CELL, ORIGIN = (24, 24), (12, 12)
PAPER, INK, POLE, GOLD = (240, 228, 190), (70, 52, 30), (110, 80, 44), (250, 214, 110)


def draw_note(cv, phase):
    ox, oy = ORIGIN
    r = 8 + 3 * math.sin(phase * 2 * math.pi)
    ring(cv, ox, oy, r, r, 1.5, GOLD)
    line(cv, (ox - 4, oy + 6), (ox - 4, oy - 7), 2, POLE, 3)
    for y in range(oy - 7, oy):
        for x in range(ox - 3, ox + 5):
            cv.put(x, y, 4, PAPER)
    for y in (oy - 5, oy - 3):
        line(cv, (ox - 1, y), (ox + 3, y), 1, INK, 5)
    disc(cv, ox - 4, oy + 6, 1.5, 4, INK)
    cv.outline()


def make_note_icons(sheet):
    os.makedirs(FOLDER, exist_ok=True)
    frames = {}
    for f in range(FRAMES):
        cv = ent.Canvas(*CELL)
        draw_note(cv, f / float(FRAMES))
        frames[(0, f)] = cv
    ent.write_sheet(os.path.join(FOLDER, "note_flag_run.bmp"), frames, 1, FRAMES, CELL, (None,))
    offset = (-ORIGIN[0], -ORIGIN[1])
    images = [("note_flag_run", "index", FRAMES, 1)]
    anims = [("run", 1, 1, ent.framed([FRAME_MS] * FRAMES), (1, offset))]
    ent.write(os.path.join(FOLDER, "NoteFlag.ent.xml"), ent.entity_xml(
        "NoteFlag", "visual", 1, "", images, [("mark", 1, offset[0], offset[1], 1043)],
        [("shown", 1, 1, 65536)], anims, state_offset=offset))
    sheet.append(("NoteFlag", [frames[(0, 0)], frames[(0, FRAMES // 2)]]))


if __name__ == "__main__":
    make_note_icons([])
