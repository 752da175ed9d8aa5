#!/usr/bin/env python3
"""Draws the heroes of the four peoples (called by make_entities.py).

A hero is drawn as its people's soldier in gilded gear, with a cloak in the
player's colour on its back and a plume on its head; the pictures and the
description go to content/source/entities/Units/<people>/Hero/.
"""
import math
import os

import make_entities as me

# Gilded metal and the plume's colour of each people's hero.
HEROES = {
    "Gaul": dict(metal=(222, 186, 84), plume=(235, 235, 225)),
    "Rome": dict(metal=(230, 196, 96), plume=(200, 30, 40)),
    "Carthage": dict(metal=(214, 178, 70), plume=(120, 40, 150)),
    "Iberia": dict(metal=(206, 176, 92), plume=(30, 30, 30)),
}
CLOAK = ("player", 0.7)


def hero_extra(plume):
    """The cloak and the plume, drawn over a frame of the soldier."""

    def extra(cv, facing, phase, walking, origin, pose):
        if pose and "fall" in pose:
            return  # a falling hero loses neither: the soldier's fall shows
        fx, fy = me.norm(me.FACINGS[facing])
        rx, ry = -fy, fx
        ox, oy = origin
        bob = abs(math.cos(phase)) * (1.0 if walking else 0.0) + (0.4 * math.sin(phase) if not walking else 0.0)
        sway = math.sin(phase) * (1.2 if walking else 0.3)

        def at(f, r, z):
            x, y = fx * f + rx * r, fy * f + ry * r
            return (ox + x, oy + y * me.K - z, y + z * me.K)

        # The cloak: from the shoulders down the back, wider at the hem.
        for i in range(6):
            t = i / 5.0
            z = 20 + bob - t * 12
            half = 4.0 + t * 1.5
            left, right = at(-3.0 - t * (1.5 + sway), -half, z), at(-3.0 - t * (1.5 + sway), half, z)
            me.capsule(cv, left, right, 1.3, me.shade(CLOAK, 0.85 + 0.15 * (1 - t)))
        # The plume over the helmet.
        for i in range(4):
            c = at(-0.5 - i * 0.9, 0, 29 + bob + i * 0.6 - i * i * 0.25)
            me.sphere(cv, c[0], c[1], c[2] + 3, 1.3, 1.6, plume)

    return extra


def make_heroes(sheet):
    for people, look in HEROES.items():
        key = people + "Hero"
        me.PEOPLES[key] = dict(me.PEOPLES[people], metal=look["metal"])
        try:
            me.make_unit_entity(sheet, key, "Hero", os.path.join(me.OUT, "Units", people, "Hero"),
                                hero_extra(look["plume"]))
        finally:
            del me.PEOPLES[key]


if __name__ == "__main__":
    make_heroes([])
