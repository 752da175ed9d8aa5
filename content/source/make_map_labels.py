#!/usr/bin/env python3
"""Writes the place names of the sample map (all our own).

Run from the repository root; writes content/packs/maps/maps/sample/labels.xml,
the map labels that the zoom map writes over its picture: a "root" element
with one "label" element per place, each with its text (a translation key of
the context "map label"), x and y in map units, laid out as the game writes
the file (CR LF line ends, tab indentation, one attribute a line). The places
follow the sample map's features (content/source/make_sample_map.py draws
them by the same formulas). The output is committed, so the build does not
need Python.
"""
import math
from xml.sax.saxutils import quoteattr

OUT = "content/packs/maps/maps/sample/labels.xml"
TCELLS = 256  # 64-unit terrain cells a row of the 16384 map
CELL = 64


def river_x(row):
    return int(TCELLS * 0.42 + 14 * math.sin(row / 17.0) + 6 * math.sin(row / 7.3))


def places():
    lake = (TCELLS * 0.55, TCELLS * 0.72)
    ford_row = int(TCELLS * 0.30) + 2
    return [
        ("Silver Lake", int(lake[0] * CELL), int(lake[1] * CELL)),
        ("North River", river_x(24) * CELL + 900, 24 * CELL),
        ("The Ford", river_x(ford_row) * CELL + 700, ford_row * CELL - 300),
        ("Old Fields", 46 * CELL, 65 * CELL),
        ("East Farms", 177 * CELL, 155 * CELL),
    ]


def main():
    lines = ["\t<root>"]
    for text, x, y in places():
        lines += ["\t\t<label", f"\t\t\ttext={quoteattr(text)}", f'\t\t\tx="{x}"', f'\t\t\ty="{y}"/>']
    lines.append("\t</root>")
    with open(OUT, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
