#!/usr/bin/env python3
"""Synthesises the game's sounds and the sound test fixtures (all made by code).

  make_sounds.py OUTDIR
      writes the content sounds below OUTDIR, as RIFF WAVE files:
        Sounds/UI/click.wav    a short wooden click, 16-bit mono 22,050 Hz
        Sounds/Music/menu.wav  a short tune in 16-bit stereo 44,100 Hz, which
                               the build encodes to Ogg Vorbis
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


NOTES = {"C4": 261.63, "D4": 293.66, "E4": 329.63, "F4": 349.23, "G4": 392.00, "A4": 440.00,
         "B4": 493.88, "C5": 523.25, "D5": 587.33, "E5": 659.25, "G3": 196.00, "A3": 220.00,
         "F3": 174.61, "C3": 130.81}

# (melody note, beats) and the bass note of each bar of four beats.
MELODY = [("E4", 1), ("G4", 1), ("A4", 2), ("G4", 1), ("E4", 1), ("D4", 2),
          ("C4", 1), ("D4", 1), ("E4", 1), ("G4", 1), ("A4", 2), ("C5", 2),
          ("B4", 1), ("A4", 1), ("G4", 2), ("E4", 1), ("D4", 1), ("C4", 2)]
BASS = ["C3", "G3", "A3", "F3", "C3", "G3"]


def tune():
    """About eleven seconds: a plucked melody over a soft bass, the two apart in the stereo field."""
    rate = 44100
    beat = 0.45
    total = int(rate * beat * 4 * len(BASS))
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
    for name, beats in MELODY:
        pluck(NOTES[name], at, beats * beat + 0.3, 0.35, 0.65)
        at += beats * beat
    for bar, name in enumerate(BASS):
        for b in range(4):
            pluck(NOTES[name], (bar * 4 + b) * beat, beat, 0.25, 0.35)
    return wave(list(zip(left, right)), 2, rate, 16)


def write_content(out):
    write(os.path.join(out, "Sounds", "UI", "click.wav"), click())
    write(os.path.join(out, "Sounds", "Music", "menu.wav"), tune())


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
