#!/usr/bin/env python3
"""Writes the translation files of the sample content.

Each language gets content/local/<Language>/CurrentLang/game.loc.xml, which the
build packs into <run>/Local/<Language>.pak; the program mounts the packs of
the chosen language only, so "CurrentLang/game.loc.xml" is always the file of
the current language. Keys are the English texts the program and its dialogs
show (a key may carry a context after "@"); every language, English too, has
an entry for each key, so that nothing is recorded as missing.

Run from anywhere: python3 content/source/make_translations.py
"""

import os

# (key, German). The English result is the key without its context.
TEXTS = [
    # The control gallery's dialog.
    ("Control gallery", "Steuerelemente"),
    ("Buttons", "Schaltflächen"),
    ("Open gate", "Tor öffnen"),
    ("Hold to repeat", "Wiederholen"),
    ("Repeat", "Wiederholt"),
    ("Repeat 0", "Wiederholt 0"),
    ("Disabled", "Gesperrt"),
    ("Reset counters", "Zurücksetzen"),
    ("Show fog of war", "Kriegsnebel zeigen"),
    ("Night watch", "Nachtwache"),
    ("Easy", "Leicht"),
    ("Normal", "Normal"),
    ("Hard", "Schwer"),
    ("Scroll bars and spin", "Bildlauf und Drehfeld"),
    ("Volume", "Lautstärke"),
    ("Volume 40", "Lautstärke 40"),
    ("Speed", "Tempo"),
    ("Speed 3", "Tempo 3"),
    ("Soldiers", "Soldaten"),
    ("Soldiers 12", "Soldaten 12"),
    ("Frames and backgrounds", "Rahmen und Hintergründe"),
    ("Raised panel", "Erhabene Tafel"),
    ("Bevelled background", "Abgeschrägt"),
    ("Half in shadow: a dark frame lies over it", "Halb im Schatten: ein dunkler Rahmen darüber"),
    ("Text field, list and combo box", "Textfeld, Liste und Auswahlfeld"),
    ("Last:", "Zuletzt:"),
    ("Last: nothing yet", "Zuletzt: noch nichts"),
    ("About", "Über"),
    ("Quit", "Beenden"),
    # What the gallery reports after a click.
    ("The gate opens", "Das Tor öffnet sich"),
    ("Counters reset", "Zähler zurückgesetzt"),
    ("Fog of war shown", "Kriegsnebel sichtbar"),
    ("Fog of war hidden", "Kriegsnebel verborgen"),
    ("Night watch on", "Nachtwache an"),
    ("Night watch off", "Nachtwache aus"),
    ("Difficulty: easy", "Schwierigkeit: leicht"),
    ("Difficulty: normal", "Schwierigkeit: normal"),
    ("Difficulty: hard", "Schwierigkeit: schwer"),
    # The text field, the list and the combo box.
    ("Orders for the legion: hold the ford until the second watch.",
     "Befehl an die Legion: haltet die Furt bis zur zweiten Wache."),
    ("Swordsmen", "Schwertkämpfer"),
    ("Shield wall", "Schildwall"),
    ("Scouts", "Späher"),
    ("Paymaster", "Zahlmeister"),
    ("Archers", "Bogenschützen"),
    ("Riders", "Reiter"),
    ("Small map", "Kleine Karte"),
    ("Medium map", "Mittlere Karte"),
    ("Large map", "Große Karte"),
    ("Huge map", "Riesige Karte"),
    # The message box.
    ("Message", "Meldung"),
    ("Every control on this page is built from menuini/Gallery.ini.",
     "Jedes Steuerelement dieser Seite entsteht aus menuini/Gallery.ini."),
    ("Message box closed", "Meldung geschlossen"),
    ("OK", "OK"),
    ("Cancel", "Abbrechen"),
    ("Yes", "Ja"),
    ("No", "Nein"),
    # The pause dialog.
    ("Paused", "Pause"),
    # The message box of a game error (a save or load that failed).
    ("Game error", "Spielfehler"),
    ("The game is paused.", "Das Spiel ist angehalten."),
    ("Resume", "Weiter"),
    # The dialog of a player leaving a multiplayer game.
    ("Leaving the game", "Spiel verlassen"),
    ("The other players are told that you leave.", "Die anderen Spieler erfahren, dass Sie gehen."),
    ("Leave", "Verlassen"),
    # The lobby of a network game.
    ("Network game", "Netzwerkspiel"),
    ("Players", "Spieler"),
    ("Chat", "Chat"),
    ("Start", "Starten"),
    ("Kick", "Hinauswerfen"),
    ("(joining)", "(tritt bei)"),
    # The end of a game and a saved game whose map is gone.
    ("Player %s1 lost the game", "Spieler %s1 hat das Spiel verloren"),
    ("You won.", "Sie haben gewonnen."),
    ("The map you played this game on when the game was saved (%s1) is missing or has been changed",
     "Die Karte dieses gespeicherten Spiels (%s1) fehlt oder wurde verändert"),
    # The player's default name.
    ("noname", "Namenlos"),
    # The orders of data/commands/: button texts, descriptions, how the
    # rollover is put together, the hot keys (their letter in the rollover
    # is translated as a text of its own) and the scripts' reasons.
    ("%s1 (Hotkey : %s2)", "%s1 (Taste: %s2)"),
    ("(%d1 gold)\n%s2", "(%d1 Gold)\n%s2"),
    ("(%d1 food)\n%s2", "(%d1 Nahrung)\n%s2"),
    ("Move", "Gehen"),
    ("Walk to the place, or follow the unit clicked", "Zum Ort gehen oder der angeklickten Einheit folgen"),
    ("Attack", "Angreifen"),
    ("Fight the unit or building clicked", "Die angeklickte Einheit oder das Gebäude bekämpfen"),
    ("Stop", "Halt"),
    ("Drop every order and stand still", "Alle Befehle fallen lassen und stehen bleiben"),
    ("Enter", "Betreten"),
    ("Go into the building clicked", "In das angeklickte Gebäude gehen"),
    ("Repair", "Ausbessern"),
    ("Mend the building clicked", "Das angeklickte Gebäude ausbessern"),
    ("Rebuild the ruin", "Die Ruine wieder aufbauen"),
    ("Rebuild", "Wiederaufbau"),
    ("Train", "Ausbilden"),
    ("Train a fighter of close quarters", "Einen Kämpfer für den Nahkampf ausbilden"),
    ("Train a thrower", "Einen Werfer ausbilden"),
    ("Train a fighter who throws from afar", "Einen Kämpfer ausbilden, der aus der Ferne wirft"),
    ("Call off the training that came last", "Die zuletzt begonnene Ausbildung abbrechen"),
    ("Only the players of the map can train", "Nur die Spieler der Karte können ausbilden"),
    ("Nobody is left to carry out the order", "Niemand ist mehr da, um den Befehl auszuführen"),
    ("M", "M"), ("A", "A"), ("S", "S"), ("E", "E"), ("R", "R"), ("T", "T"), ("C", "C"), ("Y", "Y"),
    ("m@Shortcut for Move", "m"),
    ("a@Shortcut for Attack", "a"),
    ("s@Shortcut for Stop", "s"),
    ("e@Shortcut for Enter", "e"),
    ("r@Shortcut for Repair", "r"),
    ("t@Shortcut for Train", "t"),
    ("y@Shortcut for Train a thrower", "y"),
    ("c@Shortcut for Cancel", "c"),
    ("Fire at will", "Feuer frei"),
    ("The crew throws stones at the best target in reach", "Die Mannschaft wirft Steine auf das beste Ziel in Reichweite"),
    ("Pass through", "Hindurchgehen"),
    ("Step into the teleport clicked and come out at its pair",
     "In das angeklickte Tor der Reise treten und bei seinem Gegenstück herauskommen"),
    ("F", "F"), ("P", "P"),
    ("f@Shortcut for Fire at will", "f"),
    ("p@Shortcut for Pass through", "p"),
    ("Train a crewman", "Einen Geschützknecht ausbilden"),
    ("Train a crewman who builds and works a catapult", "Einen Knecht ausbilden, der ein Katapult baut und bedient"),
    ("Build a catapult", "Ein Katapult bauen"),
    ("Set down a catapult before the front: the crewmen near it build it",
     "Ein Katapult vor der Front aufstellen: die Knechte in seiner Nähe bauen es"),
    ("W", "W"), ("K", "K"),
    ("w@Shortcut for Train a crewman", "w"),
    ("k@Shortcut for Build a catapult", "k"),
    ("Board", "An Bord gehen"),
    ("Go aboard the ship clicked", "An Bord des angeklickten Schiffs gehen"),
    ("Unload", "Ausladen"),
    ("Put everybody aboard ashore on the land around the ship",
     "Alle an Bord auf dem Land rings um das Schiff an Land setzen"),
    ("Build a ship", "Ein Schiff bauen"),
    ("Build a ship of eight places, which slides down the slip into the water",
     "Ein Schiff mit acht Plätzen bauen, das über die Helling ins Wasser gleitet"),
    ("Build a boat", "Ein Boot bauen"),
    ("Build a boat laden with food, which puts out from the slip",
     "Ein mit Nahrung beladenes Boot bauen, das von der Helling ablegt"),
    ("B", "B"), ("U", "U"), ("L", "L"), ("O", "O"),
    ("b@Shortcut for Board", "b"),
    ("u@Shortcut for Unload", "u"),
    ("l@Shortcut for Build a ship", "l"),
    ("o@Shortcut for Build a boat", "o"),
    # The map scene's player slots and its minimap caption and size button.
    ("Player %d1", "Spieler %d1"),
    ("Minimap", "Minikarte"),
    ("<>", "<>"),
    # The names of the peoples' classes (data/classes/*.sc.xml, display_name
    # and display_name_plural).
    ("Unit", "Einheit"),
    ("Units", "Einheiten"),
    ("Building", "Gebäude"),
    ("Buildings", "Gebäude"),
    ("Chest", "Truhe"),
    ("Chests", "Truhen"),
    ("Supply cache", "Vorratslager"),
    ("Supply caches", "Vorratslager"),
    ("Axeman", "Axtkämpfer"),
    ("Axemen", "Axtkämpfer"),
    ("Slinger", "Schleuderer"),
    ("Slingers", "Schleuderer"),
    ("Legionary", "Legionär"),
    ("Legionaries", "Legionäre"),
    ("Javelineer", "Speerwerfer"),
    ("Javelineers", "Speerwerfer"),
    ("Swordsman", "Schwertkämpfer"),
    ("Skirmisher", "Plänkler"),
    ("Skirmishers", "Plänkler"),
    ("Warrior", "Krieger"),
    ("Warriors", "Krieger"),
    ("Chieftain's hall", "Halle des Häuptlings"),
    ("Chieftain's halls", "Hallen des Häuptlings"),
    ("Roundhouse", "Rundhaus"),
    ("Roundhouses", "Rundhäuser"),
    ("Warband lodge", "Kriegerhaus"),
    ("Warband lodges", "Kriegerhäuser"),
    ("Forum", "Forum"),
    ("Forums", "Foren"),
    ("Prince's house", "Haus des Fürsten"),
    ("Princes' houses", "Häuser der Fürsten"),
    ("Camp tent", "Lagerzelt"),
    ("Camp tents", "Lagerzelte"),
    ("Chief's tower", "Turm des Häuptlings"),
    ("Chiefs' towers", "Türme der Häuptlinge"),
    ("Stone hut", "Steinhütte"),
    ("Stone huts", "Steinhütten"),
    ("Insula", "Insula"),
    ("Insulae", "Insulae"),
    ("Camp", "Lager"),
    ("Camps", "Lager"),
    ("Village granary", "Dorfspeicher"),
    ("Village granaries", "Dorfspeicher"),
    ("Cottage", "Kate"),
    ("Cottages", "Katen"),
    ("Wall", "Mauer"),
    ("Walls", "Mauern"),
    ("Gate", "Tor"),
    ("Gates", "Tore"),
    ("Tavern", "Schenke"),
    ("Taverns", "Schenken"),
    ("Outpost", "Vorposten"),
    ("Outposts", "Vorposten"),
    ("Tower", "Turm"),
    ("Towers", "Türme"),
    ("Teleport", "Tor der Reise"),
    ("Teleports", "Tore der Reise"),
    ("Sacred site", "Heilige Stätte"),
    ("Sacred sites", "Heilige Stätten"),
    ("Catapult", "Katapult"),
    ("Catapults", "Katapulte"),
    ("Catapult crew", "Katapultmannschaft"),
    ("Catapult crews", "Katapultmannschaften"),
    ("Ship", "Schiff"),
    ("Ships", "Schiffe"),
    ("Shipyard", "Werft"),
    ("Shipyards", "Werften"),
    # The wilds and the trade road: carts, druids, the circle, crows, the
    # ghost and its ruin, and the carts' load orders.
    ("Ox cart", "Ochsenkarren"),
    ("Ox carts", "Ochsenkarren"),
    ("Druid", "Druide"),
    ("Druids", "Druiden"),
    ("Gaulish druid", "Gallischer Druide"),
    ("Gaulish druids", "Gallische Druiden"),
    ("Roman druid", "Römischer Druide"),
    ("Roman druids", "Römische Druiden"),
    ("Carthaginian druid", "Karthagischer Druide"),
    ("Carthaginian druids", "Karthagische Druiden"),
    ("Iberian druid", "Iberischer Druide"),
    ("Iberian druids", "Iberische Druiden"),
    ("Sacred circle", "Heiliger Steinkreis"),
    ("Sacred circles", "Heilige Steinkreise"),
    ("Crow", "Krähe"),
    ("Crows", "Krähen"),
    ("Ghost", "Geist"),
    ("Ghosts", "Geister"),
    ("Haunted ruin", "Verwunschene Ruine"),
    ("Haunted ruins", "Verwunschene Ruinen"),
    ("Load gold", "Gold laden"),
    ("Take half a load of gold from the hall nearby", "Eine halbe Ladung Gold aus der nahen Halle nehmen"),
    ("Load all the gold", "Alles Gold laden"),
    ("Take a full load of gold from the hall nearby", "Eine volle Ladung Gold aus der nahen Halle nehmen"),
    ("Load food", "Nahrung laden"),
    ("Take half a load of food from the hall nearby", "Eine halbe Ladung Nahrung aus der nahen Halle nehmen"),
    ("Load all the food", "Alle Nahrung laden"),
    ("Take a full load of food from the hall nearby", "Eine volle Ladung Nahrung aus der nahen Halle nehmen"),
    ("G", "G"), ("H", "H"), ("N", "N"), ("J", "J"),
    ("g@Shortcut for Load gold", "g"),
    ("h@Shortcut for Load all the gold", "h"),
    ("n@Shortcut for Load food", "n"),
    ("j@Shortcut for Load all the food", "j"),
    # The global spells as their display names them.
    ("Wind of wisdom", "Wind der Weisheit"),
    ("Starvation", "Hungersnot"),
    ("Golden rain", "Goldregen"),
    ("Death wish", "Todeswunsch"),
    ("Bloodlust", "Blutrausch"),
    ("Teuton uprising", "Aufstand der Teutonen"),
    ("Tribute", "Tribut"),
    # The inn travel panel's lines.
    ("Click to visit this inn (%s1).", "Klicken, um dieses Gasthaus zu besuchen (%s1)."),
    ("This inn (%s1) is closed.", "Dieses Gasthaus (%s1) ist geschlossen."),
    ("Inn", "Gasthaus"),
    ("Inns", "Gasthäuser"),
    # The front end's main menu and adventure menu.
    ("Main menu", "Hauptmenü"),
    ("Single game", "Einzelspiel"),
    ("Game setup", "Spiel einrichten"),
    ("Adventures", "Abenteuer"),
    ("Multiplayer", "Mehrspieler"),
    ("Saved games", "Gespeicherte Spiele"),
    ("Options", "Optionen"),
    ("Editor", "Editor"),
    ("Credits", "Mitwirkende"),
    ("Player", "Spieler"),
    ("Profile", "Profil"),
    ("Did you know?", "Schon gewusst?"),
    ("Next tip", "Nächster Tipp"),
    ("More", "Mehr"),
    ("Update notes", "Neuerungen"),
    ("Version", "Version"),
    ("Close", "Schließen"),
    ("Difficulty", "Schwierigkeit"),
    ("Back", "Zurück"),
    ("Author", "Autor"),
    ("Easy@Adventure difficulty level", "Leicht"),
    ("Normal@Adventure difficulty level", "Normal"),
    ("Hard@Adventure difficulty level", "Schwer"),
    # The network game: its console lines and the desync message.
    ("Waiting for player %s1 (%d2)", "Warte auf Spieler %s1 (%d2)"),
    ("Pause toggled", "Pause umgeschaltet"),
    ("%s1 paused the game", "%s1 hat das Spiel angehalten"),
    ("%s1 unpaused the game", "%s1 hat das Spiel fortgesetzt"),
    ("Player %s1 dropped\n", "Spieler %s1 ist ausgeschieden\n"),
    ("(AI)", "(KI)"),
    ("The game instances have become inconsistent.", "Die Spielstände der Rechner stimmen nicht mehr überein."),
    # The internet server list.
    ("Internet games", "Internetspiele"),
    ("Searching for games...", "Suche nach Spielen..."),
    ("Exploration: %s", "Erkundung: %s"),
    ("Fog of war: %s", "Kriegsnebel: %s"),
    ("Shared control: %s", "Gemeinsame Kontrolle: %s"),
    ("Shared support: %s", "Gemeinsame Versorgung: %s"),
]

LANGUAGES = {
    "English": lambda key, german: key.split("@", 1)[0],
    "German": lambda key, german: german,
}


def escape(text):
    """The engine's attribute escapes."""
    table = {"\n": "\\n", "\r": "\\r", '"': "\\'", "&": "\\a", "<": "\\l", ">": "\\g", "\\": "\\\\"}
    return "".join(table.get(c, c) for c in text)


def write(language, result_of, root):
    folder = os.path.join(root, "content", "local", language, "CurrentLang")
    os.makedirs(folder, exist_ok=True)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<translationtable>"]
    for key, german in TEXTS:
        lines.append('\t<translationtableentry text="%s" result="%s"/>' % (escape(key), escape(result_of(key, german))))
    lines.append("</translationtable>")
    with open(os.path.join(folder, "game.loc.xml"), "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    keys = [key for key, _ in TEXTS]
    assert len(keys) == len(set(keys)), "a key is listed twice"
    for language, result_of in LANGUAGES.items():
        write(language, result_of, root)


if __name__ == "__main__":
    main()
