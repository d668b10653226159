#!/usr/bin/env python3
"""Writes the talk box's vowel table (dsp/effects/vocal/TalkBoxVowelTable.cpp).

42 rows of 21 floats: an input gain, then the reflection coefficients k1..k20 of an all-pole
vocal-tract model for a lattice running at 14.7 kHz (a third of 44.1 kHz). Row r is the model at
vowel position r/42; the path glides through the 13 vowel names and closes on "OO".

Each row is an order-20 linear-prediction fit (autocorrelation method, Levinson-Durbin) to the
power spectrum of five resonances over a faint floor. The three lowest resonances are pinned at
the vowel centres' peaks and glide linearly between centres; the fit is repeated with corrected
resonance frequencies until the fitted model's three lowest peaks sit on the wanted ones. The
gain puts every fitted model's loudest peak at LOUDEST (the fixed rows peak at 2.3 and 3.4; the
fitted ones, with sharper low resonances, are levelled a little above them). Rows 0 and 24 are
fixed models taken as they are.

Run: python3 scripts/generate_talkbox_vowels.py > dsp/effects/vocal/TalkBoxVowelTable.cpp
"""
import cmath
import math
import sys

RATE = 14700.0
ORDER = 20
ROWS = 42

# Row, name and its three lowest peaks in Hz.
CENTRES = [
    (1, "OO", (200, 720, 2310)),
    (5, "OU", (210, 2400, 3570)),
    (8, "AU", (360, 830, 2540)),
    (11, "AH", (620, 1100, 2610)),
    (15, "AA", (740, 1480, 2770)),
    (18, "AE", (670, 1730, 2740)),
    (21, "EA", (480, 2170, 2670)),
    (24, "EE", (370, 2310, 3010)),
    (28, "EH", (500, 1800, 2750)),
    (31, "ER", (580, 1440, 2890)),
    (34, "UH", (540, 1200, 2720)),
    (37, "OH", (400, 1000, 2500)),
    (41, "OO", (250, 750, 2450)),
]

FIXED = {
    0: [0.10159, -0.66004, -0.90697, +0.12079, +0.41039, +0.10769, +0.33594, +0.00478, -0.05353,
        -0.21519, -0.03929, -0.05744, +0.16955, +0.06318, +0.18846, +0.20501, +0.01306, +0.05500,
        +0.02520, -0.09682, -0.05824],
    24: [0.41604, +0.20011, -0.45006, +0.09462, -0.27959, -0.38947, -0.30818, +0.04044, -0.09758,
         +0.06491, +0.41676, +0.41452, +0.00851, +0.41923, +0.00397, -0.46510, -0.21161, -0.12643,
         +0.11178, -0.29170, +0.09054],
}

BANDWIDTHS = (150.0, 200.0, 250.0, 350.0, 450.0)
GRID = 2048  # spectrum points from 0 to the Nyquist frequency
FLOOR = 3e-4  # the floor under the resonances, relative to the loudest


def step_up(k):
    """Direct-form a1..ap of A(z) = 1 + a1 z^-1 + ... from reflection coefficients."""
    a = []
    for m, km in enumerate(k):
        a = [a[i] + km * a[m - 1 - i] for i in range(m)] + [km]
    return a


def magnitude(gain, a, hz):
    w = 2.0 * math.pi * hz / RATE
    s = 1.0 + sum(ai * cmath.exp(-1j * w * (i + 1)) for i, ai in enumerate(a))
    return gain / abs(s)


def peaks(gain, k, top=4000.0, step=1.0):
    """Frequencies of the local maxima of the model's response below `top` Hz, ascending."""
    a = step_up(k)
    found = []
    prev2 = prev = None
    f = 0.0
    while f <= top:
        m = magnitude(gain, a, f)
        if prev2 is not None and prev > prev2 and prev >= m:
            found.append(f - step)
        prev2, prev = prev, m
        f += step
    return found


def levinson(r):
    k = []
    a = []
    e = r[0]
    for m in range(ORDER):
        acc = r[m + 1] + sum(a[i] * r[m - i] for i in range(m))
        km = -acc / e
        a = [a[i] + km * a[m - 1 - i] for i in range(m)] + [km]
        k.append(km)
        e *= 1.0 - km * km
    return k, e


def fit(formants):
    """Order-20 fit to five resonances over the floor."""
    power = []
    for n in range(GRID + 1):
        f = RATE * 0.5 * n / GRID
        z = cmath.exp(-2j * math.pi * f / RATE)
        h = 1.0
        for fi, bi in zip(formants, BANDWIDTHS):
            radius = math.exp(-math.pi * bi / RATE)
            theta = 2.0 * math.pi * fi / RATE
            h *= 1.0 / abs((1.0 - radius * cmath.exp(1j * theta) * z) * (1.0 - radius * cmath.exp(-1j * theta) * z))
        power.append(h * h)
    top = max(power)
    power = [p + top * FLOOR for p in power]
    r = []
    for lag in range(ORDER + 1):
        total = 0.0
        for n in range(GRID + 1):
            weight = 0.5 if n in (0, GRID) else 1.0
            total += weight * power[n] * math.cos(math.pi * lag * n / GRID)
        r.append(total / GRID)
    k, _ = levinson(r)
    return k


def wanted_peaks(row):
    """The three lowest peaks at `row`: a centre's own, or the glide between its neighbours."""
    rows = [c[0] for c in CENTRES] + [CENTRES[0][0] + ROWS]
    peaks_at = [c[2] for c in CENTRES] + [CENTRES[0][2]]
    for i in range(len(rows) - 1):
        lo, hi = rows[i], rows[i + 1]
        for candidate in (row, row + ROWS):
            if lo <= candidate <= hi:
                t = (candidate - lo) / (hi - lo)
                return tuple(a + (b - a) * t for a, b in zip(peaks_at[i], peaks_at[i + 1]))
    raise ValueError(row)


def upper_formants(three):
    f4 = max(three[2] + 700.0, 3300.0)
    return (f4, min(f4 + 1000.0, 6400.0))


def model_for(row):
    target = wanted_peaks(row)
    formants = list(target)
    for _ in range(12):
        k = fit(formants + list(upper_formants(formants)))
        found = peaks(1.0, k)
        if len(found) < 3:
            break
        errors = [t - f for t, f in zip(target, found[:3])]
        if max(abs(e) for e in errors) < 2.0:
            break
        formants = [f + e for f, e in zip(formants, errors)]
    return k


def loudest(gain, k):
    a = step_up(k)
    return max(magnitude(gain, a, f) for f in range(0, 7350, 5))


LOUDEST = 5.4


def main():
    table = []
    for row in range(ROWS):
        if row in FIXED:
            table.append(FIXED[row])
            continue
        k = model_for(row)
        gain = LOUDEST / loudest(1.0, k)
        table.append([gain] + k)
    out = sys.stdout
    out.write("// Written by scripts/generate_talkbox_vowels.py: do not edit by hand.\n")
    out.write('#include "dsp/effects/vocal/TalkBoxVowelTable.h"\n\n')
    out.write("namespace Vantor::Q6Z {\n\n")
    out.write("// Per row: input gain, then k1..k20.\n")
    out.write("// clang-format off\n")
    out.write("const float kTalkBoxVowelTable[kTalkBoxRows][kTalkBoxRowSize] = {\n")
    for row, values in enumerate(table):
        text = ", ".join("%+.5ff" % v for v in values)
        out.write("    {%s}, // %d\n" % (text, row))
    out.write("};\n// clang-format on\n\n} // namespace Vantor::Q6Z\n")


if __name__ == "__main__":
    main()
