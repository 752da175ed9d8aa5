#!/usr/bin/env python3
"""Speaks the sample map's conversations: usage make_conversation_voices.py STAGE.

Writes into the staged sample game folder STAGE, for English and German,
local/<Language>/maps/sample/conversations/<file>_Phrase<n>.wav: one voice a
phrase of ford_guard.conv.xml and ford_ferryman.conv.xml, the names their
translation files give. A voice is a murmur: a gliding voiced tone per
syllable of the phrase's text in that language, lower for the guard and the
ferryman, higher for the hero, a falling close on a statement and a rising
one on a question; 16-bit mono 22,050 Hz. Python's standard library only;
no clock or random source, so every run writes the same bytes (nothing here
is committed: the pack step runs it).
"""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample_conversations as conversations  # noqa: E402
import make_sounds as sounds  # noqa: E402

RATE = sounds.AMBIENT_RATE
PITCH = {"Hero": 190.0, "FordGuard": 120.0, "Ferryman": 105.0}
SYLLABLE = 0.13


def syllables(text):
    """Vowel groups of each word, at least one a word."""
    words = re.findall(r"[^\W\d_]+", text)
    return [max(1, len(re.findall(r"[aeiouyäöü]+", w.lower()))) for w in words] or [1]


def voice(text, actor, seed):
    counts = syllables(text)
    total = sum(counts) * SYLLABLE + 0.12 * len(counts) + 0.2
    samples = [0.0] * int(total * RATE)
    base = PITCH.get(actor, 150.0)
    question = text.rstrip().endswith("?")
    at = 0.1
    step = 0
    for word, count in enumerate(counts):
        for s in range(count):
            last = word == len(counts) - 1 and s == count - 1
            # A small fixed sway from syllable to syllable, the close falling
            # or rising.
            f = base * (1.0 + 0.06 * ((step * 7 + seed) % 5 - 2) / 2)
            end = f * (1.25 if question else 0.8) if last else f * 0.97
            sounds.add_tone(samples, at, SYLLABLE * 1.1, f, end, 0.5, harmonics=(1.0, 0.5, 0.3, 0.15),
                            vibrato=2.0, decay=4.0, rate=RATE)
            at += SYLLABLE
            step += 1
        at += 0.12
    return sounds.mono(samples, RATE, 0.6)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_conversation_voices.py STAGE")
    stage = sys.argv[1]
    for language, german in (("English", False), ("German", True)):
        folder = os.path.join(stage, "local", language, "maps", conversations.MAP, "conversations")
        for conv in (conversations.GUARD, conversations.FERRY):
            for n, phrase in enumerate(conv["phrases"], 1):
                text = phrase["de"] if german else phrase["text"]
                name = "%s_Phrase%d.wav" % (conv["file"], n)
                sounds.write(os.path.join(folder, name), voice(text, phrase["actor"], n))


if __name__ == "__main__":
    main()
