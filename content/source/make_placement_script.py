#!/usr/bin/env python3
"""Writes the random map generator's placement scripts (all made by code).

  make_placement_script.py OUTDIR
      writes below OUTDIR/data/RandomMap/:
        placeobjects.xml  the script the generator runs once the players'
                          settlements stand: noise layers for trees, tree
                          groups of the four peoples, decorations, and the
                          blocks of game object rules (one for every size
                          and one per map side), each kind of content in
                          the conditional of its feature word
        placetest.xml     a test script that imports one settlement layout
                          near the middle of a 16384 map

The decoration names are those of the sample decoration types (group
"Vegetation" with subgroups "Trees" and "Bushes", group "Stones"); the
classes are the sample data's. Python's standard library only; every run
writes the same bytes.
"""
import os
import sys

PEOPLES = ["Gaul", "Rome", "Carthage", "Iberia"]
# Each people's own hall, for rules whose object follows the people living
# nearest.
PEOPLE_HALLS = {"Gaul": "GaulHall", "Rome": "RomanHall", "Carthage": "CarthageHall", "Iberia": "IberianHall"}
# Tree groups by people: (subgroup, weight) pairs of the "Vegetation" group;
# the peoples differ in how much bush grows among their trees.
TREE_MIX = {
    "Gaul": [("Trees", 100), ("Bushes", 30)],
    "Rome": [("Trees", 60), ("Bushes", 60)],
    "Carthage": [("Bushes", 100), ("Trees", 20)],
    "Iberia": [("Trees", 80), ("Bushes", 80)],
}


def layers():
    return [
        '  <!-- Layers of 64-unit cells for the trees and their clearings. -->',
        '  <new-perlin id="forest" first-major-oct="2" oct-count="4" persistence="0.55" seed="0" cell-bits="6"/>',
        '  <new-perlin id="detail" first-minor-oct="0" oct-count="3" persistence="0.5" seed="0" cell-bits="6"/>',
        '  <new-perlin id="moist" first-major-oct="1" oct-count="3" persistence="0.6" seed="0" cell-bits="6"/>',
        '  <add-perlin id="trees" src1="forest" src2="detail" coef="0.7" norm="1"/>',
        '  <mul-perlin id="wet" src1="trees" src2="moist" norm="1"/>',
        '  <combine-perlin id="trees" src1="trees" src2="wet" coef="moist" norm="1"/>',
        '  <blur-perlin id="trees" src="trees" MatSize="2"/>',
        '  <cut-perlin id="trees" low-surface="0.35" high-surface="0.9" norm="1"/>',
        '  <copy-perlin id="clearings" from="trees"/>',
        '  <invert-perlin id="clearings"/>',
        '  <levelize-perlin id="clearings" levels="4"/>',
        '  <scale-perlin id="clearings" bottom="0" top="1" norm="1"/>',
        '  <del-perlin id="wet"/>',
        '  <del-perlin id="detail"/>',
    ]


def trees():
    out = ['  <ifdef id="trees">']
    for people in PEOPLES:
        out.append('    <TreeRace race="%s"/>' % people)
        out.append('    <TreeGroup name="Vegetation" weight="100">')
        for subgroup, weight in TREE_MIX[people]:
            out.append('      <TreeSubGrp name="%s" weight="%d"/>' % (subgroup, weight))
        out.append('    </TreeGroup>')
    out.append('    <PlaceTrees perlin-id="trees" thres="0.6" dens="0.25" inf-max="25" r1="3" r2="6"/>')
    out.append('  </ifdef>')
    return out


def decorations():
    return [
        '  <ifdef id="decorations">',
        '    <PlaceDecors group="Stones" max="400" tries="20000" inf-max="24"/>',
        '    <PlaceDecors group="Vegetation" max="150" tries="5000" inf-max="24"/>',
        '  </ifdef>',
    ]


def rule(attributes, alternatives=()):
    text = "<GameObj " + " ".join('%s="%s"' % kv for kv in attributes)
    if not alternatives:
        return ["      " + text + "/>"]
    out = ["      " + text + ">"]
    for people, cls in alternatives:
        out.append('        <RaceAlternative race="%s" class="%s"/>' % (people, cls))
    out.append("      </GameObj>")
    return out


def feature(word, lines):
    return ['    <ifdef id="%s">' % word] + lines + ['    </ifdef>']


def objects():
    halls = [(p, PEOPLE_HALLS[p]) for p in PEOPLES]
    out = ['  <PlaceGameObjects perlin-id="trees">']
    out += feature("strongholds", rule([("SetName", "Town"), ("class", "VillageHall"), ("minperplayer", "1"),
                                        ("maxperplayer", "1"), ("inf-max", "8"), ("inf", "60"), ("fade", "3"),
                                        ("benefit", "20"), ("mindist", "3000")], halls))
    out += feature("villages", rule([("SetName", "Village"), ("class", "VillageHall"), ("minperplayer", "1"),
                                     ("maxperplayer", "2"), ("inf-max", "10"), ("inf", "40"), ("fade", "2"),
                                     ("benefit", "10"), ("mindist", "2000")], halls))
    out += feature("outposts", rule([("class", "Outpost"), ("minperplayer", "1"), ("maxperplayer", "2"),
                                     ("inf", "30"), ("benefit", "5"), ("mindist", "1800")]))
    out += feature("ruins", rule([("class", "Ruin"), ("min", "2"), ("max", "4"), ("inf", "10"),
                                  ("benefit", "4"), ("mindist", "1500")]) +
                   rule([("class", "HauntedRuin"), ("max", "2"), ("rescue", "1"), ("mindist", "2500")]))
    out += feature("itemholders", rule([("class", "DefItemHolder"), ("minperplayer", "2"), ("maxperplayer", "3"),
                                        ("inf-max", "20"), ("benefit", "3"), ("mindist", "1000")]))
    out += feature("teleports", rule([("class", "Teleport"), ("min", "2"), ("max", "4"), ("inf-max", "15"),
                                      ("mindist", "4000")]))
    out += feature("stonehenge", rule([("class", "Stonehenge"), ("max", "1"), ("benefit", "8"),
                                       ("mindist", "5000")]))
    out += feature("teutontents", rule([("class", "Tavern"), ("minperplayer", "1"), ("inf-max", "12"),
                                        ("benefit", "2"), ("mindist", "2500")]))
    out += feature("wildlife", rule([("class", "Sheep"), ("minperplayer", "2"), ("maxperplayer", "4"),
                                     ("mingroup", "1"), ("maxgroup", "4"), ("groupdist", "48"),
                                     ("inf-max", "16"), ("inf", "0"), ("mindist", "1200")]))
    # Boats on open water; the yards themselves stand on the coasts, where the
    # generator's shipyard step puts them.
    out += feature("shipyards", rule([("class", "ShipS"), ("max", "3"), ("water", "1"), ("inf-max", "40"),
                                      ("mindist", "3000")]))
    out.append('  </PlaceGameObjects>')
    # Blocks that only a map of their side runs: supply caches by size. They
    # come after everything else has raised the influence, so they take the
    # item holders' limit: under the default one a small map has no room
    # left for them.
    for side, count in ((8192, 2), (16384, 4), (32768, 8)):
        out.append('  <PlaceGameObjects mapsize="%d">' % side)
        out += feature("itemholders", rule([("class", "SupplyCache"), ("min", str(count)), ("max", str(2 * count)),
                                            ("inf-max", "20"), ("benefit", "2"), ("mindist", "1500")]))
        out.append('  </PlaceGameObjects>')
    return out


def placeobjects():
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<placeobjects>']
    lines.append('  <water-level height="0.12"/>')
    for side, size in ((8192, 3), (16384, 5), (32768, 7)):
        for players in range(1, 9):
            lines.append('  <Window mapsize="%d" players="%d" size="%d"/>' % (side, players, size + players // 4))
    lines.append('  <ifndef id="wildlife"><define id="tame"/></ifndef>')
    lines.append('  <ifdef id="tame"><undef id="tame"/></ifdef>')
    lines += layers()
    # The heights are written from the base layer after the script, so a
    # mountain pass here would only leave rock on flat ground; a variant
    # script that wants one defines "early-mountains".
    lines.append('  <ifdef id="early-mountains"><apply-mountains/></ifdef>')
    lines += trees()
    lines += decorations()
    lines += objects()
    lines.append('  <del-perlin id="clearings"/>')
    lines.append('</placeobjects>')
    return "\n".join(lines) + "\n"


def placetest():
    return "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<placetest>',
        '  <new-perlin id="ground" first-major-oct="1" oct-count="4" persistence="0.5" seed="11"/>',
        '  <TestPlace perlin-id="ground" id="0" x="8192" y="8192" player="1"/>',
        '</placetest>',
    ]) + "\n"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_placement_script.py OUTDIR")
    base = os.path.join(sys.argv[1], "data", "RandomMap")
    os.makedirs(base, exist_ok=True)
    for name, text in (("placeobjects.xml", placeobjects()), ("placetest.xml", placetest())):
        with open(os.path.join(base, name), "w", newline="\n") as f:
            f.write(text)


if __name__ == "__main__":
    main()
