#!/usr/bin/env python3
"""Makes the sample game folder (all original, written by this script).

Run from the repository root; writes content/games/sample/: game.xml,
player0.xml to player15.xml, Maps/sample/map.xml and env.42 (the game's first
script environment: the intro's visit counter and the state of the sample
upgrades), in the exact text and bytes the
game's own writers produce (tab indentation, CRLF line ends, one attribute a
line), and data/settings.xml in content/packs/data, which names the folder as a
single game of two players: slot 0 a human Gaul, slot 1 a computer Roman. The
other slots are disabled. Beside it the network games of the same folder:
data/settings-lan.xml for two machines of a LAN (192.168.1.2 and 192.168.1.3,
to be changed to the machines' own addresses) and data/settings-local.xml for
three machines sharing one host on 127.0.0.2 to 127.0.0.4 (each started with
"-netaddr=" naming its own); every machine plays the slot of its address. The build copies the sample map's grids and objects
beside Maps/sample/map.xml and packs the folder with "zpak block" into
<run>/games/sample.BFZP. The outputs are committed, so the build needs no
Python.
"""
import os
import struct

OUT = "content/games/sample"
SETTINGS = "content/packs/data/data/settings.xml"
SLOTS = 16
SELF_RELATION = 0x35
# 24-bit colours and start points of the playing slots: the view opens on
# the local player's start, so each lies at its people's hall or camp (the
# Gauls' hall of Dunocorum, the Romans' of Castra Vetera, the Carthaginian
# camp in the south-east, the Iberian band in the south).
PLAYERS = [
    {"name": "Brenna", "race": "Gaul", "control": "Human", "ai": "", "rgb": (200, 40, 32),
     "start": (3536, 5136)},
    {"name": "Cassius", "race": "Roman", "control": "Computer", "ai": "default", "rgb": (40, 72, 208),
     "start": (9576, 3944)},
    {"name": "Himilco", "race": "Carthage", "control": "Computer", "ai": "default", "rgb": (168, 56, 176),
     "start": (12100, 12650)},
    {"name": "Indortes", "race": "Iberian", "control": "Computer", "ai": "default", "rgb": (224, 176, 32),
     "start": (7750, 14250)},
]
MAP = {"name": "sample", "displayname": "Sample",
       "descr": "A river valley with a ford, hills and a forest.", "size": 16384,
       "explored": "", "nofog": 0, "noexplore": 0,
       # The start point of the sample map (make_sample_map.py): its ford.
       "start": (5808, 5200)}


def escape(text):
    """The attribute escapes of the game's XML writer and reader."""
    table = {"\n": "\\n", "\r": "\\r", '"': "\\'", "&": "\\a", "<": "\\l", ">": "\\g", "\\": "\\\\"}
    return "".join(table.get(c, c) for c in text)


def attr(tabs, name, value, ending="\r\n"):
    return "%s%s=\"%s\"%s" % (tabs, name, escape(str(value)), ending)


def colour15(rgb):
    r, g, b = rgb
    return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def game_xml():
    rows = [("adventure", 0), ("name", "Sample Valley"), ("author", "zovm"),
            ("description", "Four peoples meet at the ford."), ("last_edited_map", "sample"),
            ("start_map", "sample"), ("victory_condition", "valley_war"), ("victory_threshold", ""),
            ("single_only", 0), ("start_player", 0), ("season", "spring"), ("user_interface", 0)]
    text = "\t<game>\r\n\t\t<properties\r\n"
    for i, (name, value) in enumerate(rows):
        text += attr("\t\t\t", name, value, "/>\r\n" if i == len(rows) - 1 else "\r\n")
    return text + "\t</game>\r\n"


def player_xml(slot):
    playing = slot < len(PLAYERS)
    p = PLAYERS[slot] if playing else None
    relations = "".join("%08x" % (SELF_RELATION if i == slot else 0) for i in range(SLOTS))
    rows = [("id", slot), ("name", p["name"] if playing else "Player %d" % (slot + 1)),
            ("race", p["race"] if playing else "Random"),
            ("control", p["control"] if playing else "Disabled"), ("AI", p["ai"] if playing else ""),
            ("difficulty", 3), ("startx", p["start"][0] if playing else 0),
            ("starty", p["start"][1] if playing else 0),
            ("color", colour15(p["rgb"]) if playing else 0), ("allied", 0), ("bonus", -1),
            ("relations", relations)]
    text = "\t<playerdata\r\n"
    for i, (name, value) in enumerate(rows):
        text += attr("\t\t", name, value, "/>\r\n" if i == len(rows) - 1 else "\r\n")
    return text


def map_xml():
    m = MAP
    text = "\t<map\r\n"
    text += attr("\t\t", "name", m["name"]) + attr("\t\t", "displayname", m["displayname"])
    text += attr("\t\t", "descr", m["descr"], ">\r\n")
    text += "\t\t<size\r\n" + attr("\t\t\t", "x", m["size"]) + attr("\t\t\t", "y", m["size"], "/>\r\n")
    text += "\t\t<user_art\r\n" + attr("\t\t\t", "explored", m["explored"], "/>\r\n")
    text += "\t\t<expl\r\n" + attr("\t\t\t", "NoFog", m["nofog"]) + attr("\t\t\t", "NoExplore", m["noexplore"], "/>\r\n")
    text += "\t\t<start_pt\r\n" + attr("\t\t\t", "x", m["start"][0]) + attr("\t\t\t", "y", m["start"][1], "/>\r\n")
    return text + "\t</map>\r\n"


# The game's first script environment: the number of times the intro has run
# and the upgrades of the commands file upgrades.xml, not taken yet.
ENVIRONMENT = {
    "/sample/visits": "0",
    "/sample/Player1/Ironworking": "",
    "/sample/Settlement0/Palisade": "",
}


def env_42(values):
    """The environment as the game's binary save stream holds it: the entry
    count, then each key and value as a 4-byte length and its bytes, in
    bytewise key order."""
    def string(text):
        data = text.encode("utf-8")
        return struct.pack("<I", len(data)) + data
    out = struct.pack("<i", len(values))
    for key in sorted(values, key=lambda k: k.encode("utf-8")):
        out += string(key) + string(values[key])
    return out


# The machines of the network games, one per human slot from the first.
NETWORK_GAMES = {
    "content/packs/data/data/settings-lan.xml": ["192.168.1.2", "192.168.1.3"],
    "content/packs/data/data/settings-local.xml": ["127.0.0.2", "127.0.0.3", "127.0.0.4"],
}


def settings_xml(machines=None):
    kind = "multi" if machines else "single"
    lines = ["<test>",
             "\t<game name=\"games/sample\" type=\"%s\"/>" % kind,
             "\t<settings decoranims=\"yes\" colorize=\"no\" syncseed=\"111\" normseed=\"22\"/>"]
    for slot, p in enumerate(PLAYERS):
        r, g, b = p["rgb"]
        if machines and slot < len(machines):
            lines.append("\t<player id=\"%d\" red=\"%d\" green=\"%d\" blue=\"%d\" ip=\"%s\" ai=\"\" difficulty=\"2\"/>"
                         % (slot + 1, r, g, b, machines[slot]))
            continue
        lines.append("\t<player id=\"%d\" red=\"%d\" green=\"%d\" blue=\"%d\" ai=\"%s\" difficulty=\"2\"/>"
                     % (slot + 1, r, g, b, p["ai"]))
    lines.append("\t<thisplayer id=\"1\"/>")
    lines.append("</test>")
    return "\r\n".join(lines) + "\r\n"


def main():
    write(os.path.join(OUT, "game.xml"), game_xml())
    for slot in range(SLOTS):
        write(os.path.join(OUT, "player%d.xml" % slot), player_xml(slot))
    write(os.path.join(OUT, "Maps", MAP["name"], "map.xml"), map_xml())
    with open(os.path.join(OUT, "env.42"), "wb") as f:
        f.write(env_42(ENVIRONMENT))
    write(SETTINGS, settings_xml())
    for path, machines in NETWORK_GAMES.items():
        write(path, settings_xml(machines))


if __name__ == "__main__":
    main()
