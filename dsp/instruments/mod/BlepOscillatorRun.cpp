// BlepOscillator's run over a stretch of output samples (renderRun): a settled plain shape (no
// bend, drive, secondary oscillator, crush or FM) in a loop of its own, with the oscillator's
// state in locals across the stretch (the plain ramp's line state too), and every other case
// through render, sample by sample. Each sample takes the operations render takes for it, in the
// same order, so the samples are the same bits.
#include "dsp/instruments/mod/BlepOscillator.h"
#include "dsp/instruments/mod/BlepOscillatorSteps.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"
#include "dsp/core/kernels/FloatLanesMemory.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

static_assert(BlepRunIo::kLanes == BlepOscillator::kMaxOversampling);

namespace {

// The run's entries from sample k on.
BlepRunIo blepRunFrom(const BlepRunIo& io, int k) noexcept {
    BlepRunIo from;
    from.syncIndices = io.syncIndices != nullptr ? io.syncIndices + k : nullptr;
    from.syncPhases = io.syncPhases != nullptr ? io.syncPhases + k : nullptr;
    from.fmInputs = io.fmInputs != nullptr ? io.fmInputs + k : nullptr;
    from.ringInputs = io.ringInputs != nullptr ? io.ringInputs + k : nullptr;
    from.published = io.published != nullptr ? io.published + k : nullptr;
    return from;
}

// x − floor(x): above 0 and below 2 the same value without the floor (x − 1 is exact there).
[[gnu::always_inline]] inline float blepWrapPhase(float x) noexcept {
    if (x > 0.0f && x < 2.0f)
        return x < 1.0f ? x : x - 1.0f;
    return x - std::floor(x);
}

} // namespace

void BlepOscillator::renderRun(BlepOutputs* out, int count, float baseFrequency, const BlepRunIo& io) noexcept {
    const float base = std::isfinite(baseFrequency) && baseFrequency > 0.0f ? baseFrequency : 0.0f;
    for (int k = 0; k < count;) {
        if (plainRunReady(base)) {
            // The plain run for the ramp (its own steps) or another kernel, the factor, with or
            // without a ring source, and with or without anything to hand out (sync wraps,
            // sub-samples) or read for sync.
            using PlainRun = void (BlepOscillator::*)(BlepOutputs*, int, float, const BlepRunIo&) noexcept;
            using B = BlepOscillator;
            static constexpr PlainRun kRuns[2][3][2][2] = {
                {{{&B::renderPlainRun<1, false, false, false>, &B::renderPlainRun<1, false, true, false>},
                  {&B::renderPlainRun<1, true, false, false>, &B::renderPlainRun<1, true, true, false>}},
                 {{&B::renderPlainRun<2, false, false, false>, &B::renderPlainRun<2, false, true, false>},
                  {&B::renderPlainRun<2, true, false, false>, &B::renderPlainRun<2, true, true, false>}},
                 {{&B::renderPlainRun<4, false, false, false>, &B::renderPlainRun<4, false, true, false>},
                  {&B::renderPlainRun<4, true, false, false>, &B::renderPlainRun<4, true, true, false>}}},
                {{{&B::renderPlainRun<1, false, false, true>, &B::renderPlainRun<1, false, true, true>},
                  {&B::renderPlainRun<1, true, false, true>, &B::renderPlainRun<1, true, true, true>}},
                 {{&B::renderPlainRun<2, false, false, true>, &B::renderPlainRun<2, false, true, true>},
                  {&B::renderPlainRun<2, true, false, true>, &B::renderPlainRun<2, true, true, true>}},
                 {{&B::renderPlainRun<4, false, false, true>, &B::renderPlainRun<4, false, true, true>},
                  {&B::renderPlainRun<4, true, false, true>, &B::renderPlainRun<4, true, true, true>}}}};
            const int factorIndex = factor == 4 ? 2 : factor == 2 ? 1 : 0;
            const bool handled = io.syncIndices != nullptr || io.syncPhases != nullptr || io.published != nullptr;
            const PlainRun run =
                kRuns[plainRamp() ? 1 : 0][factorIndex][io.ringInputs != nullptr ? 1 : 0][handled ? 1 : 0];
            for (; k < count; k += kPlainRunChunk) {
                const int n = std::min(count - k, kPlainRunChunk);
                (this->*run)(out + k, n, base, blepRunFrom(io, k));
            }
            return;
        }
        // Sample by sample as render, until the plain run can take the rest.
        k = renderSamples(out, k, count, base, io);
    }
}

// restSub over a run's samples. The square steps only at a crossing or the end of a pulse;
// between them its counters, line and DC block move on in locals (restSub's operations).
void BlepOscillator::restSubRun(const int* crosses, const float* subPhases, int count) noexcept {
    if (subMode >= 4) {
        for (int k = 0; k < count; ++k)
            subSinePosition(subPhases[k]);
        return;
    }
    const bool pulses = subMode == 1 || subMode == 3;
    const float c = dcCoefficient;
    float counter = periodCounter;
    float down = countdown;
    float sum = subSum;
    int write = subWrite;
    float y = subDc.y;
    for (int k = 0; k < count; ++k) {
        const int cross = crosses[k];
        if (cross >= 0 || (pulses && pulseState == 2 && down < 1.0f)) {
            periodCounter = counter;
            countdown = down;
            subSum = sum;
            subWrite = write;
            const float square = subSquare(cross);
            subHistory[write] = square;
            y += (square - y) * c;
            counter = periodCounter;
            down = countdown;
            sum = subSum;
            write = subWrite;
        } else {
            counter += 1.0f;
            down -= 1.0f;
            sum += subLine[write];
            subLine[write] = 0.0f;
            subHistory[write] = sum;
            write = (write + 1) & 15;
            y += (sum - y) * c;
        }
    }
    subRested = std::min(subRested + count, 16);
    periodCounter = counter;
    countdown = down;
    subSum = sum;
    subWrite = write;
    subDc.y = y;
}

// The plain shape of a settled oscillator at an increment above 0 (render's path for it: the
// kernel, the sub-sample loop, the decimation and the outputs) over `count` samples (up to
// kPlainRunChunk); Ramp: the plain ramp, whose kernel is worked out here with its line state in
// locals (another kernel runs through runBlepKernelOutOfLine on mainState). The phase and the
// filters' states stay in locals. The decimation's lines are the
// last six samples' sub-samples as vectors (h0: this sample's, h5: five samples back), moved on
// a sample at a time, which are the entries the member lines hold and receive back at the end.
template <int Factor, bool Ring, bool Io, bool Ramp>
void BlepOscillator::renderPlainRun(BlepOutputs* out, int count, float base, const BlepRunIo& io) noexcept {
    using Halvern::Dsp::FloatLanes;
    constexpr int kTaps = kDecimationTaps;
    static_assert(kTaps == 6, "the lines below are six vectors");
    const float inc = base / oversampledRate;
    const float sineIncrement = base / sampleRate;
    const float threshold = syncThreshold;
    const float subLimit = subThreshold;
    const float dcOversampled = dcOversampledCoefficient;
    const float dc = dcCoefficient;
    const float gainOut = outputGain;
    const float ringC = ringCoefficient;
    const bool noise = noiseOn && noiseRead;
    // Without Io, none of these is given (a free oscillator that hands nothing out).
    int* const syncIndices = Io ? io.syncIndices : nullptr;
    float* const syncPhases = Io ? io.syncPhases : nullptr;
    const float(*const ringInputs)[kMaxOversampling] = io.ringInputs;
    float(*const publishedOut)[kMaxOversampling] = Io ? io.published : nullptr;
    BlepShapeState& s = mainState;
    // The ramp's line state in locals (another kernel keeps its own in mainState).
    [[maybe_unused]] float* const delay = s.delay;
    [[maybe_unused]] float level = s.level;
    [[maybe_unused]] float output = s.output;
    [[maybe_unused]] float previous = s.previousPhase;
    [[maybe_unused]] int write = s.write;
    [[maybe_unused]] const BlepKernel shapeKernel = kernel;
    [[maybe_unused]] const float control = kernelControl;
    float p = phase;
    float bentBefore = bentPhase;
    bool reset = resetFlag;
    bool wasAbove = aboveThreshold;
    float subDcState = subSampleDc.y;
    float mainDcState = mainDc.y;
    float ringDcState = ringDc.y;
    float ringSmoothed = ringSmoother.y;
    const FloatLanes t0 = tapLanes[0], t1 = tapLanes[1], t2 = tapLanes[2], t3 = tapLanes[3], t4 = tapLanes[4],
                     t5 = tapLanes[5];
    FloatLanes h0 = mainLines[lineIndex], h1 = mainLines[lineIndex + 1], h2 = mainLines[lineIndex + 2],
               h3 = mainLines[lineIndex + 3], h4 = mainLines[lineIndex + 4], h5 = mainLines[lineIndex + 5];
    FloatLanes r0 = ringLines[lineIndex], r1 = ringLines[lineIndex + 1], r2 = ringLines[lineIndex + 2],
               r3 = ringLines[lineIndex + 3], r4 = ringLines[lineIndex + 4], r5 = ringLines[lineIndex + 5];
    float values[kMaxOversampling] = {};
    int crosses[kPlainRunChunk] = {};
    float subPhases[kPlainRunChunk] = {};
    frequencyUsed = base;
    for (int k = 0; k < count; ++k) {
        int syncIndex = syncIndices != nullptr ? syncIndices[k] : -1;
        float syncPhase = syncPhases != nullptr ? syncPhases[k] : 0.0f;
        const bool master = syncIndex < 0;
        // A slave restarts at the master's wrap: the sub-sample it names (none for a master).
        const int slaveAt = master ? -1 : syncIndex;
        int cross = -1;
        bool quiet = false;
        if constexpr (Ramp && Factor == 4) {
            // A quiet sample: no wrap, restart or sub threshold among its sub-samples, and the
            // phase at or past where the kernel last was (so neither the bend's hold nor the
            // kernel's wrap acts). Its four sub-samples are then straight steps of the ramp: their
            // naive changes go into the line as one vector, the line's running sum and the DC
            // block step on one sub-sample at a time as before.
            const float p1 = p + inc, p2 = p1 + inc, p3 = p2 + inc, p4 = p3 + inc;
            quiet = slaveAt < 0 && p4 < 1.0f && (wasAbove || !(p4 > subLimit)) && !(p < bentBefore) &&
                    !(p < previous) && (write & 3) == 0;
            if (quiet) {
                const FloatLanes naive = 2.0f * FloatLanes{p, p1, p2, p3} - 1.0f;
                const FloatLanes before =
                    __builtin_shufflevector(naive, FloatLanes{level, level, level, level}, 4, 0, 1, 2);
                float* const ahead = delay + ((write + 8) & 15);
                Halvern::Dsp::storeLanes(ahead, Halvern::Dsp::loadLanes(ahead) + (naive - before));
                float* const now = delay + write;
                const float e0 = now[0], e1 = now[1], e2 = now[2], e3 = now[3];
                Halvern::Dsp::storeLanes(now, FloatLanes{});
                const float o0 = output + e0;
                const float o1 = o0 + e1;
                const float o2 = o1 + e2;
                output = o2 + e3;
                subDcState += (o0 - subDcState) * dcOversampled;
                values[0] = o0 - subDcState;
                subDcState += (o1 - subDcState) * dcOversampled;
                values[1] = o1 - subDcState;
                subDcState += (o2 - subDcState) * dcOversampled;
                values[2] = o2 - subDcState;
                subDcState += (output - subDcState) * dcOversampled;
                values[3] = output - subDcState;
                level = 2.0f * p3 - 1.0f;
                previous = bentBefore = p3;
                write = (write + 4) & 15;
                reset = false;
                p = p4;
            }
        }
        if constexpr (Ramp && Factor == 2) {
            // A quiet sample at 2x (as at 4x): its two sub-samples' naive changes go into the
            // line side by side (write stays even at 2x: the line is entered at write and
            // write + 8, whose neighbours follow without a wrap of the line).
            const float p1 = p + inc, p2 = p1 + inc;
            quiet = slaveAt < 0 && p2 < 1.0f && (wasAbove || !(p2 > subLimit)) && !(p < bentBefore) &&
                    !(p < previous) && (write & 1) == 0;
            if (quiet) {
                const float n0 = 2.0f * p - 1.0f;
                const float n1 = 2.0f * p1 - 1.0f;
                float* const ahead = delay + ((write + 8) & 15);
                ahead[0] += n0 - level;
                ahead[1] += n1 - n0;
                float* const now = delay + write;
                const float o0 = output + now[0];
                output = o0 + now[1];
                now[0] = now[1] = 0.0f;
                subDcState += (o0 - subDcState) * dcOversampled;
                values[0] = o0 - subDcState;
                subDcState += (output - subDcState) * dcOversampled;
                values[1] = output - subDcState;
                level = n1;
                previous = bentBefore = p1;
                write = (write + 2) & 15;
                reset = false;
                p = p2;
            }
        }
        for (int j = 0; j < Factor && !quiet; ++j) {
            // The ramp kernel at the (unbent) phase, as runBlepKernel works it out.
            float bent = p;
            if (bent < bentBefore && !reset)
                bent = bentBefore;
            bentBefore = bent;
            float sample = 0.0f;
            if constexpr (Ramp) {
                const float v = 2.0f * bent - 1.0f;
                if (bent < previous) {
                    const float t = std::min(1.0f, bent / inc);
                    level += addBandLimitedImpulse(delay, write, t, v - level);
                } else {
                    delay[(write + 8) & 15] += v - level;
                    level = v;
                }
                previous = bent;
                output += delay[write];
                delay[write] = 0.0f;
                write = (write + 1) & 15;
                sample = output;
            } else {
                sample = runBlepKernelOutOfLine(shapeKernel, s, bent, inc, control);
            }
            // The sub-sample's DC block (decimate's first step).
            subDcState += (sample - subDcState) * dcOversampled;
            values[j] = sample - subDcState;
            reset = false;
            p += inc;
            bool restarted = false;
            if (p >= 1.0f) {
                p -= std::floor(p);
                reset = true;
                restarted = true;
                if (master) {
                    syncIndex = j;
                    syncPhase = p;
                }
            }
            if (j == slaveAt && p >= threshold) {
                p = syncPhase;
                reset = true;
                restarted = true;
            }
            if (restarted)
                secondaryPhase = secondaryFactor * p - std::floor(secondaryFactor * p);
            const bool above = p > subLimit;
            if (above && !wasAbove)
                cross = j;
            wasAbove = above;
        }
        if (syncIndices != nullptr)
            syncIndices[k] = syncIndex;
        if (syncPhases != nullptr)
            syncPhases[k] = syncPhase;
        if (publishedOut != nullptr)
            for (int j = 0; j < Factor; ++j)
                publishedOut[k][j] = values[j];

        float main = 0.0f;
        float ring = 0.0f;
        if constexpr (Factor == 1) {
            main = values[0];
            if constexpr (Ring)
                ring = ringSmoothed += (values[0] * ringInputs[k][0] - ringSmoothed) * ringC;
        } else {
            // decimate's filter: the newest entry times tap 0, then the older ones in order.
            constexpr float gain = Factor == 2 ? 2.0f : 1.0f;
            const FloatLanes value = Halvern::Dsp::loadLanes(values);
            h5 = h4;
            h4 = h3;
            h3 = h2;
            h2 = h1;
            h1 = h0;
            h0 = value;
            FloatLanes lanes = t0 * h0;
            lanes += t1 * h1;
            lanes += t2 * h2;
            lanes += t3 * h3;
            lanes += t4 * h4;
            lanes += t5 * h5;
            main = gain * ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
            if constexpr (Ring) {
                float source[kMaxOversampling] = {};
                for (int j = 0; j < Factor; ++j)
                    source[j] = ringInputs[k][j];
                r5 = r4;
                r4 = r3;
                r3 = r2;
                r2 = r1;
                r1 = r0;
                r0 = value * Halvern::Dsp::loadLanes(source);
                FloatLanes ringLanes = t0 * r0;
                ringLanes += t1 * r1;
                ringLanes += t2 * r2;
                ringLanes += t3 * r3;
                ringLanes += t4 * r4;
                ringLanes += t5 * r5;
                const float ringSum = (ringLanes[0] + ringLanes[1]) + (ringLanes[2] + ringLanes[3]);
                ring = gain * (ringSmoothed += (ringSum - ringSmoothed) * ringC);
            }
        }
        BlepOutputs& o = out[k];
        const float x = gainOut * main;
        mainDcState += (x - mainDcState) * dc;
        o.main = x - mainDcState;
        o.out1 = o.main;
        o.out2 = -o.main;
        if (!Ring && ringDcState == 0.0f) {
            // The DC block of a ring output of 0 at rest: its step would leave +0 and give +0.
            ringDcState = 0.0f;
            o.ring = 0.0f;
        } else {
            ringDcState += (ring - ringDcState) * dc;
            o.ring = ring - ringDcState;
        }
        // 0 for the outputs not produced below (the loops after this one overwrite the others).
        o.sub = o.noise = o.sine = 0.0f;
        crosses[k] = cross;
        subPhases[k] = p;
    }
    // The sub-oscillator, noise and second sine after the main loop: they read only each
    // sample's phase and crossing, and the sub's filters keep their state in locals here.
    if (!subRead) {
        restSubRun(crosses, subPhases, count);
    } else if (subMode < 4) {
        if (subSettlePending)
            settleSub();
        Biquad low0 = subFilters[0];
        Biquad low1 = subFilters[1];
        OnePole block = subDc;
        for (int k = 0; k < count; ++k)
            out[k].sub = block.block(low1.run(low0.run(subSquare(crosses[k]))), dc);
        subFilters[0] = low0;
        subFilters[1] = low1;
        subDc = block;
    } else {
        for (int k = 0; k < count; ++k)
            out[k].sub = subSine(subPhases[k]);
    }
    if (noise)
        for (int k = 0; k < count; ++k)
            out[k].noise = renderNoise();
    if (sineOn && sineRead) {
        for (int k = 0; k < count; ++k) {
            out[k].sine = sineAt(sinePhase);
            sinePhase = blepWrapPhase(sinePhase + sineIncrement);
        }
    } else if (sineOn) {
        // Not read, the sine's phase moves on alone.
        float position = sinePhase;
        for (int k = 0; k < count; ++k)
            position = blepWrapPhase(position + sineIncrement);
        sinePhase = position;
    }
    phase = p;
    bentPhase = bentBefore;
    resetFlag = reset;
    aboveThreshold = wasAbove;
    if constexpr (Ramp) {
        s.level = level;
        s.output = output;
        s.previousPhase = previous;
        s.write = write;
    }
    subSampleDc.y = subDcState;
    mainDc.y = mainDcState;
    ringDc.y = ringDcState;
    ringSmoother.y = ringSmoothed;
    for (int j = 0; j < Factor; ++j)
        published[j] = publishedRing[j] = values[j];
    if constexpr (Factor > 1) {
        if constexpr (!Ring) {
            // Without a source the ring's line took a zero entry each sample.
            const FloatLanes old[kTaps] = {r0, r1, r2, r3, r4, r5};
            FloatLanes moved[kTaps];
            for (int a = 0; a < kTaps; ++a)
                moved[a] = a < count ? FloatLanes{} : old[a - count];
            r0 = moved[0], r1 = moved[1], r2 = moved[2], r3 = moved[3], r4 = moved[4], r5 = moved[5];
        }
        // The lines as decimate leaves them: entry a samples back at lineIndex + a, twice over.
        lineIndex = ((lineIndex - count) % kTaps + kTaps) % kTaps;
        const FloatLanes mainEntries[kTaps] = {h0, h1, h2, h3, h4, h5};
        const FloatLanes ringEntries[kTaps] = {r0, r1, r2, r3, r4, r5};
        for (int a = 0; a < kTaps; ++a) {
            const int e = (lineIndex + a) % kTaps;
            mainLines[e] = mainLines[e + kTaps] = mainEntries[a];
            ringLines[e] = ringLines[e + kTaps] = ringEntries[a];
        }
    }
}

} // namespace Vantor::Q6Z
