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
    ValleyEight  "Valley of eight": eight players, each open to a human or a
                 computer: the four peoples of the sample map in their towns
                 and four bands of the same peoples, a hero and three
                 soldiers each, on open ground in the corners of the valley
                 (added to the copied map.obj.xml); victory "1 Elimination".

    OpenPeoples  "Open peoples": the sample valley whose towns and villages
                 take the people of their owner as the game starts: the
                 halls of Dunocorum, Castra Vetera and Gadir become
                 placeholder strongholds ("MutableStronghold"), Millbrook and
                 Brivodurum placeholder villages ("MutableVillage") of two
                 neutral owners; the first player chooses a people, the
                 second is Carthaginian, Gadir's owner does not take part.

Players the map leaves to a human or a computer have the control "Both";
the others are "Disabled".
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_armies as armies  # noqa: E402
import make_sample_game as sample  # noqa: E402
import make_sample_towns as towns  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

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
    "ValleyEight": {
        "name": "Valley of eight",
        "description": "Eight chiefs share the valley; the last one standing wins.",
        "victory": "1 Elimination",
        "players": [
            {"name": "Dunocorum", "race": "Gaul", "control": "Both", "ai": "", "rgb": (200, 40, 32),
             "start": (3536, 5136)},
            {"name": "Castra Vetera", "race": "Roman", "control": "Both", "ai": "", "rgb": (40, 72, 208),
             "start": (9576, 3944)},
            {"name": "Himilco", "race": "Carthage", "control": "Both", "ai": "", "rgb": (168, 56, 176),
             "start": (12100, 12650)},
            {"name": "Indortes", "race": "Iberian", "control": "Both", "ai": "", "rgb": (224, 176, 32),
             "start": (7750, 14250)},
            {"name": "Western woods", "race": "Gaul", "control": "Both", "ai": "", "rgb": (32, 160, 64),
             "band": ("GaulHero", "GaulAxeman", (4800, 11800))},
            {"name": "Eastern camp", "race": "Roman", "control": "Both", "ai": "", "rgb": (32, 176, 200),
             "band": ("RomanHero", "RomanLegionary", (12400, 8800))},
            {"name": "Northern shore", "race": "Carthage", "control": "Both", "ai": "", "rgb": (240, 120, 24),
             "band": ("CarthageHero", "CarthageSwordsman", (5200, 2800))},
            {"name": "Southern hills", "race": "Iberian", "control": "Both", "ai": "", "rgb": (120, 120, 120),
             "band": ("IberianHero", "IberianWarrior", (10400, 14000))},
        ],
    },
    "OpenPeoples": {
        "name": "Open peoples",
        "description": "Every town takes its chief's people; the villages follow the nearest chief.",
        "victory": "1 Elimination",
        "players": [
            {"name": "Dunocorum", "race": "Mutable", "control": "Both", "ai": "", "rgb": (200, 40, 32),
             "start": (3536, 5136)},
            {"name": "Castra Vetera", "race": "Carthage", "control": "Both", "ai": "", "rgb": (40, 72, 208),
             "start": (9576, 3944)},
            {"name": "Gadir", "race": "Carthage", "control": "Disabled", "ai": "", "rgb": (168, 56, 176),
             "start": (12100, 12650)},
        ],
        # Settlement name: its placeholder class and, for a new owner, that
        # player's index.
        "placeholders": {
            "Dunocorum": ("MutableStronghold", None),
            "Castra Vetera": ("MutableStronghold", None),
            "Gadir": ("MutableStronghold", None),
            "Millbrook": ("MutableVillage", None),
            "Brivodurum": ("MutableVillage", 9),
        },
    },
}
# A band: its hero and this many soldiers of its people behind it.
BAND_SOLDIERS = 3


def add_bands(players, objects_path):
    """Puts each player's band on the open ground nearest its wished-for place,
    away from the towns and armies already on the map, and sets the player's
    start at its hero. The new objects follow the top-level ones with numbers
    after the highest in the file, so the settlements' references stay."""
    with open(objects_path, "rb") as f:
        text = f.read().decode("ascii")
    objects, settlements = armies.split(text)
    taken = [(int(x), int(y)) for cls, x, y in re.findall(
        r'\t\tclass="([^"]*)"\r\n(?:\t[^\r]*\r\n)*?\tx="(-?\d+)"\r\n\ty="(-?\d+)"', settlements)
        if cls in towns.FIRST_TOWN_CLASSES]
    taken += [(x, y) for cls, x, y, _ in objects if cls.endswith("Hero")]
    # The grids are read from the repository's copy of the sample map.
    here = os.getcwd()
    os.chdir(ROOT)
    try:
        ground = towns.Ground()
    finally:
        os.chdir(here)
    number = max(int(n) for n in re.findall(r'\tnum="(\d+)"', text)) + 1
    made = ""
    for p, player in enumerate(players):
        if "band" not in player:
            continue
        hero, soldier, near = player["band"]
        parts = armies.army_places(dict(hero=hero, soldiers=[(soldier, BAND_SOLDIERS)]))
        hx, hy = armies.place(near, [o for _, o in parts], ground, taken)
        taken.append((hx, hy))
        player["start"] = (hx, hy)
        for cls, (ox, oy) in parts:
            attrs = [("Level", 0), ("UnitFlags", armies.UNIT_FLAGS.get(cls, armies.UNIT_STATE))] + towns.owner_attrs(p)
            flags = towns.FLAG_BASE | towns.FLAG_UNIT | (armies.FLAG_HERO if cls == hero else 0) | (1 << p)
            made += towns.element(cls, attrs, hx + ox, hy + oy, flags, (0, 1)).replace("{num}", str(number))
            number += 1
    at = text.find("\t\t<settlement\r\n")
    if at < 0:
        at = text.rfind("\t</mapobject>\r\n")
    with open(objects_path, "wb") as f:
        f.write((text[:at] + made + text[at:]).encode("ascii"))


def make_placeholders(placeholders, objects_path):
    """Turns the named settlements of the map into placeholders: the central
    building (the settlement's first building class) takes the placeholder
    class, and a settlement given a new owner passes with every building of
    it to that player."""
    with open(objects_path, "rb") as f:
        text = f.read().decode("ascii")
    done = set()

    def convert(match):
        head, body = match.group(1), match.group(2)
        name = re.search(r'\tname="([^"]*)"', head).group(1)
        if name not in placeholders:
            return match.group(0)
        cls, owner = placeholders[name]
        first = re.search(r'\tclassoffirstbuilding="([^"]*)"', head).group(1)
        head = head.replace('classoffirstbuilding="%s"' % first, 'classoffirstbuilding="%s"' % cls)
        body = body.replace('\t\tclass="%s"\r\n' % first, '\t\tclass="%s"\r\n' % cls)
        if owner is not None:
            old = int(re.search(r'\tplayer="(\d+)"', head).group(1)) - 1
            head = re.sub(r'\tplayer="\d+"', '\tplayer="%d"' % (owner + 1), head, count=1)
            body = body.replace('\tplayer="%d"\r\n' % (old + 1), '\tplayer="%d"\r\n' % (owner + 1))
            body = re.sub(r'\tflags="0x([0-9A-F]{8})"',
                          lambda m: '\tflags="0x%08X"' % (int(m.group(1), 16) & ~(1 << old) | (1 << owner)), body)
        done.add(name)
        return "\t\t<settlement\r\n" + head + ">\r\n" + body + "\t\t</settlement>\r\n"

    text = re.sub(r"\t\t<settlement\r\n(.*?)>\r\n(.*?)\t\t</settlement>\r\n", convert, text, flags=re.S)
    missing = set(placeholders) - done
    if missing:
        sys.exit("make_scenarios: no settlement named %s" % ", ".join(sorted(missing)))
    with open(objects_path, "wb") as f:
        f.write(text.encode("ascii"))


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
    out = os.path.abspath(sys.argv[2])
    if any("band" in p for p in scenario["players"]):
        add_bands(scenario["players"], os.path.join(out, "Maps", "sample", "map.obj.xml"))
    if "placeholders" in scenario:
        make_placeholders(scenario["placeholders"], os.path.join(out, "Maps", "sample", "map.obj.xml"))
    sample.write(os.path.join(out, "game.xml"), game_xml(scenario))
    # The sample game's player writer, over this scenario's players.
    sample.PLAYERS = scenario["players"]
    for slot in range(sample.SLOTS):
        sample.write(os.path.join(out, "player%d.xml" % slot), sample.player_xml(slot))
    sample.write(os.path.join(out, "Maps", "sample", "map.xml"), sample.map_xml())


if __name__ == "__main__":
    main()
