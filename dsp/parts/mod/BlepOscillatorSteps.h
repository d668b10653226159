#pragma once
// BlepOscillator's steps that both of its render loops (one sample at a time, and the run over a
// stretch) inline: the plain shape's and ramp's tests and the sub-oscillator (one call each an output sample).
//
// Threading: as BlepOscillator (the audio thread of its voice).

#include "dsp/parts/mod/BlepOscillator.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

// A plain shape: any kernel without bend, drive, secondary oscillator, crush or FM.
[[gnu::always_inline]] inline bool BlepOscillator::plainShape() const noexcept {
    return !bend.on && !drive.on && !crush.on && !(secondaryGain > 0.0f) && fmMode == 0;
}

// Whether the plain run takes the next samples at base frequency `base` (0 or above): settled
// (the settings then stay as they are for the rest of the stretch), a kernel of its own (types
// 0..8) at an increment above 0, and a plain shape.
[[gnu::always_inline]] inline bool BlepOscillator::plainRunReady(float base) const noexcept {
    return smoothedSettled && !firstSample && !subFilterDirty && type <= 8 && base / oversampledRate > 0.0f &&
           plainShape();
}

// The plain ramp: the ramp kernel at control 1 or below as a plain shape (what most patches play).
[[gnu::always_inline]] inline bool BlepOscillator::plainRamp() const noexcept {
    return kernel == BlepKernel::Ramp && !(kernelControl > 1.0f) && plainShape();
}

// The plain shape's `count` sub-samples of one output sample (render's plain ramp and the plain
// run): each at the phase held where the kernel last was (no bend; a restart lets it go back),
// the kernel's value at it handed to take(j, value), then the phase's step and its wrap (a
// master hands the wrap out in syncIndex and syncPhase), a slave's restart past `threshold` at
// the master's wrap (slaveAt: its sub-sample, -1: none), the secondary phase taken along at a
// restart and the crossing of `subLimit`. `s` holds the phase state by PlainPhase's names (the
// run keeps it among its own). Answers the sub-sample at which the phase crossed (-1: none).
template <class State, class Kernel, class Take>
[[gnu::always_inline]] inline int
BlepOscillator::plainSubSamples(State& s, int count, float inc, float threshold, float subLimit, bool master,
                                int slaveAt, int& syncIndex, float& syncPhase, Kernel valueAt, Take take) noexcept {
    int cross = -1;
    for (int j = 0; j < count; ++j) {
        float bent = s.p;
        if (bent < s.bentBefore && !s.reset)
            bent = s.bentBefore;
        s.bentBefore = bent;
        take(j, valueAt(bent));
        s.reset = false;
        s.p += inc;
        bool restarted = false;
        if (s.p >= 1.0f) {
            s.p -= std::floor(s.p);
            s.reset = true;
            restarted = true;
            if (master) {
                syncIndex = j;
                syncPhase = s.p;
            }
        }
        if (j == slaveAt && s.p >= threshold) {
            s.p = syncPhase;
            s.reset = true;
            restarted = true;
        }
        if (restarted)
            secondaryPhase = secondaryFactor * s.p - std::floor(secondaryFactor * s.p);
        const bool above = s.p > subLimit;
        if (above && !s.wasAbove)
            cross = j;
        s.wasAbove = above;
    }
    return cross;
}

// One sample of the sub-oscillator: `cross` is the sub-sample at which the phase passed the
// sub's threshold this sample (-1: none), subPhase the phase it follows (the generator's for
// types 9..19). Not read, it reads 0 and only keeps in step (restSub).
[[gnu::always_inline]] inline float BlepOscillator::renderSub(int cross, float subPhase) noexcept {
    if (!subRead) {
        restSub(cross, subPhase);
        return 0.0f;
    }
    if (subSettlePending)
        settleSub();
    if (subMode >= 4)
        return subSine(subPhase);
    const float filtered = subFilters[1].run(subFilters[0].run(subSquare(cross)));
    return subDc.block(filtered, dcCoefficient);
}

// One sample of a sub nobody reads: the sine's octave, or the band-limited square (its level,
// parity, pulse timing and line), move as when it is read; the square's low-passes rest, its
// last 16 values are kept for them, and its DC block follows the square itself.
[[gnu::always_inline]] inline void BlepOscillator::restSub(int cross, float subPhase) noexcept {
    if (subMode >= 4) {
        subSinePosition(subPhase);
        return;
    }
    const float square = subSquare(cross);
    subHistory[(subWrite - 1) & 15] = square;
    subRested = std::min(subRested + 1, 16);
    subDc.track(square, dcCoefficient);
}

// Sub modes 4 and 5: a sine an octave or two below the phase.
[[gnu::always_inline]] inline float BlepOscillator::subSine(float subPhase) noexcept {
    return sineAt(subSinePosition(subPhase));
}

// The sine sub's position: the phase slowed by the octave step, its octave moved on at each wrap.
[[gnu::always_inline]] inline float BlepOscillator::subSinePosition(float subPhase) noexcept {
    if (subPhase < previousSubPhase)
        octaveOffset += octaveStep;
    if (octaveOffset > 0.9f)
        octaveOffset = 0.0f;
    previousSubPhase = subPhase;
    return octaveStep * subPhase + octaveOffset;
}

// Sub modes 0..3: the band-limited square or pulse's next value, before its filters.
[[gnu::always_inline]] inline float BlepOscillator::subSquare(int cross) noexcept {
    if (cross >= 0) {
        const float across = static_cast<float>(cross) / static_cast<float>(factor);
        bool counted = true;
        if (subMode == 2 || subMode == 3) {
            crossingParity = !crossingParity;
            counted = crossingParity;
        }
        if (counted) {
            if (subMode == 0 || subMode == 2) {
                subStep(subLevel > 0.0f ? -1.0f : 1.0f, 1.0f - across);
            } else if (pulseState == 0) {
                periodCounter = -across;
                pulseState = 1;
            } else if (pulseState == 1) {
                const float period = periodCounter + across;
                const float ago = 1.0f - across;
                subStep(1.0f, ago);
                countdown = 0.5f * period - ago;
                pulseState = 2;
            }
        }
    }
    if ((subMode == 1 || subMode == 3) && pulseState == 2 && countdown < 1.0f) {
        subStep(-1.0f, 1.0f - countdown);
        countdown = -2.0f;
        pulseState = 0;
    }
    periodCounter += 1.0f;
    countdown -= 1.0f;
    subSum += subLine[subWrite];
    subLine[subWrite] = 0.0f;
    subWrite = (subWrite + 1) & 15;
    return subSum;
}

} // namespace Vantor::Q6Z
