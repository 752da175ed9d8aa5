#!/usr/bin/env python3
"""Makes the editor's templates of a new game and of a new map (all original,
made by code).

    make_editor_packs.py OUTDIR

writes three folders into OUTDIR, which the build packs with "zpak block":

    emptyscn/       the new scenario: game.xml (not an adventure), player0.xml
                    to player15.xml and Maps/1/, one 4096 x 4096 map of flat
                    grass without objects. Packed as <run>/packs/emptyscn.BFZP.
    emptyadv/       the new adventure: the same with the adventure flag.
                    Packed as <run>/packs/emptyadv.BFZP.
    newmap/Maps/1/  the map a new map of a game starts from (the same empty
                    map), copied to <run>/Packs/newmap/Maps/1/.

Their texts are written in English and translated when the editor opens a
new game, through the game translation table with the context "map
template": the keys are in EDITOR_TEXTS below, which make_translations.py
takes into the translation files (with German).

The files are in the text the game's own writers produce (make_sample_game
and make_clearing_game provide the writers and the grids).
"""
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_clearing_game as clearing  # noqa: E402
import make_sample_game as sample  # noqa: E402

MAP_FOLDER = "1"
SIZE = 4096
CONTEXT = "@map template"
SCENARIO = {"name": "New scenario", "description": "A scenario made in the editor.", "adventure": 0}
ADVENTURE = {"name": "New adventure", "description": "An adventure made in the editor.", "adventure": 1}
AUTHOR = "Unknown author"
MAP_NAME = "New map"
MAP_DESCRIPTION = "An empty map."
PLAYER_NAMES = ["Player %d" % (n + 1) for n in range(sample.SLOTS)]
PLAYER_NAMES_DE = ["Spieler %d" % (n + 1) for n in range(sample.SLOTS)]

# The texts a new game shows, with their German; make_translations.py takes them.
EDITOR_TEXTS = [
    (SCENARIO["name"] + CONTEXT, "Neues Szenario"),
    (SCENARIO["description"] + CONTEXT, "Ein im Editor erstelltes Szenario."),
    (ADVENTURE["name"] + CONTEXT, "Neues Abenteuer"),
    (ADVENTURE["description"] + CONTEXT, "Ein im Editor erstelltes Abenteuer."),
    (AUTHOR + CONTEXT, "Unbekannter Autor"),
    (MAP_NAME + CONTEXT, "Neue Karte"),
] + [(name + CONTEXT, german) for name, german in zip(PLAYER_NAMES, PLAYER_NAMES_DE)]


def game_xml(kind):
    rows = [("adventure", kind["adventure"]), ("name", kind["name"]), ("author", AUTHOR),
            ("description", kind["description"]), ("last_edited_map", MAP_FOLDER),
            ("start_map", MAP_FOLDER), ("victory_condition", "1 Elimination"), ("victory_threshold", ""),
            ("single_only", 0), ("start_player", 0), ("season", "spring"), ("user_interface", 0)]
    text = "\t<game>\r\n\t\t<properties\r\n"
    for i, (name, value) in enumerate(rows):
        text += sample.attr("\t\t\t", name, value, "/>\r\n" if i == len(rows) - 1 else "\r\n")
    return text + "\t</game>\r\n"


def write_map(folder):
    """The empty map: flat grass, no objects, the start in the middle."""
    os.makedirs(folder, exist_ok=True)
    sample.MAP = dict(sample.MAP, name=MAP_NAME, displayname=MAP_NAME, descr=MAP_DESCRIPTION, size=SIZE,
                      start=(SIZE // 2, SIZE // 2))
    sample.write(os.path.join(folder, "map.xml"), sample.map_xml())
    with open(os.path.join(folder, "map.obj.xml"), "wb") as f:
        f.write(b"\t<mapobject>\r\n\t</mapobject>\r\n")
    clearing.SIZE = SIZE
    clearing.TCELLS = SIZE // 64
    cells = clearing.TCELLS * clearing.TCELLS
    types = [clearing.GRASS] * cells
    clearing.grid_file(os.path.join(folder, "terrain.terrain.grid"), 64, 8, types)
    clearing.grid_file(os.path.join(folder, "terrain.height.grid"), 32, 8, bytes((SIZE // 32) ** 2))
    clearing.grid_file(os.path.join(folder, "terrain.trans.grid"), 64, 4, bytes(cells // 2))
    clearing.grid_file(os.path.join(folder, "terrain.decor.grid"), 64, 16, bytes(cells * 2))
    clearing.grid_file(os.path.join(folder, "terrain.pass.grid"), 16, 1, clearing.pass_grid(types))


def write_game(out, kind):
    os.makedirs(out, exist_ok=True)
    sample.write(os.path.join(out, "game.xml"), game_xml(kind))
    # Every slot open to a human or the computer, the first two playing.
    sample.PLAYERS = [
        {"name": PLAYER_NAMES[0], "race": "Random", "control": "Human", "ai": "", "rgb": (200, 40, 32),
         "start": (SIZE // 4, SIZE // 2)},
        {"name": PLAYER_NAMES[1], "race": "Random", "control": "Computer", "ai": "default", "rgb": (40, 72, 208),
         "start": (3 * SIZE // 4, SIZE // 2)},
    ]
    for slot in range(sample.SLOTS):
        sample.write(os.path.join(out, "player%d.xml" % slot), sample.player_xml(slot))
    write_map(os.path.join(out, "Maps", MAP_FOLDER))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    write_game(os.path.join(out, "emptyscn"), SCENARIO)
    write_game(os.path.join(out, "emptyadv"), ADVENTURE)
    write_map(os.path.join(out, "newmap", "Maps", MAP_FOLDER))


if __name__ == "__main__":
    main()
