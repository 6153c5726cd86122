#!/usr/bin/env python3
"""Writes the shutter sound the capture flow plays: a 0.1 s click made here
from a short noise burst and a falling tone, 16-bit mono PCM at 22050 Hz.
Deterministic, so the checked-in file is reproduced byte for byte.

    python3 scripts/make-shutter-sound.py app/resources/sounds/shutter.wav
"""
import math
import random
import struct
import sys
import wave

RATE = 22050
LENGTH = 0.1


def samples():
    rng = random.Random(20261216)
    count = int(RATE * LENGTH)
    for i in range(count):
        t = i / RATE
        # A sharp attack, then a fast decay: the click; a low tone gives it body.
        burst = rng.uniform(-1.0, 1.0) * math.exp(-t * 90.0)
        tone = math.sin(2 * math.pi * (1400.0 - 6000.0 * t) * t) * math.exp(-t * 45.0)
        fade = min(1.0, (count - i) / (RATE * 0.005))  # no click at the very end
        value = (0.55 * burst + 0.45 * tone) * fade * 0.8
        yield max(-32767, min(32767, int(round(value * 32767))))


def main(path):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "app/resources/sounds/shutter.wav")
