#!/usr/bin/env python3
"""Writes the sample map's conversations and sequences (all original, made
by this script).

Run from the repository root; writes into content/games/sample/:
- Maps/sample/conversations/ford_guard.conv.xml: the hero and the ford's
  guard (a first phrase chosen by a condition, the player's choice, a cycle
  of news, a random answer, phrase scripts writing the environment under
  "/FordGuard/" and "/Ford/", an end), and ford_ferryman.conv.xml, the
  second talk at the ford, which waits its turn;
- their translation files for English and German under
  local/<Language>/maps/sample/conversations/ (entries keyed by the phrase
  texts, actor names and choice texts; each phrase names its voice
  "<file>_Phrase<n>.wav", as the translation template does);
- local/<Language>/notes.xml: the translations of the game's notes (it has
  none), the file that makes a language's local folder usable, so that the
  running game mounts it and finds the translations and voices above;
- Sequences/sequences.xml of the game and Maps/sample/Sequences/sequences.xml
  of the map with their scripts: the map's watch at the ford, the talk after
  it (the guard waits to be talked to; the hero sent to him, the two talk in
  the conversation window; a granted passage opens the ford), the
  ferryman's talk that waits its turn behind the guard's, the opening of the
  ford that runs only on request, and the game's sequence that asks for it
  once the guard was met.
Files are written as the game's own writers write them (tab indentation,
CRLF line ends, one attribute a line). The outputs are committed.
"""
import os

GAME = "content/games/sample"
MAP = "sample"

ACTORS = ("Hero", "FordGuard")
# label, actor, choice text, text, German text, German choice text, extras
GUARD_PHRASES = [
    dict(label="again", actor="FordGuard", condition='return EnvReadInt("/Ford/Met") > 0;',
         text="You again. The ford is still mine to watch.",
         de="Du schon wieder. Die Furt bewache immer noch ich.",
         followup="choice", followups="ask_pass;ask_news;leave"),
    dict(label="greet", actor="FordGuard", action='EnvWriteInt("/Ford/Met", 1);',
         text="Halt! Nobody crosses the ford without a word to me.",
         de="Halt! Niemand geht über die Furt, ohne mit mir zu reden.",
         followup="choice", followups="ask_pass;ask_news;leave"),
    dict(label="ask_pass", actor="Hero", choice="Ask to cross", choice_de="Um Durchlass bitten",
         text="Let me cross, guard. I mean no harm to your people.",
         de="Lass mich hinüber, Wache. Ich will deinem Volk nichts Böses.",
         followup="random", followups="pass_yes;pass_no"),
    dict(label="pass_yes", actor="FordGuard", action='EnvWriteString("/Ford/Passage", "granted");',
         ret='return "granted";',
         text="Cross, then, and keep your blades in their sheaths.",
         de="Dann geh hinüber, und lass die Klingen in der Scheide.",
         followup="end"),
    dict(label="pass_no", actor="FordGuard", action='EnvWriteString("/Ford/Passage", "refused");',
         ret='return "refused";',
         text="Not today. Come back when the sun stands lower.",
         de="Nicht heute. Komm wieder, wenn die Sonne tiefer steht.",
         followup="end"),
    dict(label="ask_news", actor="Hero", choice="Ask for news", choice_de="Nach Neuigkeiten fragen",
         text="What news from the river?", de="Was gibt es Neues vom Fluss?",
         followup="cycle", followups="news_rain;news_boats;news_wolves"),
    dict(label="news_rain", actor="FordGuard", text="The rain in the hills will raise the water soon.",
         de="Der Regen in den Hügeln wird das Wasser bald steigen lassen.",
         followup="choice", followups="ask_pass;leave"),
    dict(label="news_boats", actor="FordGuard", text="Roman boats were seen downstream at dawn.",
         de="Im Morgengrauen sah man römische Boote flussabwärts.",
         followup="choice", followups="ask_pass;leave"),
    dict(label="news_wolves", actor="FordGuard", action='EnvWriteInt("/Ford/Wolves", 1);',
         text="Wolves took two sheep on the east bank.", de="Wölfe haben am Ostufer zwei Schafe gerissen.",
         followup="choice", followups="ask_pass;leave"),
    dict(label="leave", actor="Hero", choice="Leave", choice_de="Gehen", text="Farewell, guard.",
         de="Leb wohl, Wache.", followup="end"),
]
GUARD = dict(file="ford_guard", name="FordGuard", startup="first", startups="again;greet", restore_view=1,
             actors=ACTORS, phrases=GUARD_PHRASES)

FERRY_PHRASES = [
    dict(label="ferry_first", actor="Ferryman", text="The ferry waits for the guard's word.",
         de="Die Fähre wartet auf das Wort der Wache.", followup="end"),
    dict(label="ferry_later", actor="Ferryman", condition='return EnvReadString("/Ford/Passage") != "";',
         text="The guard has spoken. Step aboard if you wish.",
         de="Die Wache hat gesprochen. Steig ein, wenn du willst.",
         action='EnvWriteInt("/Ford/Ferry", 1);', followup="end"),
]
FERRY = dict(file="ford_ferryman", name="FordFerryman", startup="cycle then first",
             startups="ferry_later;ferry_first", restore_view=0, actors=("Hero", "Ferryman"), phrases=FERRY_PHRASES)

ACTOR_NAMES_DE = {"Hero": "Held", "FordGuard": "Furtwache", "Ferryman": "Fährmann"}

MAP_SEQUENCES = [
    dict(name="FordWatch", script="ford_watch.vs", prerequisites=[],
         body='EnvWriteString("/Ford/Watch", "posted");\nSleep(2000);\n'),
    # Once the watch is posted the guard (the map's named object FordGuard,
    # make_sample_ford.py) waits to be talked to: a right click on him with
    # the hero selected sends the hero ("go_talk"); when the two have met,
    # they talk in the conversation window; a granted passage opens the ford
    # (a sequence run on request).
    dict(name="FordTalkReady", script="ford_talk_ready.vs", prerequisites=["FordWatch"],
         body='Conversation talk;\nQuery heroes;\nObj hero;\nObj guard;\nstr answer;\n'
              'EnvWriteInt("/Ford/TalkReady", 1);\n'
              'heroes = ClassPlayerObjs("GaulHero", 1);\n'
              'if (WaitConvRequest(heroes, GetNamedObj("FordGuard"), -1, hero, guard)) {\n'
              '\ttalk.Init("FordGuard");\n'
              '\ttalk.SetActor("Hero", hero.AsUnit());\n'
              '\ttalk.SetActor("FordGuard", guard.AsUnit());\n'
              '\ttalk.SetDefActor("", "");\n'
              '\ttalk.Run();\n'
              '\tanswer = ConvResult("FordGuard");\n'
              '\tif (answer == "granted") RunSequence("FordOpen");\n'
              '}\n'),
    # The ferryman has his word too, once the guard has greeted the hero: his
    # talk waits its turn while the guard's runs (its actors are the map's
    # named objects of their names: the ferryman is found, the hero is not).
    dict(name="FordFerry", script="ford_ferry.vs", prerequisites=["FordWatch"],
         body='str said;\n'
              'while (EnvReadInt("/Ford/Met") == 0) Sleep(500);\n'
              'EnvWriteInt("/Ford/FerryWaits", 1);\n'
              'said = RunConv("FordFerryman");\n'),
    dict(name="FordOpen", script="ford_open.vs", prerequisites=["FordTalkReady"], autorun="no",
         body='EnvWriteString("/Ford/Passage", "open");\n'),
]
GAME_SEQUENCES = [
    dict(name="ValleyCallsFord", script="valley_calls_ford.vs", prerequisites=["FordTalkReady"],
         body='while (EnvReadInt("/Ford/Met") == 0) Sleep(2000);\nRunSequence("FordOpen");\n'),
]


def escape(text):
    """The attribute escapes of the game's XML writer and reader."""
    table = {"\n": "\\n", "\r": "\\r", '"': "\\'", "&": "\\a", "<": "\\l", ">": "\\g", "\\": "\\\\"}
    return "".join(table.get(c, c) for c in text)


def attr(tabs, name, value):
    return "%s%s=\"%s\"" % ("\t" * tabs, name, escape(str(value)))


def write(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


def conversation_lines(conv):
    lines = ["<conversation", attr(1, "name", conv["name"]), attr(1, "startup", conv["startup"]),
             attr(1, "startup_phrases", conv["startups"]), attr(1, "restore_view", conv["restore_view"]) + ">"]
    for actor in conv["actors"]:
        lines += ["\t<actor", attr(2, "name", actor) + "/>"]
    for p in conv["phrases"]:
        lines += ["\t<phrase", attr(2, "label", p["label"]), attr(2, "actor", p["actor"])]
        if "choice" in p:
            lines.append(attr(2, "choice_text", p["choice"]))
        lines.append(attr(2, "text", p["text"]))
        for key, name in (("condition", "condition"), ("action", "action"), ("ret", "return")):
            if key in p:
                lines.append(attr(2, name, p[key]))
        lines.append(attr(2, "followup", p["followup"]))
        lines[-1] = lines[-1] + ("" if "followups" in p else "/>")
        if "followups" in p:
            lines.append(attr(2, "followup_phrases", p["followups"]) + "/>")
    lines.append("</conversation>")
    return lines


def translation_lines(conv, german):
    """Entries as the translation template writes them, with the results."""
    entries = []
    for n, p in enumerate(conv["phrases"], 1):
        entries.append((p["text"], p["de"] if german else p["text"], "%s_Phrase%d.wav" % (conv["file"], n)))
        if "choice" in p:
            entries.append((p["choice"], p["choice_de"] if german else p["choice"], None))
    for actor in conv["actors"]:
        entries.append((actor, ACTOR_NAMES_DE[actor] if german else actor, None))
    lines = ["\t<translationtable>"]
    for text, result, sound in entries:
        lines += ["\t\t<translationtableentry", attr(3, "text", text)]
        lines.append(attr(3, "result", result) + ("" if sound else "/>"))
        if sound:
            lines.append(attr(3, "sound", sound) + "/>")
    lines.append("\t</translationtable>")
    return lines


def sequence_lines(sequences, folder):
    lines = ["<sequences>"]
    for s in sequences:
        head = ["\t<sequence", attr(2, "name", s["name"]), attr(2, "script", folder + s["script"])]
        if "autorun" in s:
            head.append(attr(2, "autorunallowed", s["autorun"]))
        if not s["prerequisites"]:
            head[-1] += "/>"
            lines += head
            continue
        head[-1] += ">"
        lines += head
        for p in s["prerequisites"]:
            lines += ["\t\t<prerequisite", attr(3, "sequencename", p) + "/>"]
        lines.append("\t</sequence>")
    lines.append("</sequences>")
    return lines


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    game = os.path.join(root, GAME)
    map_folder = os.path.join(game, "Maps", MAP)
    for conv in (GUARD, FERRY):
        write(os.path.join(map_folder, "conversations", conv["file"] + ".conv.xml"), conversation_lines(conv))
        for language, german in (("English", False), ("German", True)):
            path = os.path.join(game, "local", language, "maps", MAP, "conversations", conv["file"] + ".conv.xml")
            write(path, translation_lines(conv, german))
    for language in ("English", "German"):
        write(os.path.join(game, "local", language, "notes.xml"), ["\t<translationtable>", "\t</translationtable>"])
    for sequences, folder, prefix in ((MAP_SEQUENCES, map_folder, "CurrentMap/Sequences/"),
                                      (GAME_SEQUENCES, game, "CurrentGame/Sequences/")):
        write(os.path.join(folder, "Sequences", "sequences.xml"), sequence_lines(sequences, prefix))
        for s in sequences:
            with open(os.path.join(folder, "Sequences", s["script"]), "w", encoding="utf-8", newline="") as f:
                f.write(s["body"].replace("\n", "\r\n"))


if __name__ == "__main__":
    main()
