#pragma once
// BlepOscillator::PlainRunState: the state and the steps of the plain run over a stretch
// (renderPlainRun in BlepOscillatorRun.cpp, the only file that includes this one).
//
// Threading: as BlepOscillator (the audio thread of its voice).

#include "dsp/parts/mod/BlepOscillator.h"
#include "dsp/parts/mod/BlepOscillatorSteps.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"
#include "dsp/core/kernels/FloatLanesMemory.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

// x − floor(x): above 0 and below 2 the same value without the floor (x − 1 is exact there).
[[gnu::always_inline]] inline float blepWrapPhase(float x) noexcept {
    if (x > 0.0f && x < 2.0f)
        return x < 1.0f ? x : x - 1.0f;
    return x - std::floor(x);
}

// The plain run's state across a call to renderPlainRun, whose steps below work on it: the
// settings fixed for the stretch, the phase and the filters' states, the plain ramp's line state
// (another kernel keeps its own in mainState) and the decimation's lines. Every step is inlined
// into the run's loop, so the members stay in registers as the loop's own locals would. The
// lines are the last six samples' sub-samples as vectors (h0: this sample's, h5: five samples
// back; r0..r5 the ring's), moved on a sample at a time, which are the entries the member lines
// hold and receive back at the end.
struct BlepOscillator::PlainRunState {
    using FloatLanes = Halvern::Dsp::FloatLanes;
    static_assert(kDecimationTaps == 6, "the lines below are six vectors");

    const float inc;
    const float threshold;
    const float subLimit;
    const float dcOversampled;
    const float dc;
    const float gainOut;
    const float ringC;
    const BlepKernel shapeKernel;
    const float control;
    float* const delay;
    float level;
    float output;
    float previousPhase;
    int write;
    float p;
    float bentBefore;
    bool reset;
    bool wasAbove;
    float subDcState;
    float mainDcState;
    float ringDcState;
    float ringSmoothed;
    const FloatLanes t[kDecimationTaps];
    FloatLanes h0, h1, h2, h3, h4, h5;
    FloatLanes r0, r1, r2, r3, r4, r5;

    [[gnu::always_inline]] PlainRunState(BlepOscillator& o, float base) noexcept
        : inc(base / o.oversampledRate),
          threshold(o.syncThreshold),
          subLimit(o.subThreshold),
          dcOversampled(o.dcOversampledCoefficient),
          dc(o.dcCoefficient),
          gainOut(o.outputGain),
          ringC(o.ringCoefficient),
          shapeKernel(o.kernel),
          control(o.kernelControl),
          delay(o.mainState.delay),
          level(o.mainState.level),
          output(o.mainState.output),
          previousPhase(o.mainState.previousPhase),
          write(o.mainState.write),
          p(o.phase),
          bentBefore(o.bentPhase),
          reset(o.resetFlag),
          wasAbove(o.aboveThreshold),
          subDcState(o.subSampleDc.y),
          mainDcState(o.mainDc.y),
          ringDcState(o.ringDc.y),
          ringSmoothed(o.ringSmoother.y),
          t{o.tapLanes[0], o.tapLanes[1], o.tapLanes[2], o.tapLanes[3], o.tapLanes[4], o.tapLanes[5]},
          h0(o.mainLines[o.lineIndex]),
          h1(o.mainLines[o.lineIndex + 1]),
          h2(o.mainLines[o.lineIndex + 2]),
          h3(o.mainLines[o.lineIndex + 3]),
          h4(o.mainLines[o.lineIndex + 4]),
          h5(o.mainLines[o.lineIndex + 5]),
          r0(o.ringLines[o.lineIndex]),
          r1(o.ringLines[o.lineIndex + 1]),
          r2(o.ringLines[o.lineIndex + 2]),
          r3(o.ringLines[o.lineIndex + 3]),
          r4(o.ringLines[o.lineIndex + 4]),
          r5(o.ringLines[o.lineIndex + 5]) {}

    // The line's running sum and the DC block at one sub-sample of a quiet sample.
    [[gnu::always_inline]] float quietValue(float lineOutput) noexcept {
        subDcState += (lineOutput - subDcState) * dcOversampled;
        return lineOutput - subDcState;
    }

    // A quiet sample of the plain ramp at 4x: no wrap, restart or sub threshold among its
    // sub-samples, and the phase at or past where the kernel last was (so neither the bend's hold
    // nor the kernel's wrap acts). Its four sub-samples are then straight steps of the ramp: their
    // naive changes go into the line as one vector, the line's running sum and the DC block step
    // on one sub-sample at a time as before. False (nothing moved) for any other sample.
    [[gnu::always_inline]] bool quietFour(float* values) noexcept {
        const float p1 = p + inc, p2 = p1 + inc, p3 = p2 + inc, p4 = p3 + inc;
        if (!(p4 < 1.0f && (wasAbove || !(p4 > subLimit)) && !(p < bentBefore) && !(p < previousPhase) &&
              (write & 3) == 0))
            return false;
        const FloatLanes naive = 2.0f * FloatLanes{p, p1, p2, p3} - 1.0f;
        const FloatLanes before = __builtin_shufflevector(naive, FloatLanes{level, level, level, level}, 4, 0, 1, 2);
        float* const ahead = delay + ((write + 8) & 15);
        Halvern::Dsp::storeLanes(ahead, Halvern::Dsp::loadLanes(ahead) + (naive - before));
        float* const now = delay + write;
        const float e0 = now[0], e1 = now[1], e2 = now[2], e3 = now[3];
        Halvern::Dsp::storeLanes(now, FloatLanes{});
        const float o0 = output + e0;
        const float o1 = o0 + e1;
        const float o2 = o1 + e2;
        output = o2 + e3;
        values[0] = quietValue(o0);
        values[1] = quietValue(o1);
        values[2] = quietValue(o2);
        values[3] = quietValue(output);
        level = 2.0f * p3 - 1.0f;
        previousPhase = bentBefore = p3;
        write = (write + 4) & 15;
        reset = false;
        p = p4;
        return true;
    }

    // A quiet sample at 2x (as at 4x): its two sub-samples' naive changes go into the line side
    // by side (write stays even at 2x: the line is entered at write and write + 8, whose
    // neighbours follow without a wrap of the line).
    [[gnu::always_inline]] bool quietTwo(float* values) noexcept {
        const float p1 = p + inc, p2 = p1 + inc;
        if (!(p2 < 1.0f && (wasAbove || !(p2 > subLimit)) && !(p < bentBefore) && !(p < previousPhase) &&
              (write & 1) == 0))
            return false;
        const float n0 = 2.0f * p - 1.0f;
        const float n1 = 2.0f * p1 - 1.0f;
        float* const ahead = delay + ((write + 8) & 15);
        ahead[0] += n0 - level;
        ahead[1] += n1 - n0;
        float* const now = delay + write;
        const float o0 = output + now[0];
        output = o0 + now[1];
        now[0] = now[1] = 0.0f;
        values[0] = quietValue(o0);
        values[1] = quietValue(output);
        level = n1;
        previousPhase = bentBefore = p1;
        write = (write + 2) & 15;
        reset = false;
        p = p2;
        return true;
    }

    // The ramp kernel at a sub-sample, its line state in locals.
    [[gnu::always_inline]] float rampKernel(float bent) noexcept { return runBlepRamp(*this, bent, inc); }

    // A sample's sub-samples one at a time (the sub-sample step without its features, as render
    // takes it for the plain ramp, with the sub-sample's DC block) into values; a master's wrap
    // is handed out in syncIndex and syncPhase. Answers the sub-sample at which the phase crossed
    // the sub's threshold (−1: none).
    template <int Factor, bool Ramp>
    [[gnu::always_inline]] int subSamples(BlepOscillator& o, float* values, int& syncIndex, float& syncPhase,
                                          bool master, int slaveAt) noexcept {
        const StepInputs in{Factor, inc, 0.0f, nullptr, master, slaveAt};
        return o.stepSubSamples<BlepPlainStep>(
            *this, in, syncIndex, syncPhase,
            [&](float bent, float) __attribute__((always_inline)) {
                if constexpr (Ramp)
                    return rampKernel(bent);
                else
                    return runBlepKernelOutOfLine(shapeKernel, o.mainState, bent, inc, control);
            },
            [&](int j, float sample) __attribute__((always_inline)) {
                // The sub-sample's DC block (decimate's first step).
                subDcState += (sample - subDcState) * dcOversampled;
                values[j] = sample - subDcState;
            });
    }

    // decimate's filter over a line held in registers.
    [[gnu::always_inline]] float filterLine(FloatLanes a0, FloatLanes a1, FloatLanes a2, FloatLanes a3, FloatLanes a4,
                                            FloatLanes a5) const noexcept {
        return decimationSum(t, a0, a1, a2, a3, a4, a5);
    }

    // A sample's sub-samples (values) decimated to the main output, and with the ring source's
    // sub-samples (ringInput) to the smoothed ring output.
    template <int Factor, bool Ring>
    [[gnu::always_inline]] void decimateSample(const float* values, const float* ringInput, float& main,
                                               float& ring) noexcept {
        if constexpr (Factor == 1) {
            main = values[0];
            if constexpr (Ring)
                ring = ringSmoothed += (values[0] * ringInput[0] - ringSmoothed) * ringC;
        } else {
            constexpr float gain = Factor == 2 ? 2.0f : 1.0f;
            const FloatLanes value = Halvern::Dsp::loadLanes(values);
            h5 = h4;
            h4 = h3;
            h3 = h2;
            h2 = h1;
            h1 = h0;
            h0 = value;
            main = gain * filterLine(h0, h1, h2, h3, h4, h5);
            if constexpr (Ring) {
                float source[kMaxOversampling] = {};
                for (int j = 0; j < Factor; ++j)
                    source[j] = ringInput[j];
                r5 = r4;
                r4 = r3;
                r3 = r2;
                r2 = r1;
                r1 = r0;
                r0 = value * Halvern::Dsp::loadLanes(source);
                const float ringSum = filterLine(r0, r1, r2, r3, r4, r5);
                ring = gain * (ringSmoothed += (ringSum - ringSmoothed) * ringC);
            }
        }
    }

    // The sample's main and ring outputs through their gain and DC blocks.
    template <bool Ring>
    [[gnu::always_inline]] void writeOutputs(BlepOutputs& out, float main, float ring) noexcept {
        const float x = gainOut * main;
        mainDcState += (x - mainDcState) * dc;
        out.main = x - mainDcState;
        out.out1 = out.main;
        out.out2 = -out.main;
        if (!Ring && ringDcState == 0.0f) {
            // The DC block of a ring output of 0 at rest: its step would leave +0 and give +0.
            ringDcState = 0.0f;
            out.ring = 0.0f;
        } else {
            ringDcState += (ring - ringDcState) * dc;
            out.ring = ring - ringDcState;
        }
        // 0 for the outputs not produced here (renderSideOutputs overwrites those it produces).
        out.sub = out.noise = out.sine = 0.0f;
    }

    // The sub-oscillator, noise and second sine after the main loop: they read only each
    // sample's phase and crossing, and the sub's filters keep their state in locals here.
    [[gnu::always_inline]] static void renderSideOutputs(BlepOscillator& o, BlepOutputs* out, const int* crosses,
                                                         const float* subPhases, int count,
                                                         float sineIncrement) noexcept {
        if (!o.subRead) {
            o.restSubRun(crosses, subPhases, count);
        } else if (o.subMode < 4) {
            if (o.subSettlePending)
                o.settleSub();
            Biquad low0 = o.subFilters[0];
            Biquad low1 = o.subFilters[1];
            OnePole block = o.subDc;
            for (int k = 0; k < count; ++k)
                out[k].sub = block.block(low1.run(low0.run(o.subSquare(crosses[k]))), o.dcCoefficient);
            o.subFilters[0] = low0;
            o.subFilters[1] = low1;
            o.subDc = block;
        } else {
            for (int k = 0; k < count; ++k)
                out[k].sub = o.subSine(subPhases[k]);
        }
        if (o.noiseOn && o.noiseRead)
            for (int k = 0; k < count; ++k)
                out[k].noise = o.renderNoise();
        if (o.sineOn && o.sineRead) {
            for (int k = 0; k < count; ++k) {
                out[k].sine = o.sineAt(o.sinePhase);
                o.sinePhase = blepWrapPhase(o.sinePhase + sineIncrement);
            }
        } else if (o.sineOn) {
            // Not read, the sine's phase moves on alone.
            float position = o.sinePhase;
            for (int k = 0; k < count; ++k)
                position = blepWrapPhase(position + sineIncrement);
            o.sinePhase = position;
        }
    }

    // The state back into the oscillator after `count` samples whose last sub-samples are values.
    template <int Factor, bool Ring, bool Ramp>
    [[gnu::always_inline]] void store(BlepOscillator& o, const float* values, int count) noexcept {
        o.phase = p;
        o.bentPhase = bentBefore;
        o.resetFlag = reset;
        o.aboveThreshold = wasAbove;
        if constexpr (Ramp) {
            o.mainState.level = level;
            o.mainState.output = output;
            o.mainState.previousPhase = previousPhase;
            o.mainState.write = write;
        }
        o.subSampleDc.y = subDcState;
        o.mainDc.y = mainDcState;
        o.ringDc.y = ringDcState;
        o.ringSmoother.y = ringSmoothed;
        for (int j = 0; j < Factor; ++j)
            o.published[j] = o.publishedRing[j] = values[j];
        if constexpr (Factor > 1)
            storeLines<Ring>(o, count);
    }

    // The decimation's lines as decimate leaves them: entry a samples back at lineIndex + a,
    // twice over.
    template <bool Ring>
    [[gnu::always_inline]] void storeLines(BlepOscillator& o, int count) noexcept {
        constexpr int kTaps = kDecimationTaps;
        if constexpr (!Ring) {
            // Without a source the ring's line took a zero entry each sample.
            const FloatLanes old[kTaps] = {r0, r1, r2, r3, r4, r5};
            FloatLanes moved[kTaps];
            for (int a = 0; a < kTaps; ++a)
                moved[a] = a < count ? FloatLanes{} : old[a - count];
            r0 = moved[0], r1 = moved[1], r2 = moved[2], r3 = moved[3], r4 = moved[4], r5 = moved[5];
        }
        o.lineIndex = ((o.lineIndex - count) % kTaps + kTaps) % kTaps;
        const FloatLanes mainEntries[kTaps] = {h0, h1, h2, h3, h4, h5};
        const FloatLanes ringEntries[kTaps] = {r0, r1, r2, r3, r4, r5};
        for (int a = 0; a < kTaps; ++a) {
            const int e = (o.lineIndex + a) % kTaps;
            o.mainLines[e] = o.mainLines[e + kTaps] = mainEntries[a];
            o.ringLines[e] = o.ringLines[e + kTaps] = ringEntries[a];
        }
    }
};

} // namespace Vantor::Q6Z
