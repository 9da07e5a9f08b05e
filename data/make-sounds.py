#!/usr/bin/env python3
"""Writes the pass and fail sounds, Ding.wav and Chord.wav, beside this script.

Both are our own: a short bell for a passed operation and a falling minor
chord for a failed one (16-bit mono, 22050 Hz).
"""
import math
import os
import struct
import wave

RATE = 22050


def write(name, seconds, voice):
    frames = bytearray()
    n = int(RATE * seconds)
    for i in range(n):
        t = i / RATE
        v = max(-1.0, min(1.0, voice(t)))
        frames += struct.pack('<h', int(v * 26000))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


def ding(t):
    env = math.exp(-t * 7.0) * min(1.0, t * 400)
    return env * (0.6 * math.sin(2 * math.pi * 1320 * t) + 0.25 * math.sin(2 * math.pi * 2640 * t) +
                  0.15 * math.sin(2 * math.pi * 3960 * t))


def chord(t):
    env = math.exp(-t * 3.0) * min(1.0, t * 200)
    notes = (220.0, 261.63, 329.63) if t < 0.25 else (207.65, 246.94, 311.13)
    return env * sum(0.3 * math.sin(2 * math.pi * f * t) for f in notes)


if __name__ == '__main__':
    write('Ding.wav', 0.45, ding)
    write('Chord.wav', 0.7, chord)
