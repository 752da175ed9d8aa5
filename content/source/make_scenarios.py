#!/usr/bin/env python3
"""Makes the scenarios the game setup page offers (all original).

    make_scenarios.py NAME OUTDIR

writes the game folder of scenario NAME into OUTDIR: game.xml, player0.xml to
player15.xml and Maps/sample/map.xml, in the text the game's own writers
produce. Both scenarios play on the sample map (make_sample_map.py), whose
grids and objects the build copies beside map.xml before it packs the folder
with "zpak block" into <run>/Scenarios/NAME.BFZP (nothing of it is committed):

    RiverDuel    "River duel": two players, each people left to the player,
                 victory "1 Elimination".
    FourPeoples  "Four peoples": three players of free choice and the
                 Carthaginians of the south-east, a computer player the map
                 keeps; victory "2 Conquest".

Players the map leaves to a human or a computer have the control "Both";
the others are "Disabled".
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_game as sample  # noqa: E402

SCENARIOS = {
    "RiverDuel": {
        "name": "River duel",
        "description": "Two peoples hold the banks of the ford; the last one standing wins.",
        "victory": "1 Elimination",
        "players": [
            {"name": "West bank", "race": "Mutable", "control": "Both", "ai": "", "rgb": (200, 40, 32),
             "start": (3536, 5136)},
            {"name": "East bank", "race": "Mutable", "control": "Both", "ai": "", "rgb": (40, 72, 208),
             "start": (9576, 3944)},
        ],
    },
    "FourPeoples": {
        "name": "Four peoples",
        "description": "Three chiefs and the Carthaginian camp share the valley; take every building to win.",
        "victory": "2 Conquest",
        "players": [
            {"name": "Dunocorum", "race": "Gaul", "control": "Both", "ai": "", "rgb": (200, 40, 32),
             "start": (3536, 5136)},
            {"name": "Castra Vetera", "race": "Mutable", "control": "Both", "ai": "", "rgb": (40, 72, 208),
             "start": (9576, 3944)},
            {"name": "Himilco", "race": "Carthage", "control": "Computer", "ai": "DEFAULT",
             "rgb": (168, 56, 176), "start": (12100, 12650)},
            {"name": "Indortes", "race": "Mutable", "control": "Both", "ai": "", "rgb": (224, 176, 32),
             "start": (7750, 14250)},
        ],
    },
}


def game_xml(s):
    rows = [("adventure", 0), ("name", s["name"]), ("author", "zovm"), ("description", s["description"]),
            ("last_edited_map", "sample"), ("start_map", "sample"), ("victory_condition", s["victory"]),
            ("victory_threshold", ""), ("single_only", 0), ("start_player", 0), ("season", "spring"),
            ("user_interface", 0)]
    text = "\t<game>\r\n\t\t<properties\r\n"
    for i, (name, value) in enumerate(rows):
        text += sample.attr("\t\t\t", name, value, "/>\r\n" if i == len(rows) - 1 else "\r\n")
    return text + "\t</game>\r\n"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        sys.exit(__doc__)
    scenario = SCENARIOS[sys.argv[1]]
    out = sys.argv[2]
    sample.write(os.path.join(out, "game.xml"), game_xml(scenario))
    # The sample game's player writer, over this scenario's players.
    sample.PLAYERS = scenario["players"]
    for slot in range(sample.SLOTS):
        sample.write(os.path.join(out, "player%d.xml" % slot), sample.player_xml(slot))
    sample.write(os.path.join(out, "Maps", "sample", "map.xml"), sample.map_xml())


if __name__ == "__main__":
    main()
