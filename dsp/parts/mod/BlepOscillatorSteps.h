#pragma once
// BlepOscillator's steps that both of its render loops (one sample at a time, and the run over a
// stretch) inline: the plain shape's and ramp's tests, the sub-sample step and the sub-oscillator
// (one call each an output sample).
//
// Threading: as BlepOscillator (the audio thread of its voice).

#include "dsp/parts/mod/BlepOscillator.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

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

// The sub-sample step, the one written form of every render path of types 0..8: one output
// sample's `in.count` sub-samples, each the kernel's value (valueAt(phase, increment)) at the
// phase, bent, held where the kernel last was (a restart lets it go back), driven, with the
// secondary oscillator added and crushed, handed to take(j, value); then the phase's step and its
// wrap (a master hands the wrap out in syncIndex and syncPhase), a slave's restart past
// `s.threshold` at the master's wrap, the secondary phase taken along at a restart and the
// crossing of `s.subLimit`. Features says which of bend, drive, crush, secondary oscillator and
// FM are compiled in (BlepStepFeatures). With FM the increment is each sub-sample's own
// (frequencyUsed follows it), and one not above 0 gives a silent sub-sample with the phase
// held; without it, the caller gives in.inc above 0. `s` holds the phase state by StepPhase's
// names. Answers the sub-sample at which the phase last crossed the sub's threshold (-1: none).
template <class Features, class State, class Kernel, class Take>
[[gnu::always_inline]] inline int BlepOscillator::stepSubSamples(State& s, const StepInputs& in, int& syncIndex,
                                                                 float& syncPhase, Kernel valueAt, Take take) noexcept {
    const bool fmOn = Features::kFm && fmMode != 0;
    int cross = -1;
    for (int j = 0; j < in.count; ++j) {
        float inc = in.inc;
        if (fmOn) {
            const float f = fmFrequency(in.base, in.fm != nullptr ? in.fm[j] : 0.0f);
            frequencyUsed = f;
            inc = f / oversampledRate;
        }
        if (Features::kFm && !(inc > 0.0f)) {
            // No increment to divide an edge by: silence.
            take(j, 0.0f);
        } else {
            float bent = s.p;
            if constexpr (Features::kBend)
                bent = bend.apply(bent);
            if (bent < s.bentBefore && !s.reset)
                bent = s.bentBefore;
            s.bentBefore = bent;
            float sample = valueAt(bent, inc);
            if constexpr (Features::kDrive)
                sample = drive.apply(sample);
            if constexpr (Features::kSecondary)
                if (secondaryGain > 0.0f)
                    sample += secondarySample(s.p, inc, fmOn);
            if constexpr (Features::kCrush)
                sample = crush.apply(sample);
            take(j, sample);
            s.reset = false;
            s.p += inc;
            bool restarted = false;
            if (s.p >= 1.0f) {
                s.p -= std::floor(s.p);
                s.reset = true;
                restarted = true;
                if (in.master) {
                    syncIndex = j;
                    syncPhase = s.p;
                }
            }
            if (j == in.slaveAt && s.p >= s.threshold) {
                s.p = syncPhase;
                s.reset = true;
                restarted = true;
            }
            // With FM the secondary phase follows the phase at every sub-sample instead.
            if (restarted && !fmOn)
                secondaryPhase = secondaryFactor * s.p - std::floor(secondaryFactor * s.p);
        }
        const bool above = s.p > s.subLimit;
        if (above && !s.wasAbove)
            cross = j;
        s.wasAbove = above;
    }
    return cross;
}

// The secondary oscillator's sub-sample at phase p (before its step) and increment inc, windowed
// over the main phase and scaled by its gain: with FM its phase is the main phase's multiple,
// without it its own, stepped here.
[[gnu::always_inline]] inline float BlepOscillator::secondarySample(float p, float inc, bool fmOn) noexcept {
    if (fmOn)
        secondaryPhase = secondaryFactor * p - std::floor(secondaryFactor * p);
    const float value =
        runBlepKernel(secondaryKernel, secondaryState, secondaryPhase, secondaryFactor * inc, secondaryControl);
    const int window = std::clamp(static_cast<int>(1024.0f * p), 0, kHannWindowEntries - 1);
    const float windowed = value * secondaryGain * hannWindowTable()[window];
    if (!fmOn) {
        secondaryPhase += secondaryFactor * inc;
        secondaryPhase -= std::floor(secondaryPhase);
    }
    return windowed;
}

// render's sub-samples of one output sample through the step, the values into raw, crossing
// (-1 on entry) the sub threshold's crossing. State: StepPhase (the phase state in
// locals over the sub-samples, stored back after them) or StepPhaseInPlace.
template <class Features, class State, class Kernel>
[[gnu::always_inline]] inline void BlepOscillator::renderSubSamples(const StepInputs& in, int& syncIndex,
                                                                    float& syncPhase, Kernel valueAt) noexcept {
    State s{phase, bentPhase, resetFlag, aboveThreshold, syncThreshold, subThreshold};
    const int cross = stepSubSamples<Features>(
        s, in, syncIndex, syncPhase,
        valueAt, [&](int j, float value) __attribute__((always_inline)) { raw[j] = value; });
    crossing = cross;
    if constexpr (std::is_same_v<State, StepPhase>) {
        phase = s.p;
        bentPhase = s.bentBefore;
        resetFlag = s.reset;
        aboveThreshold = s.wasAbove;
    }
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
