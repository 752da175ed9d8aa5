#!/usr/bin/env python3
"""Writes the sample item types (all our own).

Run from the repository root. Writes, all committed so the build needs no
Python:

  content/packs/data/data/items.xml      the standard items file, in exactly
                                         the layout the game's writer uses
  content/packs/data/data/items/*.vs     the item scripts kept in files
                                         (named by "file://" in items.xml)
  content/packs/data/data/items/icons/   32 x 32 16-bit (5-5-5) BMP pictures,
                                         magenta see-through at the top left

The items: a healing draught (three sips of strength), an iron sword (a
weapon bonus, marked when taken up), the chieftain's seal (an important
token, dropped where its bearer falls), a war horn (a rallying mark, five
blasts), a blood amulet (each kill rouses its wearer), a shield of oaths
(defence), a scout's flare (a mark on a chosen place, two uses) and a hero's
banner (it cannot be taken off; the hero's men are roused by their kills).
"""
import math
import os
import struct

DATA = "content/packs/data/data"
SCRIPTS = os.path.join(DATA, "items")
ICONS = os.path.join(SCRIPTS, "icons")
KEY = 0x7C1F

KINDS = ["use_script", "location_script", "object_script", "kill_script", "die_script",
         "attachedkill_script", "attacheddie_script", "equip_script", "remove_script"]
BONUS = ["health", "attack", "maxattack", "defense_slash", "defense_pierce", "level", "experience"]

# Scripts kept in files: name -> text (the first line names the signature).
SCRIPT_FILES = {
    "healing_draught.vs": """// void, Obj owner
/* One sip of the draught: its drinker is stronger by 60 health for half a
   minute. The draught is gone after its last sip. */
Unit u;
u = owner.AsUnit();
if (!u.IsValid()) return;
ItemUsed(1);
u.AddBonus(0, 0, 0, 0, 60);
CreateFeedback("DefensiveStand", u);
Sleep(30000);
if (u.IsValid()) u.RemoveBonus(0, 0, 0, 0, 60);
""",
    "blood_amulet_kill.vs": """// void, Obj owner, Obj victim
/* Every kill rouses the amulet's wearer: two more attack for ten seconds. */
Unit u;
u = owner.AsUnit();
if (!u.IsValid()) return;
u.AddBonus(2, 0, 0, 0, 0);
CreateFeedback("Rage", u);
Sleep(10000);
if (u.IsValid()) u.RemoveBonus(2, 0, 0, 0, 0);
""",
    "scouts_flare.vs": """// void, Obj owner, point target
/* The flare marks the chosen place for everyone to see. */
CreateFeedback("Feedback", target);
ItemUsed(1);
""",
}

# The item types in file order.
ITEMS = [
    dict(id="HealingDraught", image="data/items/icons/draught.bmp", sound="ItemDrop", level=1,
         description="Healing draught: three sips, each gives 60 health for half a minute",
         usecount=3, scripts={"use_script": "file://data/items/healing_draught.vs"}),
    dict(id="IronSword", image="data/items/icons/sword.bmp", sound="", level=1,
         description="Iron sword: a keener blade",
         bonus=dict(attack=3, maxattack=2),
         scripts={"equip_script": 'if (owner.IsValid()) CreateFeedback("Rage", owner.AsUnit());'}),
    dict(id="ChieftainSeal", image="data/items/icons/seal.bmp", sound="", level=2,
         description="The chieftain's seal: whoever falls with it leaves it where he fell",
         important=True, bonus=dict(level=1)),
    dict(id="WarHorn", image="data/items/icons/horn.bmp", sound="ItemDrop", level=1,
         description="War horn: five blasts that rally its bearer",
         usecount=5, scripts={"use_script": 'CreateFeedback("Charge", owner.AsUnit());\r\nItemUsed(1);'}),
    dict(id="BloodAmulet", image="data/items/icons/amulet.bmp", sound="", level=2,
         description="Blood amulet: each kill rouses its wearer",
         scripts={"kill_script": "file://data/items/blood_amulet_kill.vs"}),
    dict(id="ShieldOfOaths", image="data/items/icons/shield.bmp", sound="", level=1,
         description="Shield of oaths: it turns blades and arrows",
         bonus=dict(health=20, defense_slash=3, defense_pierce=2)),
    dict(id="ScoutsFlare", image="data/items/icons/flare.bmp", sound="", level=1,
         description="Scout's flare: marks a place for all to see",
         usecount=2, scripts={"location_script": "file://data/items/scouts_flare.vs"}),
    dict(id="HerosBanner", image="data/items/icons/banner.bmp", sound="", level=3,
         description="Hero's banner: the hero's men are roused by their kills",
         cursed=1, bonus=dict(experience=50),
         scripts={"attachedkill_script": 'if (attached.IsValid()) CreateFeedback("Rage", attached.AsUnit());'}),
]


def escape(text):
    out = []
    for ch in text:
        out.append({"\n": "\\n", "\r": "\\r", '"': "\\'", "&": "\\a", "<": "\\l", ">": "\\g",
                    "\\": "\\\\"}.get(ch, ch))
    return "".join(out)


def attribute(tabs, name, value, end="\r\n"):
    return "\t" * tabs + '%s="%s"' % (name, escape(str(value))) + end


def items_xml():
    out = "\t<items>\r\n"
    for item in ITEMS:
        scripts = item.get("scripts", {})
        bonus = item.get("bonus", {})
        out += "\t\t<item\r\n"
        out += attribute(3, "id", item["id"])
        out += attribute(3, "image", item["image"])
        out += attribute(3, "sound", item["sound"])
        out += attribute(3, "level", item["level"])
        out += attribute(3, "description", item["description"])
        out += attribute(3, "usecount", item.get("usecount", 0))
        for kind in KINDS:
            out += attribute(3, kind, scripts.get(kind, ""))
        out += attribute(3, "important", "yes" if item.get("important") else "no")
        out += attribute(3, "cursed", item.get("cursed", 0), ">\r\n")
        out += "\t\t\t<bonus\r\n"
        for i, name in enumerate(BONUS):
            out += attribute(4, name, bonus.get(name, 0), "/>\r\n" if i == len(BONUS) - 1 else "\r\n")
        out += "\t\t</item>\r\n"
    out += "\t</items>\r\n"
    return out


# ---------------------------------------------------------------- pictures

def pack(c):
    r, g, b = (max(0, min(31, int(ch) >> 3)) for ch in c)
    v = (r << 10) | (g << 5) | b
    return 0x7C1E if v == KEY else v


def save(name, shade):
    size = 32
    row = (size * 2 + 3) & ~3
    data = bytearray()
    for y in range(size - 1, -1, -1):
        line = bytearray()
        for x in range(size):
            c = None if (x, y) == (0, 0) else shade(x - 15.5, y - 15.5)
            line += struct.pack("<H", KEY if c is None else pack(c))
        data += line + bytes(row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 16, 0, len(data), 2835, 2835, 0, 0)
    with open(os.path.join(ICONS, name), "wb") as f:
        f.write(header + info + data)


def lit(c, k):
    return tuple(ch * k for ch in c)


def draught(x, y):
    body = x * x + (y - 5) ** 2 <= 100
    neck = abs(x) <= 3 and -12 <= y <= -3
    if not (body or neck):
        return None
    if neck:
        return (150, 110, 70) if y < -9 else (200, 220, 230)
    return lit((200, 40, 60), 1.2 - (x + y) / 40) if y > 0 else (210, 225, 235)


def sword(x, y):
    u, v = (x + y) / math.sqrt(2), (y - x) / math.sqrt(2)
    if abs(v) <= 2 and -16 <= u <= 9:
        return lit((200, 205, 215), 1.1 - v / 8)
    if abs(u - 9) <= 1.5 and abs(v) <= 7:
        return (140, 100, 40)
    if abs(v) <= 1.5 and 9 < u <= 16:
        return (90, 60, 30)
    return None


def seal(x, y):
    d = math.hypot(x, y)
    if d > 13:
        return None
    if d > 11:
        return (120, 20, 20)
    if abs(x) <= 4 and abs(y) <= 6 or abs(y + 3) <= 2 and abs(x) <= 7:
        return (240, 210, 90)
    return lit((190, 30, 30), 1.1 - d / 40)


def horn(x, y):
    a = math.atan2(y + 16, x + 2)
    r = math.hypot(x + 2, y + 16)
    if 14 <= r <= 14 + (a - 0.3) * 6 and 0.3 < a < 2.2:
        return lit((230, 200, 150), 1.0 + (r - 14) / 40)
    return None


def amulet(x, y):
    d = math.hypot(x, y - 3)
    if d <= 8:
        return lit((170, 10, 30), 1.3 - d / 16)
    if 9 <= d <= 10:
        return (220, 190, 80)
    if abs(abs(x) - (y + 14) * 0.6) <= 1 and y < -4:
        return (200, 180, 100)
    return None


def shield(x, y):
    inside = abs(x) <= 12 - max(0, y - 2) * 0.8 and -13 <= y <= 14
    if not inside:
        return None
    if abs(x) <= 1.5 or abs(y + 2) <= 1.5:
        return (220, 200, 80)
    return lit((40, 80, 160), 1.1 - y / 40)


def flare(x, y):
    d = math.hypot(x, y + 6)
    if d <= 6:
        return lit((255, 220, 80), 1.2 - d / 10)
    if abs(x) <= 2 and 0 <= y <= 15:
        return (120, 80, 40)
    if d <= 10 and int(math.degrees(math.atan2(y + 6, x))) % 45 < 8:
        return (255, 160, 40)
    return None


def banner(x, y):
    if abs(x + 10) <= 1.5:
        return (110, 70, 30)
    if -9 <= x <= 12 and -14 <= y <= 6 + (x + 9) * 0.1 * math.sin(x / 3):
        return (230, 200, 60) if abs(y + 4) <= 2 else lit((150, 20, 150), 1.1 - x / 40)
    return None


def main():
    os.makedirs(ICONS, exist_ok=True)
    with open(os.path.join(DATA, "items.xml"), "w", newline="") as f:
        f.write(items_xml())
    for name, text in SCRIPT_FILES.items():
        with open(os.path.join(SCRIPTS, name), "w", newline="\n") as f:
            f.write(text)
    for name, shade in [("draught.bmp", draught), ("sword.bmp", sword), ("seal.bmp", seal), ("horn.bmp", horn),
                        ("amulet.bmp", amulet), ("shield.bmp", shield), ("flare.bmp", flare),
                        ("banner.bmp", banner)]:
        save(name, shade)


if __name__ == "__main__":
    main()
