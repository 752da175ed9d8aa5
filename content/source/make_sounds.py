#!/usr/bin/env python3
"""Synthesises the game's sounds and the sound test fixtures (all made by code).

  make_sounds.py OUTDIR
      writes the content sounds below OUTDIR, as RIFF WAVE files:
        Sounds/UI/click.wav    a short wooden click, 16-bit mono 22,050 Hz
        Sounds/UI/PlayerDropped.wav
                               two falling tones: a player left the game
        Sounds/UI/Notify<Attack|Train|LevelUp|Diplomacy>.wav
                               the notifications' chimes
        Sounds/Music/menu.wav  a short tune in 16-bit stereo 44,100 Hz, which
                               the build encodes to Ogg Vorbis
        music/<Fields|Harvest>.wav
                               the game's playlist, two more such tunes
        Sounds/Ambient/<Forest|Plains|Sea|Harbour>/<season>_loop<n>.wav and
        Sounds/Ambient/<Forest|Plains|Sea|Harbour>/<season>_call<n>.wav
                               the background loops and calls of the land in
                               view, 16-bit mono 22,050 Hz
        Sounds/Buildings/<name><n>.wav
                               the buildings' animation sounds
        Sounds/Voices/<people>[Hero]<Select|Command><n>.wav
                               the units' and heroes' answers when selected
                               and ordered
        data/sound entities/*.xml
                               the sound entities over them: Ambient<Class>
                               and Sound<Class><Season> for the three
                               classes of land and the harbour in the three
                               seasons (the ambient controller
                               plays the class name followed by the season
                               name), Building<Name> for the animations,
                               Voice<People>[Hero]<Select|Command> for the
                               answers;
                               each with its files' shares and a silent one
  make_sounds.py --fixtures OUTDIR
      writes the tiny WAV files of the sound tests into OUTDIR: sound in 8 and
      16 bits, mono and stereo, 11,025 to 48,000 Hz, and broken files the
      parser must refuse.

Python's standard library only. The output depends on nothing but this file:
no clock and no random source (the noise is a fixed linear congruential
sequence), so every run writes the same bytes.
"""
import math
import os
import struct
import sys


class Noise:
    """A fixed pseudo-random sequence in [-1, 1)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 2147483648.0 - 1.0


def clamp16(v):
    return max(-32768, min(32767, int(round(v))))


def pcm_bytes(frames, bits):
    """frames: list of tuples of floats in [-1, 1], one value per channel."""
    out = bytearray()
    for frame in frames:
        for v in frame:
            if bits == 8:
                out.append(max(0, min(255, int(round(v * 127.0)) + 128)))
            else:
                out += struct.pack("<h", clamp16(v * 32767.0))
    return bytes(out)


def fmt_chunk(tag, channels, rate, bits, extra=b""):
    align = channels * bits // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra
    return b"fmt " + struct.pack("<I", len(body)) + body


def chunk(name, body, size=None):
    data = name + struct.pack("<I", len(body) if size is None else size) + body
    if len(body) & 1:
        data += b"\0"
    return data


def riff(chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body


def wave(frames, channels, rate, bits):
    return riff([fmt_chunk(1, channels, rate, bits), chunk(b"data", pcm_bytes(frames, bits))])


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# Content sounds.

def click():
    """A damped knock: a falling sine over a short burst of noise."""
    rate = 22050
    noise = Noise(7)
    frames = []
    for i in range(int(rate * 0.045)):
        t = i / rate
        env = math.exp(-t * 140.0)
        tone = math.sin(2 * math.pi * (1800.0 - 9000.0 * t) * t)
        frames.append(((0.55 * tone + 0.35 * noise.next() * math.exp(-t * 400.0)) * env,))
    return wave(frames, 1, rate, 16)


def player_dropped():
    """Two soft falling tones, a fifth apart, each fading out."""
    rate = 22050
    frames = []
    for start, freq in ((0.0, 659.25), (0.22, 440.0)):
        first = int(rate * start)
        while len(frames) < first + int(rate * 0.3):
            frames.append((0.0,))
        for i in range(int(rate * 0.3)):
            t = i / rate
            env = math.exp(-t * 9.0) * min(1.0, t / 0.005)
            v = 0.5 * env * (math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t))
            frames[first + i] = (frames[first + i][0] + v,)
    return wave(frames, 1, rate, 16)


def chime(freqs, step=0.09, length=0.45):
    """Bell-like tones, one after another, each with a fading overtone."""
    rate = 22050
    total = int(rate * (step * (len(freqs) - 1) + length))
    frames = [0.0] * total
    for k, freq in enumerate(freqs):
        first = int(rate * step * k)
        for i in range(min(int(rate * length), total - first)):
            t = i / rate
            env = math.exp(-t * 7.0) * min(1.0, t / 0.004)
            frames[first + i] += 0.35 * env * (math.sin(2 * math.pi * freq * t) +
                                                0.3 * math.sin(2 * math.pi * 2.76 * freq * t) * math.exp(-t * 12.0))
    return wave([(v,) for v in frames], 1, rate, 16)


# The notifications' chimes: a falling warning, a rising pair, a rising
# triad, a soft fourth.
CHIMES = {
    "NotifyAttack": (880.0, 698.46, 587.33),
    "NotifyTrain": (523.25, 783.99),
    "NotifyLevelUp": (523.25, 659.25, 783.99, 1046.5),
    "NotifyDiplomacy": (587.33, 783.99),
}


NOTES = {"C4": 261.63, "D4": 293.66, "E4": 329.63, "F4": 349.23, "G4": 392.00, "A4": 440.00,
         "B4": 493.88, "C5": 523.25, "D5": 587.33, "E5": 659.25, "G3": 196.00, "A3": 220.00,
         "F3": 174.61, "C3": 130.81}

# (melody note, beats) and the bass note of each bar of four beats.
MELODY = [("E4", 1), ("G4", 1), ("A4", 2), ("G4", 1), ("E4", 1), ("D4", 2),
          ("C4", 1), ("D4", 1), ("E4", 1), ("G4", 1), ("A4", 2), ("C5", 2),
          ("B4", 1), ("A4", 1), ("G4", 2), ("E4", 1), ("D4", 1), ("C4", 2)]
BASS = ["C3", "G3", "A3", "F3", "C3", "G3"]


# The playlist's tracks: (file name, melody, bass, beat in seconds).
PLAYLIST = (
    ("Fields", [("C4", 2), ("E4", 1), ("G4", 1), ("A4", 2), ("G4", 2), ("F3", 1), ("A3", 1), ("C4", 2),
                ("D4", 2), ("E4", 2), ("G4", 1), ("E4", 1), ("D4", 2), ("C4", 4)],
     ["C3", "F3", "G3", "C3", "F3", "C3"], 0.5),
    ("Harvest", [("A3", 1), ("C4", 1), ("E4", 2), ("D4", 1), ("C4", 1), ("A3", 2), ("G3", 1), ("A3", 1),
                 ("C4", 2), ("E4", 1), ("G4", 1), ("E4", 2), ("D4", 2), ("A3", 2)],
     ["A3", "F3", "C3", "G3", "A3", "G3"], 0.4),
)


def tune(melody=None, bass=None, beat=0.45):
    """About eleven seconds: a plucked melody over a soft bass, the two apart in the stereo field."""
    melody = MELODY if melody is None else melody
    bass = BASS if bass is None else bass
    rate = 44100
    total = int(rate * beat * 4 * len(bass))
    left = [0.0] * total
    right = [0.0] * total

    def pluck(freq, start, length, gain, pan):
        first = int(start * rate)
        for i in range(int(length * rate)):
            if first + i >= total:
                break
            t = i / rate
            env = math.exp(-t * 3.5) * min(1.0, t * 200.0)
            v = gain * env * (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t))
            left[first + i] += v * (1.0 - pan)
            right[first + i] += v * pan

    at = 0.0
    for name, beats in melody:
        pluck(NOTES[name], at, beats * beat + 0.3, 0.35, 0.65)
        at += beats * beat
    for bar, name in enumerate(bass):
        for b in range(4):
            pluck(NOTES[name], (bar * 4 + b) * beat, beat, 0.25, 0.35)
    return wave(list(zip(left, right)), 2, rate, 16)


# Ambient sounds: the land in view by class and season, and the buildings.

AMBIENT_RATE = 22050
SEASONS = ("Spring", "Autumn", "Winter")


def fade(samples, rate, seconds=0.03):
    """Fades both ends, so a loop starts and stops without a click."""
    n = min(len(samples) // 2, int(rate * seconds))
    for i in range(n):
        g = i / n
        samples[i] *= g
        samples[-1 - i] *= g
    return samples


def mono(samples, rate=AMBIENT_RATE, gain=1.0):
    peak = max(1e-9, max(abs(v) for v in samples))
    scale = gain / peak
    return wave([(v * scale,) for v in fade(samples, rate)], 1, rate, 16)


def filtered_noise(count, seed, alpha):
    """White noise through a one-pole low-pass: alpha near 0 rumbles, near 1 hisses."""
    noise = Noise(seed)
    y = 0.0
    out = [0.0] * count
    for i in range(count):
        y += alpha * (noise.next() - y)
        out[i] = y
    return out


def add_tone(samples, start, length, f0, f1, gain, harmonics=(1.0,), vibrato=0.0, decay=6.0, rate=AMBIENT_RATE):
    """A gliding tone from f0 to f1 Hz with a soft attack and an exponential decay."""
    first = int(start * rate)
    phase = 0.0
    for i in range(int(length * rate)):
        if first + i >= len(samples):
            break
        t = i / rate
        f = f0 + (f1 - f0) * t / length + vibrato * math.sin(2 * math.pi * 7.0 * t)
        phase += 2 * math.pi * f / rate
        env = min(1.0, t * 120.0) * math.exp(-t * decay)
        samples[first + i] += gain * env * sum(h * math.sin((k + 1) * phase) for k, h in enumerate(harmonics))


def add_burst(samples, start, length, seed, alpha, gain, decay, rate=AMBIENT_RATE):
    """A short knock or crash: filtered noise with a sharp attack."""
    first = int(start * rate)
    burst = filtered_noise(int(length * rate), seed, alpha)
    for i, v in enumerate(burst):
        if first + i >= len(samples):
            break
        t = i / rate
        samples[first + i] += gain * v * min(1.0, t * 400.0) * math.exp(-t * decay)


def swell(samples, period, depth, shift=0.0, rate=AMBIENT_RATE):
    for i in range(len(samples)):
        t = i / rate
        samples[i] *= 1.0 - depth + depth * (0.5 - 0.5 * math.cos(2 * math.pi * (t / period + shift))) ** 2
    return samples


# Loops, four seconds each: (class, season index, variant) -> samples.

def forest_loop(season, variant):
    count = AMBIENT_RATE * 4
    alpha = (0.18, 0.3, 0.05)[season]
    out = swell(filtered_noise(count, 100 + 10 * season + variant, alpha), 2.0 + variant, 0.5, 0.25 * variant)
    if season == 0:  # a distant bird now and then
        for k in range(3):
            add_tone(out, 0.5 + 1.2 * k + 0.3 * variant, 0.12, 2600 + 300 * k, 3400, 0.08, decay=12.0)
    if season == 2:  # low wind under the bare trees
        wind = swell(filtered_noise(count, 140 + variant, 0.02), 3.0, 0.7)
        out = [a + 1.5 * b for a, b in zip(out, wind)]
    return out


def plains_loop(season, variant):
    count = AMBIENT_RATE * 4
    out = swell(filtered_noise(count, 200 + 10 * season + variant, (0.05, 0.06, 0.04)[season]),
                (3.0, 2.5, 1.8)[season] + 0.4 * variant, (0.5, 0.6, 0.8)[season])
    if season < 2:  # crickets: fast faint pulses
        pulse = 0.0
        while pulse < 4.0:
            add_tone(out, pulse, 0.03, 4200, 4300, 0.015, decay=40.0)
            pulse += 0.09 if season == 0 else 0.15
    return out


def sea_loop(season, variant):
    count = AMBIENT_RATE * 4
    surf = filtered_noise(count, 300 + 10 * season + variant, (0.08, 0.1, 0.14)[season])
    return swell(surf, (4.0, 3.3, 2.6)[season] - 0.3 * variant, (0.8, 0.85, 0.9)[season], 0.2 * variant)


# Calls, one to two seconds: what the ambient sound layer plays now and then.

def forest_call(season, variant):
    out = [0.0] * int(AMBIENT_RATE * 1.5)
    if season == 0:  # bird song: rising chirps
        for k in range(4 + variant):
            f = 2400 + 250 * ((k * 3 + variant) % 4)
            add_tone(out, 0.1 + 0.18 * k, 0.1, f, f + 900, 0.5, harmonics=(1.0, 0.2), decay=10.0)
    elif season == 1:  # woodpecker
        for k in range(9):
            add_burst(out, 0.1 + 0.065 * k, 0.04, 400 + 20 * variant + k, 0.6, 0.8, 60.0)
    else:  # a crow
        for k in range(2 + variant):
            add_tone(out, 0.1 + 0.45 * k, 0.3, 420, 340, 0.5, harmonics=(1.0, 0.7, 0.5, 0.3), vibrato=25.0, decay=4.0)
    return out


def plains_call(season, variant):
    out = [0.0] * int(AMBIENT_RATE * 1.6)
    if season == 0:  # a lark's trill
        for k in range(10):
            add_tone(out, 0.05 + 0.1 * k, 0.07, 3000 + 400 * ((k + variant) % 3), 3600, 0.4, decay=15.0)
    else:  # a gust: noise swelling and falling
        gust = filtered_noise(len(out), 500 + 10 * season + variant, 0.05 if season == 1 else 0.03)
        for i in range(len(out)):
            t = i / len(out)
            out[i] = gust[i] * math.sin(math.pi * t) ** 2
        if season == 2:  # with a thin howl
            add_tone(out, 0.2, 1.2, 520 + 60 * variant, 380, 0.05, decay=1.0)
    return out


def sea_call(season, variant):
    out = [0.0] * int(AMBIENT_RATE * 1.8)
    if season < 2:  # gulls
        for k in range(2 + variant):
            add_tone(out, 0.1 + 0.5 * k, 0.35, 1500 - 100 * variant, 950, 0.4, harmonics=(1.0, 0.5, 0.25),
                     vibrato=40.0, decay=3.0)
    else:  # a wave breaking on the ice
        add_burst(out, 0.05, 1.6, 600 + variant, 0.25, 1.0, 2.5)
        add_burst(out, 0.4 + 0.2 * variant, 0.2, 650 + variant, 0.9, 0.3, 20.0)
    return out


# A harbour's own background (the classes "ambient_sound1" and
# "ambient_sound2" name AmbientHarbour and SoundHarbour): water lapping at
# the quay with wood creaking against it, and the calls of the quay.

def harbour_loop(season, variant):
    count = AMBIENT_RATE * 4
    out = swell(filtered_noise(count, 900 + 10 * season + variant, (0.2, 0.22, 0.26)[season]),
                1.4 + 0.3 * variant, 0.7, 0.3 * variant)
    for k in range(3):  # hulls and ropes creaking against the quay
        add_tone(out, 0.4 + 1.3 * k + 0.2 * variant, 0.5, 260 + 40 * k, 200, 0.12, harmonics=(1.0, 0.6, 0.4),
                 vibrato=12.0, decay=3.0)
    return out


def harbour_call(season, variant):
    out = [0.0] * int(AMBIENT_RATE * 1.8)
    if variant == 0:  # the harbour bell
        for k in range(2 if season < 2 else 3):
            add_tone(out, 0.05 + 0.55 * k, 0.6, 880, 878, 0.35, harmonics=(1.0, 0.6, 0.3, 0.2), decay=4.0)
    elif variant == 1:  # hammering on a hull
        for k in range(4):
            add_burst(out, 0.1 + 0.3 * k, 0.08, 910 + k, 0.4, 0.8, 40.0)
    else:  # a gull over the quay, or a crow in winter
        f0, f1 = (1400, 900) if season < 2 else (430, 340)
        add_tone(out, 0.1, 0.4, f0, f1, 0.4, harmonics=(1.0, 0.5, 0.25), vibrato=35.0, decay=3.0)
    return out


AMBIENT_CLASSES = (
    ("Forest", forest_loop, forest_call),
    ("Plains", plains_loop, plains_call),
    ("Sea", sea_loop, sea_call),
    ("Harbour", harbour_loop, harbour_call),
)

# The shares of the files of an entity; the rest of 100 is the silent share.
LOOP_SHARES = (45, 45)
CALL_SHARES = (25, 25, 20)


def gate_sound(variant):
    """A wooden gate creaking open: a slow glide with rough harmonics, then a thud."""
    out = [0.0] * int(AMBIENT_RATE * 1.2)
    add_tone(out, 0.0, 0.9, 180 + 30 * variant, 120, 0.4, harmonics=(1.0, 0.8, 0.6, 0.4, 0.3), vibrato=15.0,
             decay=1.0)
    add_burst(out, 0.9, 0.3, 700 + variant, 0.2, 1.0, 15.0)
    return out


def tavern_sound(variant):
    """Mugs knocking together."""
    out = [0.0] * int(AMBIENT_RATE * 0.8)
    for k in range(2 + variant):
        add_tone(out, 0.05 + 0.2 * k, 0.25, 1800 + 200 * k, 1750, 0.3, harmonics=(1.0, 0.4, 0.2), decay=18.0)
        add_burst(out, 0.05 + 0.2 * k, 0.05, 720 + k, 0.7, 0.4, 80.0)
    return out


def teleport_sound(variant):
    """A rising hum."""
    out = [0.0] * int(AMBIENT_RATE * 1.5)
    add_tone(out, 0.0, 1.5, 110 + 20 * variant, 440, 0.5, harmonics=(1.0, 0.5, 0.3, 0.2), vibrato=6.0, decay=0.8)
    return out


def hammer_sound(variant):
    """Hammer blows on wood or metal."""
    out = [0.0] * int(AMBIENT_RATE * 0.9)
    for k in range(3):
        at = 0.05 + 0.28 * k
        add_burst(out, at, 0.08, 740 + 10 * variant + k, 0.5, 0.8, 45.0)
        if variant == 2:
            add_tone(out, at, 0.2, 2200, 2150, 0.2, harmonics=(1.0, 0.5), decay=25.0)
    return out


# name, description, draw function, shares of its files.
BUILDING_SOUNDS = (
    ("Gate", "A wooden gate creaking open", gate_sound, (50, 50)),
    ("Tavern", "Mugs in the tavern", tavern_sound, (35, 35)),
    ("Teleport", "The teleport's hum", teleport_sound, (50, 50)),
    ("Hammer", "Hammering at work", hammer_sound, (30, 30, 30)),
)


# The peoples' voices: a unit answers when selected ("select") and when
# ordered ("command"). No words, only voiced syllables: a pitch per people
# (heroes an octave lower), vowel colour from the harmonics' weights.
VOICES = (("Gaul", 150.0, (1.0, 0.7, 0.5, 0.3, 0.2)), ("Roman", 135.0, (1.0, 0.5, 0.6, 0.2, 0.15)),
          ("Carthage", 165.0, (1.0, 0.8, 0.3, 0.35, 0.1)), ("Iberian", 145.0, (1.0, 0.6, 0.45, 0.4, 0.25)))


def voice_select(pitch, colour, variant):
    """A questioning "hm?": one syllable gliding up."""
    out = [0.0] * int(AMBIENT_RATE * 0.5)
    rise = 1.25 + 0.1 * variant
    add_tone(out, 0.02, 0.4, pitch, pitch * rise, 0.6, harmonics=colour, vibrato=5.0, decay=3.0)
    return out


def voice_command(pitch, colour, variant):
    """A ready answer: two short syllables, the second lower."""
    out = [0.0] * int(AMBIENT_RATE * 0.6)
    add_tone(out, 0.02, 0.18, pitch * 1.2, pitch * 1.15, 0.6, harmonics=colour, decay=4.0)
    add_tone(out, 0.24 + 0.04 * variant, 0.28, pitch * 1.05, pitch * 0.85, 0.6, harmonics=colour, decay=5.0)
    return out


def write_voices(out):
    entities = os.path.join(out, "data", "sound entities")
    for people, pitch, colour in VOICES:
        for who, base in (("", pitch), ("Hero", pitch / 2)):
            for kind, draw in (("Select", voice_select), ("Command", voice_command)):
                files = []
                for variant in range(2):
                    path = "Sounds/Voices/%s%s%s%d.wav" % (people, who, kind, variant + 1)
                    write(os.path.join(out, *path.split("/")), mono(draw(base, colour, variant), gain=0.6))
                    files.append((path, 50))
                write(os.path.join(entities, "Voice%s%s%s.xml" % (people, who, kind)),
                      entity_xml("A %s %s's answer" % (people, who.lower() or "unit"), "UnitOrder", "UnitOrder",
                                 files))


def entity_xml(description, priority, kind, files):
    lines = ['<entity description="%s" priority="%s" type="%s">' % (description, priority, kind)]
    for path, share in files:
        lines.append('\t<sound file="%s" frequency="%d"/>' % (path, share))
    lines.append("</entity>")
    return ("\n".join(lines) + "\n").encode("ascii")


def write_ambient(out):
    entities = os.path.join(out, "data", "sound entities")
    for name, loop, call in AMBIENT_CLASSES:
        for season_index, season in enumerate(SEASONS):
            lower = season.lower()
            loops = []
            for variant, share in enumerate(LOOP_SHARES):
                path = "Sounds/Ambient/%s/%s_loop%d.wav" % (name, lower, variant + 1)
                write(os.path.join(out, *path.split("/")), mono(loop(season_index, variant), gain=0.5))
                loops.append((path, share))
            write(os.path.join(entities, "Ambient%s%s.xml" % (name, season)),
                  entity_xml("%s in %s, the loop" % (name, lower), "Ambient", "Ambient", loops))
            calls = []
            for variant, share in enumerate(CALL_SHARES):
                path = "Sounds/Ambient/%s/%s_call%d.wav" % (name, lower, variant + 1)
                write(os.path.join(out, *path.split("/")), mono(call(season_index, variant), gain=0.6))
                calls.append((path, share))
            write(os.path.join(entities, "Sound%s%s.xml" % (name, season)),
                  entity_xml("%s in %s, the calls" % (name, lower), "Ambient2", "Ambient2", calls))
    for name, description, draw, shares in BUILDING_SOUNDS:
        files = []
        for variant, share in enumerate(shares):
            path = "Sounds/Buildings/%s%d.wav" % (name, variant + 1)
            write(os.path.join(out, *path.split("/")), mono(draw(variant), gain=0.7))
            files.append((path, share))
        write(os.path.join(entities, "Building%s.xml" % name),
              entity_xml(description, "UnitFight", "UnitFight", files))


def write_content(out):
    write(os.path.join(out, "Sounds", "UI", "click.wav"), click())
    write(os.path.join(out, "Sounds", "UI", "PlayerDropped.wav"), player_dropped())
    for name, freqs in CHIMES.items():
        write(os.path.join(out, "Sounds", "UI", name + ".wav"), chime(freqs))
    write(os.path.join(out, "Sounds", "Music", "menu.wav"), tune())
    for name, melody, bass, beat in PLAYLIST:
        write(os.path.join(out, "music", name + ".wav"), tune(melody, bass, beat))
    write_ambient(out)
    write_voices(out)


# Test fixtures.

def sine_frames(count, channels, rate, freq):
    return [tuple(0.5 * math.sin(2 * math.pi * freq * (c + 1) * i / rate) for c in range(channels))
            for i in range(count)]


def write_fixtures(out):
    good = [
        ("pcm8_mono_11025.wav", 1, 11025, 8),
        ("pcm16_mono_22050.wav", 1, 22050, 16),
        ("pcm8_stereo_32000.wav", 2, 32000, 8),
        ("pcm16_stereo_44100.wav", 2, 44100, 16),
        ("pcm16_stereo_48000.wav", 2, 48000, 16),
    ]
    for name, channels, rate, bits in good:
        write(os.path.join(out, name), wave(sine_frames(100, channels, rate, 440.0), channels, rate, bits))

    frames = sine_frames(50, 1, 22050, 440.0)
    data16 = chunk(b"data", pcm_bytes(frames, 16))
    # Extensible format with a PCM sub-format, and a padded odd-sized chunk
    # before the data.
    sub_pcm = struct.pack("<HHI", 22, 16, 0x4) + struct.pack("<H", 1) + bytes(14)
    write(os.path.join(out, "extensible_pcm16.wav"), riff([fmt_chunk(0xFFFE, 1, 22050, 16, sub_pcm), data16]))
    write(os.path.join(out, "odd_chunk.wav"),
          riff([fmt_chunk(1, 1, 22050, 16), chunk(b"LIST", b"abc"), data16]))

    fmt16 = fmt_chunk(1, 1, 22050, 16)
    full = riff([fmt16, data16])
    broken = {
        # The RIFF size promises more than the file holds.
        "cut_riff.wav": full[: len(full) - 30],
        # The data chunk claims bytes past the end of the RIFF chunk.
        "chunk_past_end.wav": riff([fmt16, chunk(b"data", pcm_bytes(frames, 16), size=100000)]),
        "zero_channels.wav": riff([fmt_chunk(1, 0, 22050, 16), data16]),
        "zero_rate.wav": riff([fmt_chunk(1, 1, 0, 16), data16]),
        "pcm24.wav": riff([fmt_chunk(1, 1, 22050, 24), chunk(b"data", bytes(150))]),
        # IMA ADPCM (tag 0x11) with its extra format bytes.
        "adpcm.wav": riff([fmt_chunk(0x11, 1, 22050, 4, struct.pack("<HH", 2, 505)), chunk(b"data", bytes(256))]),
        "no_data.wav": riff([fmt16]),
        "not_riff.wav": b"RIFX" + full[4:],
        # An ".ogg" that is a WAV file.
        "not_ogg.ogg": full,
    }
    for name, data in broken.items():
        write(os.path.join(out, name), data)


def main(argv):
    if len(argv) == 3 and argv[1] == "--fixtures":
        write_fixtures(argv[2])
    elif len(argv) == 2 and not argv[1].startswith("-"):
        write_content(argv[1])
    else:
        sys.stderr.write("usage: make_sounds.py OUTDIR | --fixtures OUTDIR\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
