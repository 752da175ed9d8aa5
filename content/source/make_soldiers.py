#!/usr/bin/env python3
"""Draws the close-quarters soldiers of the Carthaginians and the Iberians
(all our own, drawn by code); make_entities.py calls it.

Writes content/source/entities/Units/Carthage/Swordsman/ and
Units/Iberia/Bladesman/: the same pictures, animations and points as every
unit of make_entities.py (8 facings: walk, stand, an attack, two deaths, two
idles), in each people's own dress and arms. Their ranged soldiers wear the
people's unit drawn by make_entities.py (the Carthaginian spearman, the
Iberian slinger).
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_entities as ent  # noqa: E402

# The soldiers by people, in the looks make_entities.draw_unit knows.
SOLDIERS = {
    "Carthage": dict(unit="Swordsman", leg=(170, 130, 95), helmet="cone", metal=(205, 175, 95), weapon="sword",
                     shield="oval", hair=(35, 28, 22)),
    "Iberia": dict(unit="Bladesman", leg=(95, 80, 64), helmet="horns", metal=(140, 140, 146), weapon="sword",
                   shield="round", hair=(45, 32, 24)),
}


def make_soldiers(sheet):
    """Draws the soldiers as make_entities draws its units, with the looks
    above in place of the peoples' own for the time of the drawing."""
    peoples = ent.PEOPLES
    ent.PEOPLES = SOLDIERS
    try:
        ent.make_units(sheet)
    finally:
        ent.PEOPLES = peoples


if __name__ == "__main__":
    make_soldiers([])
