#!/usr/bin/env python3
"""Synthesises the program's sounds into resources/sounds/.

Everything is made from sine waves and filtered noise with a fixed random seed,
so a run writes the same samples every time. The alarm and the tick are 16-bit
mono WAV files; the seven ambient loops are written as WAV and encoded to MP3
with `lame`, and are built to loop: every noise bed is cross-faded end into
start and every event wraps around the loop's end.

    python3 tools/soundgen/make_sounds.py [output-dir]
"""

import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

SR = 22050
TAU = 2 * math.pi


def write_wav(path, samples, rate=SR):
    peak = max(1e-9, max(abs(s) for s in samples))
    scale = 1.0 if peak <= 0.99 else 0.99 / peak
    frames = b"".join(struct.pack("<h", int(round(s * scale * 32767))) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def normalise(samples, peak):
    m = max(1e-9, max(abs(s) for s in samples))
    return [s * peak / m for s in samples]


def lowpass(xs, cutoff):
    a = 1 - math.exp(-TAU * cutoff / SR)
    y = 0.0
    out = []
    for x in xs:
        y += a * (x - y)
        out.append(y)
    return out


def highpass(xs, cutoff):
    return [x - l for x, l in zip(xs, lowpass(xs, cutoff))]


def white(rng, n):
    return [rng.uniform(-1, 1) for _ in range(n)]


def brown(rng, n, leak=0.995):
    y = 0.0
    out = []
    for _ in range(n):
        y = leak * y + rng.uniform(-1, 1) * 0.1
        out.append(y)
    return out


def loop_noise(make, n, fade):
    """A noise bed of n samples whose end flows into its start."""
    xs = make(n + fade)
    out = xs[:n]
    for i in range(fade):
        t = i / fade
        out[i] = xs[i] * math.sqrt(t) + xs[n + i] * math.sqrt(1 - t)
    return out


def add_event(buf, start, samples):
    n = len(buf)
    for i, s in enumerate(samples):
        buf[(start + i) % n] += s


def periodic(n, periods, rng):
    """A slow, smooth curve in 0..1 that repeats exactly over n samples."""
    phases = [rng.uniform(0, TAU) for _ in periods]
    out = []
    for i in range(n):
        v = sum(math.sin(TAU * p * i / n + ph) for p, ph in zip(periods, phases)) / len(periods)
        out.append(0.5 + 0.5 * v)
    return out


# --- the alarm and the tick -------------------------------------------------

def bell(freq, length, decay):
    partials = [(1.0, 1.0), (2.0, 0.35), (3.01, 0.12), (4.2, 0.06)]
    out = []
    for i in range(int(length * SR)):
        t = i / SR
        attack = min(1.0, t / 0.004)
        v = sum(a * math.sin(TAU * freq * m * t) * math.exp(-t * m / decay) for m, a in partials)
        out.append(v * attack)
    return out


def alarm():
    total = [0.0] * int(2.0 * SR)
    for k, f in enumerate([783.99, 1046.5, 1318.51]):
        note = bell(f, 2.0 - 0.2 * k, 0.55)
        start = int(k * 0.2 * SR)
        for i, s in enumerate(note):
            if start + i < len(total):
                total[start + i] += s * (0.8 if k < 2 else 1.0)
    fade = int(0.05 * SR)
    for i in range(fade):
        total[-1 - i] *= i / fade
    return normalise(total, 0.85)


def tick(rng):
    n = int(0.06 * SR)
    out = []
    for i in range(n):
        t = i / SR
        click = rng.uniform(-1, 1) * math.exp(-t / 0.0015)
        body = 0.6 * math.sin(TAU * 2400 * t) * math.exp(-t / 0.006)
        wood = 0.5 * math.sin(TAU * 1150 * t) * math.exp(-t / 0.014)
        out.append(click * 0.5 + body + wood)
    return normalise(out, 0.5)


# --- the ambient loops ------------------------------------------------------

LOOP = 12  # seconds
N = LOOP * SR
FADE = SR // 2


def water_drops(rng):
    bed = loop_noise(lambda n: lowpass(white(rng, n), 500), N, FADE)
    buf = [s * 0.15 for s in normalise(bed, 1.0)]
    t = 0.0
    while t < LOOP:
        f0 = rng.uniform(500, 1300)
        amp = rng.uniform(0.35, 0.8)
        drop = []
        phase = 0.0
        for i in range(int(0.12 * SR)):
            x = i / SR
            f = f0 * (1 + 0.8 * min(1.0, x / 0.03))
            phase += TAU * f / SR
            drop.append(amp * math.sin(phase) * math.exp(-x / 0.028) * min(1.0, x / 0.002))
        add_event(buf, int(t * SR), drop)
        t += rng.uniform(0.25, 0.9)
    return normalise(buf, 0.8)


def forest(rng):
    bed = loop_noise(lambda n: lowpass(white(rng, n), 350), N, FADE)
    gust = periodic(N, [1, 2], rng)
    buf = [s * (0.1 + 0.12 * g) for s, g in zip(normalise(bed, 1.0), gust)]
    t = 0.4
    while t < LOOP:
        base = rng.uniform(2600, 4200)
        notes = rng.randint(3, 6)
        at = t
        for _ in range(notes):
            length = rng.uniform(0.05, 0.11)
            sweep = rng.uniform(-0.35, 0.15)
            chirp = []
            phase = 0.0
            for i in range(int(length * SR)):
                x = i / SR
                f = base * (1 + sweep * x / length) + 120 * math.sin(TAU * 38 * x)
                phase += TAU * f / SR
                env = math.sin(math.pi * x / length) ** 2
                chirp.append(0.22 * env * math.sin(phase))
            add_event(buf, int(at * SR), chirp)
            at += length + rng.uniform(0.02, 0.07)
        t += rng.uniform(1.6, 3.2)
    return normalise(buf, 0.8)


def leaves(rng):
    hiss = loop_noise(lambda n: lowpass(highpass(white(rng, n), 1200), 5000), N, FADE)
    density = periodic(N, [1, 3], rng)
    env = [0.0] * N
    t = 0.0
    while t < LOOP:
        length = rng.uniform(0.02, 0.09)
        amp = rng.uniform(0.2, 1.0)
        grain = [amp * math.sin(math.pi * i / (length * SR)) for i in range(int(length * SR))]
        add_event(env, int(t * SR), grain)
        t += rng.uniform(0.005, 0.06)
    smooth = lowpass(env + env[:FADE], 40)[FADE:] + lowpass(env + env[:FADE], 40)[:FADE]
    smooth = smooth[:N]
    buf = [h * (0.25 + e) * (0.4 + 0.6 * d) for h, e, d in zip(hiss, smooth, density)]
    return normalise(buf, 0.7)


def wind(rng):
    low = loop_noise(lambda n: lowpass(brown(rng, n), 500), N, FADE)
    whistle = loop_noise(lambda n: lowpass(highpass(white(rng, n), 600), 900), N, FADE)
    gust = periodic(N, [1, 2, 3], rng)
    low = normalise(low, 1.0)
    whistle = normalise(whistle, 1.0)
    buf = [(l * 0.8 + w * 0.25 * g) * (0.35 + 0.65 * g) for l, w, g in zip(low, whistle, gust)]
    return normalise(buf, 0.75)


def sea(rng):
    body = normalise(loop_noise(lambda n: lowpass(white(rng, n), 600), N, FADE), 1.0)
    foam = normalise(loop_noise(lambda n: lowpass(highpass(white(rng, n), 2000), 7000), N, FADE), 1.0)
    buf = []
    waves = 2
    for i in range(N):
        p = (i * waves / N) % 1.0
        # A slow rise and a quicker fall, then a stretch of calm.
        swell = math.sin(math.pi * min(1.0, p / 0.55)) ** 2 if p < 0.55 else 0.0
        crash = math.exp(-((p - 0.42) / 0.08) ** 2)
        buf.append(body[i] * (0.2 + 0.8 * swell) + foam[i] * 0.35 * crash)
    return normalise(buf, 0.75)


def rain_bed(rng, level):
    hiss = normalise(loop_noise(lambda n: lowpass(highpass(white(rng, n), 900), 7000), N, FADE), 1.0)
    buf = [h * level for h in hiss]
    t = 0.0
    while t < LOOP:
        f = rng.uniform(2500, 6000)
        amp = rng.uniform(0.05, 0.25) * level * 2
        drop = [amp * math.sin(TAU * f * i / SR) * math.exp(-i / (0.004 * SR)) for i in range(int(0.02 * SR))]
        add_event(buf, int(t * SR), drop)
        t += rng.uniform(0.005, 0.05)
    return buf


def rain(rng):
    return normalise(rain_bed(rng, 0.5), 0.7)


def thunderstorm(rng):
    buf = rain_bed(rng, 0.35)
    rumble = normalise(lowpass(lowpass(brown(rng, 7 * SR), 160), 160), 1.0)
    start = int(3.0 * SR)
    for i, r in enumerate(rumble):
        x = i / SR
        env = min(1.0, x / 0.35) * math.exp(-x / 1.8) * (0.7 + 0.3 * math.sin(TAU * 1.3 * x))
        buf[(start + i) % N] += r * env * 0.9
    crack = normalise(highpass(white(rng, int(0.25 * SR)), 300), 1.0)
    for i, c in enumerate(crack):
        buf[(start + i) % N] += c * 0.35 * math.exp(-i / (0.06 * SR))
    return normalise(buf, 0.8)


AMBIENT = [
    ("Water_Drops", water_drops),
    ("Forest", forest),
    ("Leaves", leaves),
    ("Wind", wind),
    ("Sea", sea),
    ("Rain", rain),
    ("ThunderStorm", thunderstorm),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "resources", "sounds")
    os.makedirs(out, exist_ok=True)
    write_wav(os.path.join(out, "Alarm_1.wav"), alarm())
    write_wav(os.path.join(out, "clocktick.wav"), tick(random.Random(7)))
    lame = shutil.which("lame")
    if not lame:
        sys.exit("make_sounds: `lame` is needed to encode the ambient loops (apt-get install lame)")
    with tempfile.TemporaryDirectory() as tmp:
        for k, (name, make) in enumerate(AMBIENT):
            wav = os.path.join(tmp, name + ".wav")
            write_wav(wav, make(random.Random(100 + k)))
            subprocess.run([lame, "--quiet", "-m", "m", "-b", "40", "--tt", name, wav,
                            os.path.join(out, name + ".mp3")], check=True)
    print("make_sounds: wrote", out)


if __name__ == "__main__":
    main()
