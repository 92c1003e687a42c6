#!/usr/bin/env python3
"""Writes the small test pack of examples/full-pack: the six sounds of model
411, the test sound, and for model 412 an engine loop beside a backfire file
that is not a WAV at all. The output is committed; run this again only to
change the sounds:

    python3 examples/full-pack/make_pack.py

The pack's fmod.txd (the logo, a real dictionary of the game's format made
from the examples' placeholder image) is not written here but by

    ruskelt-sim make-txd examples/placeholder-logo.png --out examples/full-pack/fmod.txd

Everything is mono 16-bit PCM at 8000 Hz and a few hundred samples long, so
the end-to-end scenarios stay quick. The loops hold whole periods of every
partial, so they loop without a click, and the idle and engine loops begin at
a rising zero crossing, so they do not click when they start. The noise comes from a fixed linear
congruential generator, so the bytes are the same on every run.
"""
import math
import os
import struct
import wave

RATE = 8000
HERE = os.path.dirname(os.path.abspath(__file__))


class Noise:
    """A fixed pseudo-random sequence in [-1, 1)."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) % 2**31
        return self.state / 2**30 - 1.0


def write_wav(relative, samples):
    path = os.path.join(HERE, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, round(s * 32767)))) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


def harmonic_loop(length, partials):
    """A loop of `length` samples made of (cycles, amplitude, phase) partials,
    each with a whole number of cycles in the loop."""
    return [sum(a * math.sin(2 * math.pi * c * n / length + p) for c, a, p in partials) for n in range(length)]


def start_at_zero_crossing(loop):
    """The loop rotated to begin at the rising zero crossing that passes
    closest to zero: still seamless (it is periodic), and it no longer clicks
    when the plugin starts it (at every switch between idle and engine)."""
    best, best_level = 0, 2.0
    for n in range(len(loop)):
        prev = loop[n - 1]
        if prev < 0.0 <= loop[n] and max(-prev, loop[n]) < best_level:
            best, best_level = n, max(-prev, loop[n])
    return loop[best:] + loop[:best]


def one_shot(length, tone):
    """`tone(n)` under a quick attack and an exponential decay."""
    out = []
    for n in range(length):
        attack = min(1.0, n / 8)
        decay = math.exp(-4.0 * n / length)
        out.append(tone(n) * attack * decay)
    return out


def main():
    # Idle: 80 Hz with two overtones; 400 samples hold 4 cycles of the fundamental.
    write_wav("rskt/411/idle.wav", start_at_zero_crossing(harmonic_loop(400, [(4, 0.35, 0.0), (8, 0.2, 0.5), (12, 0.1, 1.0)])))
    # Engine: 160 Hz and a rougher spectrum; 400 samples hold 8 cycles.
    write_wav("rskt/411/engine.wav", start_at_zero_crossing(harmonic_loop(400, [(8, 0.3, 0.0), (16, 0.2, 0.3), (24, 0.15, 0.9), (40, 0.08, 0.2)])))
    # Wind: many partials at whole multiples of 20 Hz with fixed random phases,
    # quiet enough to stay under the engine as the listener hears it at speed.
    noise = Noise(411)
    partials = [(c, 0.008, math.pi * (noise.next() + 1.0)) for c in range(6, 60, 3)]
    write_wav("rskt/411/wind.wav", harmonic_loop(400, partials))
    # Shift sounds: a short rising and a short falling chirp.
    write_wav("rskt/411/shiftup.wav", one_shot(240, lambda n: 0.6 * math.sin(2 * math.pi * (300 + 3 * n) * n / RATE)))
    write_wav("rskt/411/shiftdn.wav", one_shot(240, lambda n: 0.6 * math.sin(2 * math.pi * (1000 - 3 * n) * n / RATE)))
    # Backfire: a burst of noise.
    pop = Noise(7)
    write_wav("rskt/411/backfire.wav", one_shot(320, lambda n: 0.9 * pop.next()))
    # Test sound: a 500 Hz beep.
    write_wav("rskt/test.wav", one_shot(400, lambda n: 0.5 * math.sin(2 * math.pi * 500 * n / RATE)))

    # Model 412: only an engine loop, and a "backfire.wav" that no decoder
    # accepts (text, not RIFF), so its bank holds one sound.
    write_wav("rskt/412/engine.wav", start_at_zero_crossing(harmonic_loop(320, [(5, 0.3, 0.0), (10, 0.2, 0.4), (15, 0.1, 0.8)])))
    with open(os.path.join(HERE, "rskt/412/backfire.wav"), "wb") as out:
        out.write(b"not a wave file\n")


if __name__ == "__main__":
    main()
