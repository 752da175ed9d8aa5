#!/usr/bin/env python3
"""Makes the sample adventure (all original, written by this script).

The adventure joins the sample map ("sample", the river valley) to a second,
small map ("glade", a forest glade 4096 units square). A party of the Gauls,
their hero and a few warriors, starts at the valley's ford; an exit area in
the valley's north-west leads to the glade, whose exit area in its south leads
back. Each map has a town of nobody's with an inn (a town hall of class "Inn")
whose entry the inn travel panel lists. Entry points are named objects: the
party arriving in the glade stands in the area "FromValley", coming back in
the valley's area "FromGlade".

Run from the repository root without arguments, it writes the committed text:
  content/games/adventure/: game.xml (an adventure, start map "sample"),
    player0.xml to player15.xml, Maps/sample/map.xml and Maps/glade/map.xml,
    env.42 (the inns' list with their places on the overview map),
    and the adventure's texts local/<Language>/adventure.loc.xml (with the
    "notes.xml" each language folder needs to be used, which holds the
    translations of the adventure's notes); the notes Notes.xml and
    Maps/glade/Notes.xml, the glade's note texts local/<Language>/Maps/glade/Notes.xml;
    the valley's old road, Maps/sample/Sequences/ (a map sequence that changes
    maps by name when the party's hero reaches its waymark);
  content/packs/data/data/classes/Inn.sc.xml, the inns' class;
  content/packs/data/data/settings-adventure.xml, the settings variant that
    starts the adventure ("-settings=data/settings-adventure.xml").
With "--build STAGE" (run by the build on the staged game folder, after the
sample map was copied into STAGE/Maps/sample) it writes what is not committed:
the glade's grids, objects and classes under STAGE/Maps/glade/, and adds the
adventure's objects (the exit to the glade, the entry "FromGlade", the inn
town "Ford Inn") to STAGE/Maps/sample/map.obj.xml. The sample map folder in
content/packs stays as it is.
"""
import os
import re
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_sample_game import PLAYERS, SLOTS, attr, colour15, env_42, escape, write  # noqa: E402

OUT = "content/games/adventure"
CLASSES = "content/packs/data/data/classes"
SETTINGS = "content/packs/data/data/settings-adventure.xml"

# The glade: grass, a ring of forest, a dirt road from the south exit to the
# town in the middle.
GLADE = {"name": "glade", "displayname": "Glade", "descr": "A quiet forest glade with an inn.",
         "size": 4096, "start": (2048, 3400)}
VALLEY = {"name": "sample", "displayname": "Sample",
          "descr": "A river valley with a ford, hills and a forest.", "size": 16384, "start": (5808, 5200)}
GRASS, DIRT, FOREST = 1, 2, 3
# Where the inns stand on the adventure's overview map (global_map.bmp):
# the valley's ford in the south-east, the glade in the north-west.
GLOBAL_MAP_PLACES = [(420, 360), (110, 100)]

# The party: the Gauls' hero and three warriors, at the valley's ford.
PARTY = [("GaulHero", 5700, 5300), ("GaulAxeman", 5620, 5380), ("GaulAxeman", 5780, 5380),
         ("GaulSlinger", 5700, 5440)]
# Object flags: party member, unit, hero, building; the owner's bit of player 1.
PARTY_FLAG, UNIT_FLAG, HERO_FLAG, BUILDING_FLAG = 0x80000, 0x400000, 0x1000000, 0x800000
PLAYER1_BIT = 0x1

# Each map's additions: its exit (an adventure area leading to the other
# map's entry), its entry area (a named object), its inn town.
EXITS = {
    "sample": {"exit": (1600, 1600, 2200, 2200), "nextmap": "glade", "target": "FromValley",
               "entry": (2400, 2400, 2800, 2800), "entryname": "FromGlade",
               "inn": ("Ford Inn", 2900, 1900)},
    "glade": {"exit": (1800, 3700, 2300, 4000), "nextmap": "sample", "target": "FromGlade",
              "entry": (1850, 3200, 2250, 3500), "entryname": "FromValley",
              "inn": ("Glade Inn", 2048, 1700)},
}

# The adventure's texts (key, German): the inns' and the exits' names.
ADVENTURE_TEXTS = [
    ("Ford Inn", "Gasthaus an der Furt"),
    ("Glade Inn", "Gasthaus auf der Lichtung"),
    ("The Sample Adventure", "Das Beispielabenteuer"),
    ("To the glade", "Zur Lichtung"),
    ("Back to the valley", "Zurück ins Tal"),
]
# The inns' texts (data/classes/scripts/inn_travel.vs): key, English,
# German; the maps' folder names become the places' names.
TRAIL_TEXTS = [
    ("sample", "the valley", "das Tal"),
    ("glade", "the glade", "die Lichtung"),
    ("Resting in %s1, your journey is kept as %s2.", "Resting in %s1, your journey is kept as %s2.",
     "In %s1 wird gerastet, Ihre Reise ist als %s2 gesichert."),
    ("The old road leads on to the glade.", "The old road leads on to the glade.",
     "Die alte Straße führt weiter zur Lichtung."),
]

# The valley's old road (a map sequence): once the party's hero comes within
# OLD_ROAD_RADIUS of the waymark, on the way from the ford towards the
# glade, the road takes the party on to the glade, named as the map is, to
# its entry "FromValley". Once only: the environment keeps that it was taken.
OLD_ROAD = (3600, 3400)
OLD_ROAD_RADIUS = 300


# The notes the inns' script gives and takes (id, text, icon, map, x, y): the
# adventure's own and the glade's; the icon is the build's run-length image of
# content/source/make_note_icons.py. The German texts and titles follow.
NOTE_ICON = "MapObjects/Notes/note_flag_run.rle"
GAME_NOTES = [
    ("The ford", "The party gathered at the ford of the valley.", NOTE_ICON, "sample", 5700, 5300),
    ("The glade inn", "An inn stands in the middle of the forest glade.", NOTE_ICON, "glade", 2048, 2048),
    ("The journey", "Walk from the valley to the glade and back again.", "", "", -1, -1),
]
GLADE_NOTES = [
    ("The clearing", "The road from the valley ends in a clearing.", NOTE_ICON, "glade", 2048, 3000),
]
NOTE_TEXTS = [
    ("The ford", "Die Furt"),
    ("The party gathered at the ford of the valley.", "Die Gruppe hat sich an der Furt im Tal gesammelt."),
    ("The glade inn", "Das Gasthaus der Lichtung"),
    ("An inn stands in the middle of the forest glade.", "Mitten auf der Waldlichtung steht ein Gasthaus."),
    ("The journey", "Die Reise"),
    ("Walk from the valley to the glade and back again.", "Wandert vom Tal zur Lichtung und wieder zurück."),
]
GLADE_NOTE_TEXTS = [
    ("The clearing", "Die Lichtung"),
    ("The road from the valley ends in a clearing.", "Die Straße aus dem Tal endet auf einer Lichtung."),
]


# ---------------------------------------------------------------- committed text

def old_road_sequences():
    return ('<sequences>\n\t<sequence\n\t\tname="OldRoad"\n'
            '\t\tscript="CurrentMap/Sequences/old_road.vs"/>\n</sequences>\n')


def old_road_script():
    return """// void
/* The valley's old road: when the party's hero reaches the waymark between
   the ford and the glade, the road leads the party on to the glade (the map
   named "glade", its entry "FromValley"). Once only: the environment keeps
   that the road was taken, so a party back from the glade walks past. */
Query hero;
while (EnvReadString("/sample/OldRoad") == "") {
\thero = ObjsInCircle(Point(%d, %d), %d, "GaulHero");
\tif (hero.count() > 0) {
\t\tEnvWriteString("/sample/OldRoad", "taken");
\t\tShowAnnouncement("oldroad", Translate("The old road leads on to the glade."));
\t\tChangeMap("glade", "FromValley");
\t}
\tSleep(500);
}
""" % (OLD_ROAD[0], OLD_ROAD[1], OLD_ROAD_RADIUS)


def notes_xml(notes):
    """A Notes.xml as the game and the editor write it."""
    text = "\t<notes>\r\n"
    for nid, body, icon, map_name, x, y in notes:
        text += "\t\t<note\r\n"
        for name, value in (("id", nid), ("text", body), ("icon", icon), ("map", map_name), ("locationx", x)):
            text += attr("\t\t\t", name, value)
        text += attr("\t\t\t", "locationy", y, "/>\r\n")
    return text + "\t</notes>\r\n"


def note_translations(texts, german):
    """The notes' texts and titles of a language (the English ones stay as they are)."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<translationtable>"]
    for key, de in texts if german else []:
        lines.append('\t<translationtableentry text="%s" result="%s"/>' % (escape(key), escape(de)))
    lines.append("</translationtable>")
    return "\n".join(lines) + "\n"


def game_xml():
    rows = [("adventure", 1), ("name", "The Sample Adventure"), ("author", "zovm"),
            ("description", "A party of Gauls walks from the valley to the glade and back."),
            ("last_edited_map", "sample"), ("start_map", "sample"), ("victory_condition", ""),
            ("victory_threshold", ""), ("single_only", 1), ("start_player", 0), ("season", "spring"),
            ("user_interface", 0)]
    text = "\t<game>\r\n\t\t<properties\r\n"
    for i, (name, value) in enumerate(rows):
        text += attr("\t\t\t", name, value, "/>\r\n" if i == len(rows) - 1 else "\r\n")
    return text + "\t</game>\r\n"


def player_xml(slot):
    # The Gauls play; every other slot is disabled.
    playing = slot == 0
    p = PLAYERS[0]
    relations = "".join("%08x" % (0x35 if i == slot else 0) for i in range(SLOTS))
    rows = [("id", slot), ("name", p["name"] if playing else "Player %d" % (slot + 1)),
            ("race", p["race"] if playing else "Random"), ("control", "Human" if playing else "Disabled"),
            ("AI", ""), ("difficulty", 3), ("startx", VALLEY["start"][0] if playing else 0),
            ("starty", VALLEY["start"][1] if playing else 0), ("color", colour15(p["rgb"]) if playing else 0),
            ("allied", 0), ("bonus", -1), ("relations", relations)]
    text = "\t<playerdata\r\n"
    for i, (name, value) in enumerate(rows):
        text += attr("\t\t", name, value, "/>\r\n" if i == len(rows) - 1 else "\r\n")
    return text


def map_xml(m):
    text = "\t<map\r\n"
    text += attr("\t\t", "name", m["name"]) + attr("\t\t", "displayname", m["displayname"])
    text += attr("\t\t", "descr", m["descr"], ">\r\n")
    text += "\t\t<size\r\n" + attr("\t\t\t", "x", m["size"]) + attr("\t\t\t", "y", m["size"], "/>\r\n")
    text += "\t\t<user_art\r\n" + attr("\t\t\t", "explored", "", "/>\r\n")
    text += "\t\t<expl\r\n" + attr("\t\t\t", "NoFog", 0) + attr("\t\t\t", "NoExplore", 0, "/>\r\n")
    text += "\t\t<start_pt\r\n" + attr("\t\t\t", "x", m["start"][0]) + attr("\t\t\t", "y", m["start"][1], "/>\r\n")
    return text + "\t</map>\r\n"


def inn_class():
    return """<?xml version="1.0" encoding="UTF-8"?>
<!-- An adventure inn: the hall of a small town of nobody's where a party
     rests; the inn travel panel lists the inns of the adventure and takes
     the party from one to another. A town hall of kind "Inn". -->
<class id="Inn" parent="Building" cpp_class="CVXTownHall" entity="Buildings/Gaul/Hut/Hut.ent.xml">
\t<properties maxhealth="1000" radius="100" selection_radius="110" sight="500" is_central_building="1"
\t\tproduces_gold="0" produces_food="1" max_population="10" population="4" max_units="2"
\t\tsettlement_gold="0" settlement_food="40" settlement_maxgold="100" settlement_maxfood="200"
\t\tcapture_health_percent="50" exit_interval="2000"
\t\tdisplay_name="Inn" display_name_plural="Inns"/>
\t<!-- The inn's order "travel" (anyone may give it) opens the travel panel. -->
\t<method sig="travel" vs="data/classes/scripts/inn_travel.vs"/>
</class>
"""


def settings_xml():
    r, g, b = PLAYERS[0]["rgb"]
    lines = ["<test>",
             "\t<game name=\"games/adventure\" type=\"adventure\"/>",
             "\t<settings decoranims=\"yes\" colorize=\"no\" syncseed=\"111\" normseed=\"22\"/>",
             "\t<player id=\"1\" red=\"%d\" green=\"%d\" blue=\"%d\" ai=\"\" difficulty=\"2\"/>" % (r, g, b),
             "\t<thisplayer id=\"1\"/>",
             "</test>"]
    return "\r\n".join(lines) + "\r\n"


def translations(german):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<translationtable>"]
    for key, de in ADVENTURE_TEXTS:
        lines.append('\t<translationtableentry text="%s" result="%s"/>' % (escape(key), escape(de if german else key)))
    for key, en, de in TRAIL_TEXTS:
        lines.append('\t<translationtableentry text="%s" result="%s"/>' % (escape(key), escape(de if german else en)))
    lines.append("</translationtable>")
    return "\n".join(lines) + "\n"


def inn_environment():
    """The adventure's first environment (env.42): both inns entered as the
    editor's inn list keeps them, open, each with its map folder, its town
    hall's object name, its display name (a key of the adventure's texts) and
    its place on the overview map, so that the travel window shows the glade's
    inn before the party's first visit there."""
    values = {"/Inns/": str(len(EXITS))}
    for index, (folder, (x, y)) in enumerate(zip(("sample", "glade"), GLOBAL_MAP_PLACES)):
        display = EXITS[folder]["inn"][0]
        entry = "/Inns/%d" % index
        values[entry] = "1"
        for field, value in (("map_folder", folder), ("name", display.replace(" ", "")),
                             ("display_name", display), ("state", "1"), ("x", str(x)), ("y", str(y))):
            values[entry + "/" + field] = value
    return values


def write_committed():
    write(os.path.join(OUT, "game.xml"), game_xml())
    for slot in range(SLOTS):
        write(os.path.join(OUT, "player%d.xml" % slot), player_xml(slot))
    for m in (VALLEY, GLADE):
        write(os.path.join(OUT, "Maps", m["name"], "map.xml"), map_xml(m))
    write(os.path.join(OUT, "Maps", "sample", "Sequences", "sequences.xml"), old_road_sequences())
    write(os.path.join(OUT, "Maps", "sample", "Sequences", "old_road.vs"), old_road_script())
    write(os.path.join(OUT, "Notes.xml"), notes_xml(GAME_NOTES))
    with open(os.path.join(OUT, "env.42"), "wb") as f:
        f.write(env_42(inn_environment()))
    write(os.path.join(OUT, "Maps", "glade", "Notes.xml"), notes_xml(GLADE_NOTES))
    for language, german in (("English", False), ("German", True)):
        folder = os.path.join(OUT, "local", language)
        write(os.path.join(folder, "notes.xml"), note_translations(NOTE_TEXTS, german))
        write(os.path.join(folder, "Maps", "glade", "Notes.xml"), note_translations(GLADE_NOTE_TEXTS, german))
        write(os.path.join(folder, "adventure.loc.xml"), translations(german))
    write(os.path.join(CLASSES, "Inn.sc.xml"), inn_class())
    write(SETTINGS, settings_xml())


# ---------------------------------------------------------------- build time

def grid_file(path, cell, bits, size, data):
    with open(path, "wb") as f:
        f.write(struct.pack("<5I", 0x47524944, cell, bits, size, size))
        f.write(bytes(data))


def glade_grids(folder):
    size = GLADE["size"]
    tcells = size // 64
    terrain = bytearray()
    for y in range(tcells):
        for x in range(tcells):
            edge = min(x, y, tcells - 1 - x, tcells - 1 - y)
            road = abs(x - tcells // 2) <= 1 and y >= tcells // 2
            terrain.append(DIRT if road else FOREST if edge < 4 and not (y > tcells - 8 and road) else GRASS)
    nodes = size // 32
    heights = bytes(40 + ((x * 7 + y * 3) % 5) for y in range(nodes) for x in range(nodes))
    grid_file(os.path.join(folder, "terrain.terrain.grid"), 64, 8, size, terrain)
    grid_file(os.path.join(folder, "terrain.height.grid"), 32, 8, size, heights)
    # No light grid: the map computes it from the heights when it loads.
    grid_file(os.path.join(folder, "terrain.trans.grid"), 64, 4, size, bytes(tcells * tcells // 2))
    grid_file(os.path.join(folder, "terrain.decor.grid"), 64, 16, size, bytes(tcells * tcells * 2))
    pcells = size // 16
    grid_file(os.path.join(folder, "terrain.pass.grid"), 16, 1, size, bytes(pcells * pcells // 8))


def scriptobj(cls, num, x, y, flags, extra=()):
    text = "\t<scriptobj\r\n\t\tclass=\"%s\"\r\n\t\tnum=\"%d\"\r\n" % (cls, num)
    for name, value in extra:
        text += "\t%s=\"%s\"\r\n" % (name, escape(str(value)))
    text += "\tx=\"%d\"\r\n\ty=\"%d\"\r\n\tflags=\"0x%08x\"\r\n\tdir.x=\"0\"\r\n\tdir.y=\"1\"/>\r\n" % (x, y, flags)
    return text


def area(cls, num, rect, more=()):
    left, top, right, bottom = rect
    extra = list(more) + [("type", 0), ("top", top), ("bottom", bottom), ("right", right), ("left", left),
                          ("player", 15), ("healthperc", 100), ("inventorysize", 0)]
    return scriptobj(cls, num, (left + right) // 2, (top + bottom) // 2, 0x80004000, extra)


def additions(map_name, first_num, settlement_id):
    """The map's exit, entry and inn town: (objects, settlements, groups)."""
    e = EXITS[map_name]
    num = first_num
    objects = area("AdvArea", num, e["exit"], [("nextmap", e["nextmap"]), ("targetarea", e["target"])])
    exit_num = num
    num += 1
    objects += area("Area", num, e["entry"])
    entry_num = num
    num += 1
    inn_name, ix, iy = e["inn"]
    hall = scriptobj("Inn", num, ix, iy, 0x80804000, [("data", -1), ("player", 15), ("healthperc", 100),
                                                       ("inventorysize", 0)])
    settlement = ("\t\t<settlement\r\n\t\t\tid=\"%d\"\r\n\t\t\tplayer=\"15\"\r\n\t\t\tclassoffirstbuilding=\"Inn\"\r\n"
                  "\t\t\tmaxpopulation=\"10\"\r\n\t\t\tmaxgold=\"100\"\r\n\t\t\tmaxfood=\"200\"\r\n"
                  "\t\t\tpopulation=\"4\"\r\n\t\t\tgold=\"0\"\r\n\t\t\tfood=\"40\"\r\n"
                  "\t\t\ticon=\"UI/icons/settlement.bmp\"\r\n\t\t\tname=\"%s\">\r\n%s\t\t</settlement>\r\n"
                  % (settlement_id, escape(inn_name), hall))
    num += 1
    groups = ""
    for name, member in ((e["entryname"], entry_num), ("ExitTo" + e["nextmap"].capitalize(), exit_num),
                         (inn_name.replace(" ", ""), num - 1)):
        groups += ("\t\t<group\r\n\t\t\tname=\"%s\"\r\n\t\t\ttype=\"0\">\r\n\t\t\t<obj\r\n\t\t\t\tnum=\"%d\"/>\r\n"
                   "\t\t</group>\r\n" % (name, member))
    return objects, settlement, groups, num


def party_objects(first_num):
    text = ""
    for i, (cls, x, y) in enumerate(PARTY):
        flags = 0x80000000 | PARTY_FLAG | UNIT_FLAG | PLAYER1_BIT | (HERO_FLAG if cls.endswith("Hero") else 0)
        text += scriptobj(cls, first_num + i, x, y, flags, [("Level", 0), ("UnitFlags", 131072), ("player", 1),
                                                            ("healthperc", 100), ("inventorysize", 0)])
    return text


def add_to_sample(path):
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    if 'class="AdvArea"' in text:
        return
    first = max(int(n) for n in re.findall(r'num="(\d+)"', text)) + 1
    ids = [int(n) for n in re.findall(r'<settlement\r\n\t\t\tid="(\d+)"', text)]
    objects, settlement, groups, num = additions("sample", first, max(ids, default=0) + 1)
    objects += party_objects(num)
    head, rest = text.split("\t<mapobject>\r\n", 1)
    at = rest.find("\t\t<settlement\r\n")
    at_groups = rest.find("\t\t<group\r\n")
    end = rest.rfind("\t</mapobject>")
    if at < 0:
        at = at_groups if at_groups >= 0 else end
    if at_groups < 0:
        at_groups = end
    rest = rest[:at] + objects + rest[at:at_groups] + settlement + rest[at_groups:end] + groups + rest[end:]
    with open(path, "wb") as f:
        f.write((head + "\t<mapobject>\r\n" + rest).encode("utf-8"))


def glade_objects():
    objects, settlement, groups, _ = additions("glade", 0, 1)
    return "\t<mapobject>\r\n" + objects + settlement + groups + "\t</mapobject>\r\n"


def build(stage):
    glade = os.path.join(stage, "Maps", "glade")
    os.makedirs(glade, exist_ok=True)
    glade_grids(glade)
    with open(os.path.join(glade, "map.obj.xml"), "wb") as f:
        f.write(glade_objects().encode("utf-8"))
    add_to_sample(os.path.join(stage, "Maps", "sample", "map.obj.xml"))
    # The inn travel window's overview: the valley's ford in the south-east,
    # the glade in the north-west.
    from make_bar_images import write_global_map
    write_global_map(os.path.join(stage, "global_map.bmp"), GLOBAL_MAP_PLACES)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--build":
        build(sys.argv[2])
    elif len(sys.argv) == 1:
        write_committed()
    else:
        sys.exit("usage: make_sample_adventure.py [--build STAGE]")


if __name__ == "__main__":
    main()
