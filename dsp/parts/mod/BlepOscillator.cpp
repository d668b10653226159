#include "dsp/parts/mod/BlepOscillator.h"
#include "dsp/parts/mod/BlepOscillatorSteps.h"

#include "dsp/core/kernels/FloatLanesMemory.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"
#include "dsp/core/base/Q6Random.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// The 2x set: 4 taps a phase (padded with zeros to the 6 the filter's lanes run, which adds
// nothing). Its second phase is nearly zero, so it acts mostly as a low-pass on the first
// sub-sample of each pair: the audio band passes (about 1 dB of droop at 16 kHz), and the images
// between the output's Nyquist and the oversampled one fold back nearly at full level. That is
// what this oscillator's 2x mode sounds like; 4x is the clean one.
constexpr int kTwoXTaps = 4;
constexpr float kTwoX[2][6] = {{0.219322115f, 0.390544087f, -0.141169935f, 0.0296768975f, 0.0f, 0.0f},
                               {0.0131121986f, -0.0201215763f, 0.0208609272f, -0.00780596118f, 0.0f, 0.0f}};
constexpr float kFourA[4][6] = {
    {0.171476275f, 0.126602694f, -0.0779556632f, 0.0389560089f, -0.0162574351f, 0.00543948077f},
    {0.110174522f, 0.199107781f, -0.0804643258f, 0.0308746491f, -0.0103546465f, 0.00101312506f},
    {0.0555173233f, 0.231975406f, -0.0398134068f, -0.000271322089f, 0.00620049192f, -0.00485978508f},
    {0.0199856386f, 0.219073579f, 0.0370488316f, -0.0437292568f, 0.0268044025f, -0.0125242416f}};
constexpr float kFourB[4][6] = {
    {0.18970871f, 0.0999948308f, -0.0702128336f, 0.0390673615f, -0.0197206847f, 0.00897057727f},
    {0.125597551f, 0.186481029f, -0.0908080041f, 0.0441486686f, -0.0212776773f, 0.00708628213f},
    {0.0649746731f, 0.23513706f, -0.0657870322f, 0.0215018149f, -0.00827715732f, 0.00175177457f},
    {0.024108829f, 0.233532056f, 0.0048982189f, -0.0236035772f, 0.0161025021f, -0.00915677566f}};

constexpr float kNoiseFrequencies[4] = {20000.0f, 10900.0f, 2570.0f, 414.0f};

// The one-pole coefficient of a cutoff f at rate R, the cutoff held at 0.49 of the rate (past
// about 0.73 the coefficient passes 2: the 20 kHz noise colour ran to infinity at 22.05 kHz).
float onePole(float f, float rate) noexcept {
    const float e = rate > 0.0f ? std::min(f / rate, 0.49f) : 0.0f;
    return ((e * e - e) * 17.7f + 6.2831855f) * e;
}

bool isExternalType(int type) noexcept {
    return type > 8;
}

} // namespace

const float* BlepOscillator::decimationCoefficients(DecimationSet set, int j, int& count) noexcept {
    switch (set) {
    case DecimationSet::TwoX: count = kTwoXTaps; return kTwoX[std::clamp(j, 0, 1)];
    case DecimationSet::FourA: count = kDecimationTaps; return kFourA[std::clamp(j, 0, 3)];
    case DecimationSet::FourB: count = kDecimationTaps; return kFourB[std::clamp(j, 0, 3)];
    default: count = 0; return nullptr;
    }
}

void BlepOscillator::computeCoefficients() noexcept {
    smoothingCoefficient = onePole(10.0f, sampleRate);
    dcCoefficient = onePole(20.0f, sampleRate);
    dcOversampledCoefficient = onePole(20.0f, oversampledRate);
    for (int i = 0; i < 4; ++i)
        noiseCoefficients[i] = onePole(kNoiseFrequencies[i], sampleRate);
}

void BlepOscillator::loadDecimation() noexcept {
    decimationSet = factor == 2                             ? DecimationSet::TwoX
                    : factor == 4 && sampleRate == 48000.0f ? DecimationSet::FourA
                    : factor == 4                           ? DecimationSet::FourB
                                                            : DecimationSet::None;
    taps = 0;
    for (int j = 0; j < kMaxOversampling; ++j)
        coefficients[j] = decimationCoefficients(decimationSet, j, taps);
    for (int a = 0; a < kDecimationTaps; ++a) {
        float lanes[kMaxOversampling] = {};
        for (int j = 0; j < factor && factor > 1; ++j)
            lanes[j] = coefficients[j][a];
        tapLanes[a] = Halvern::Dsp::loadLanes(lanes);
    }
}

int BlepOscillator::init(int oversampling, int type_, int subMode_, int fmMode_, bool noiseOn_, float sampleRate_,
                         float startPhase, float externalValue_, int noiseColour_, bool sineOn_) noexcept {
    int used = oversampling >= 4 ? 4 : oversampling >= 2 ? 2 : 1;
    externalOutputs = false;
    if (type_ == 10 || type_ == 11) {
        used = used > 1 ? used / 2 : 1;
    } else if (type_ == 9 || type_ == 14 || type_ == 15 || type_ == 16 || type_ == 18) {
        used = 1;
    } else if (type_ == 12 || type_ == 13 || type_ == 17 || type_ == 19) {
        used = 1;
        externalOutputs = true;
    }
    if (!(sampleRate_ > 0.0f) || !std::isfinite(sampleRate_))
        sampleRate_ = 44100.0f;
    if (!initialised || sampleRate_ != sampleRate || used != factor || noiseColour_ != noiseColour) {
        initialised = true;
        sampleRate = sampleRate_;
        factor = used;
        noiseColour = noiseColour_;
        oversampledRate = static_cast<float>(factor) * sampleRate;
        computeCoefficients();
        loadDecimation();
        subFilterDirty = true;
    }
    for (Halvern::Dsp::FloatLanes& entry : mainLines)
        entry = Halvern::Dsp::FloatLanes{};
    for (Halvern::Dsp::FloatLanes& entry : ringLines)
        entry = Halvern::Dsp::FloatLanes{};
    lineIndex = 0;
    // The decimation reads every lane of these; the lanes past the factor stay 0.
    std::fill(std::begin(raw), std::end(raw), 0.0f);
    std::fill(std::begin(published), std::end(published), 0.0f);
    std::fill(std::begin(publishedRing), std::end(publishedRing), 0.0f);
    type = std::clamp(type_, 0, 19);
    externalValue = externalValue_;
    startPhase = std::isfinite(startPhase) ? startPhase - std::floor(startPhase) : 0.0f;
    if (isExternalType(type)) {
        if (external != nullptr) {
            external->setup(type - 9, oversampledRate, startPhase);
            external->setPhase(startPhase);
        }
        externalChanged = true;
    } else {
        mainState.reset();
        secondaryState.reset();
    }
    phase = bentPhase = sinePhase = startPhase;
    secondaryPhase = startPhase;
    resetFlag = true;
    subMode = subMode_;
    fmMode = fmMode_;
    noiseOn = noiseOn_;
    sineOn = sineOn_;
    outputGain = (type >= 4 && type <= 6) || type >= 9 ? 2.0f : 1.0f;
    subThreshold = type == 1 ? 0.25f : 0.5f;
    aboveThreshold = phase > subThreshold;
    subLevel = 0.0f;
    countdown = -1.0f;
    pulseState = 0;
    octaveOffset = 0.0f;
    octaveStep = subMode == 5 ? 0.25f : 0.5f;
    previousSubPhase = phase;
    firstSample = true;
    return factor;
}

void BlepOscillator::setSmoothed(Smoothed& pair, float value) noexcept {
    // A settled value given again stays settled: the owner sets every value each control tick,
    // mostly unchanged, and the run over the next stretch then keeps its own loop from the
    // start (updateShapes would change nothing).
    if (value == pair.target && pair.current == pair.target && !firstSample)
        return;
    pair.target = value;
    smoothedSettled = false;
    if (firstSample)
        pair.current = value;
}

void BlepOscillator::setShape(float x) noexcept {
    setSmoothed(shape, x);
    externalChanged = true;
}
void BlepOscillator::setBend(float x) noexcept {
    setSmoothed(bendAmount, x);
    externalChanged = true;
}
void BlepOscillator::setSecondaryRatio(float x) noexcept {
    setSmoothed(secondaryRatio, x);
    externalChanged = true;
}
void BlepOscillator::setSecondaryLevel(float x) noexcept {
    setSmoothed(secondaryLevel, x);
    externalChanged = true;
}
void BlepOscillator::setSecondary(float ratio, float level) noexcept {
    setSecondaryRatio(ratio);
    setSecondaryLevel(level);
}
void BlepOscillator::setCrush(float x) noexcept {
    setSmoothed(crushAmount, x);
    externalChanged = true;
}
void BlepOscillator::setDrive(float x) noexcept {
    setDrive(x, 1.0f);
}
void BlepOscillator::setDrive(float x, float knee) noexcept {
    // The external generator takes the plain value; the drive stage its curve.
    const float inverse = 1.0f - x;
    setSmoothed(driveAmount, isExternalType(type) ? x : 1.0f - inverse * inverse);
    setSmoothed(driveKnee, knee);
    externalChanged = true;
}
void BlepOscillator::setFmDepth(float x) noexcept {
    setSmoothed(fmDepth, x);
}
void BlepOscillator::setSyncThreshold(float x) noexcept {
    const float inverse = 1.0f - x;
    syncThreshold = (1.0f - inverse * inverse * inverse) * 0.995f;
}
void BlepOscillator::setSubLowPass(float frequency) noexcept {
    if (frequency != subLowPass) {
        subLowPass = frequency;
        subFilterDirty = true;
    }
}
void BlepOscillator::setRingSmoothing(float frequency) noexcept {
    ringCoefficient = onePole(frequency, sampleRate);
}

void BlepOscillator::computeSubFilter() noexcept {
    // The cutoff is held within 10 Hz .. 0.45 of the rate: the design past Nyquist (or at 0)
    // gives an unstable or silent section.
    const float nyquistSafe = std::clamp(subLowPass, 10.0f, 0.45f * sampleRate);
    const float w0 = 6.2831855f * nyquistSafe / sampleRate;
    const float cosine = std::cos(w0);
    const float alpha = std::sin(w0) / 1.4f;
    const float a0 = 1.0f + alpha;
    for (Biquad& b : subFilters) {
        b.b0 = b.b2 = 0.5f * (1.0f - cosine) / a0;
        b.b1 = (1.0f - cosine) / a0;
        b.a1 = -2.0f * cosine / a0;
        b.a2 = (1.0f - alpha) / a0;
    }
    subFilterDirty = false;
}

void BlepOscillator::updateShapes() noexcept {
    // Settled: every move below would leave its value and report no change.
    if (smoothedSettled && !firstSample && !subFilterDirty)
        return;
    const float c = smoothingCoefficient;
    const bool first = firstSample;
    const bool shapeMoved = shape.move(c) || first;
    const bool bendMoved = bendAmount.move(c) || first;
    const bool ratioMoved = secondaryRatio.move(c);
    const bool levelMoved = secondaryLevel.move(c);
    const bool amountMoved = driveAmount.move(c);
    const bool kneeMoved = driveKnee.move(c);
    const bool driveMoved = amountMoved || kneeMoved;
    const bool crushMoved = crushAmount.move(c) || first;
    const bool fmMoved = fmDepth.move(c) || first;
    if (subFilterDirty || first)
        computeSubFilter();
    smoothedSettled = true;
    for (const Smoothed* pair :
         {&shape, &bendAmount, &secondaryRatio, &secondaryLevel, &driveAmount, &driveKnee, &crushAmount, &fmDepth})
        smoothedSettled = smoothedSettled && pair->current == pair->target;
    if (isExternalType(type))
        return;
    if (shapeMoved) {
        kernel = blepKernelOfType(type);
        kernelControl = blepShapeControl(type, shape.current);
        // The secondary oscillator plays the same shape for types 2..6, the unshaped form else.
        const bool sameShape = type >= 2 && type <= 6;
        secondaryKernel = kernel;
        secondaryControl = sameShape ? kernelControl : blepShapeControl(type, 1.0f);
    }
    if (driveMoved || first)
        drive.set(driveAmount.current, driveKnee.current);
    if (bendMoved)
        bend.set(bendAmount.current);
    if (fmMoved) {
        const float x2 = fmDepth.current * fmDepth.current;
        exponentialDepth = 8.0f * x2;
        linearDepth = 15.0f * x2;
    }
    if (ratioMoved || levelMoved || first) {
        const float w = secondaryRatio.current;
        const float l = secondaryLevel.current;
        secondaryFactor = 31.0f * w * w + 1.0f;
        secondaryGain = w < 0.2f ? 5.0f * w * 2.0f * l : 2.0f * l;
    }
    if (crushMoved)
        crush.set(crushAmount.current);
}

float BlepOscillator::fmFrequency(float base, float fm) const noexcept {
    if (fmMode == 1) {
        const float f = base * (1.0f + (fmOffset + fm) * linearDepth);
        return std::clamp(f, 1.0f, 20000.0f);
    }
    if (fmMode == 2) {
        const float position = ((fmOffset + fm) * exponentialDepth + 10.0f) / 20.0f * 32768.0f;
        const int index = std::isfinite(position) ? static_cast<int>(std::clamp(position, 0.0f, 32768.0f)) : 16384;
        return std::clamp(base * exponentialTable()[index], 1.0f, 20000.0f);
    }
    return base;
}

// Inlined into render, as the sub-oscillator below: one call each an output sample.
[[gnu::always_inline]] inline void BlepOscillator::decimate(float& main, float& ring,
                                                            const float* ringSource) noexcept {
    for (int j = 0; j < factor; ++j) {
        published[j] = subSampleDc.block(raw[j], dcOversampledCoefficient);
        publishedRing[j] = published[j];
    }
    if (factor == 1) {
        main = published[0];
        ring = ringSource != nullptr ? ringSmoother.track(published[0] * ringSource[0], ringCoefficient) : 0.0f;
        return;
    }
    // Each line holds one entry (the phases' values) an output sample; entry a is a samples
    // back, at lineIndex + a (the line's second copy continues past its end). The phases' taps
    // are summed lane by lane and the lanes added last. Without a ring source the ring output
    // is 0, so its line only takes zeros (for when a source comes back).
    using Halvern::Dsp::FloatLanes;
    constexpr int kTaps = kDecimationTaps;
    lineIndex = (lineIndex == 0 ? kTaps : lineIndex) - 1;
    // The newest entry (tap 0) is taken from the register, not read back from the line.
    const FloatLanes value = Halvern::Dsp::loadLanes(published);
    mainLines[lineIndex] = mainLines[lineIndex + kTaps] = value;
    const FloatLanes* entries = mainLines + lineIndex;
    const float sum = decimationSum(tapLanes, value, entries[1], entries[2], entries[3], entries[4], entries[5]);
    float ringSum = 0.0f;
    if (ringSource == nullptr) {
        ringLines[lineIndex] = ringLines[lineIndex + kTaps] = FloatLanes{};
    } else {
        // The source may hold fewer values than four (a converted 2x source): its lanes past
        // the factor are not read.
        float source[kMaxOversampling] = {};
        std::copy(ringSource, ringSource + factor, source);
        const FloatLanes ringValue = value * Halvern::Dsp::loadLanes(source);
        ringLines[lineIndex] = ringLines[lineIndex + kTaps] = ringValue;
        const FloatLanes* ringEntries = ringLines + lineIndex;
        ringSum = decimationSum(tapLanes, ringValue, ringEntries[1], ringEntries[2], ringEntries[3], ringEntries[4],
                                ringEntries[5]);
    }
    const float gain = factor == 2 ? 2.0f : 1.0f;
    main = gain * sum;
    ring = ringSource != nullptr ? gain * ringSmoother.track(ringSum, ringCoefficient) : 0.0f;
}

void BlepOscillator::subStep(float newLevel, float ago) noexcept {
    addBandLimitedImpulse(subLine, subWrite, ago, newLevel - subLevel);
    subLevel = newLevel;
}

// The sub read again after a rest: its low-passes take the square's last values. After a rest
// of 16 samples or more they first settle where the oldest of those, held long enough, leaves
// them (each biquad's w = x / (1 + a1 + a2), exact in floats for these coefficients; none if
// the filter passes no DC), which the edges of a low cutoff's slow response alone can still show;
// after a shorter rest they go on from where they stopped, as if read. The square and its DC
// block moved on meanwhile.
void BlepOscillator::settleSub() noexcept {
    subSettlePending = false;
    const int kept = subRested;
    subRested = 0;
    const int oldest = (subWrite - kept) & 15;
    if (kept >= 16) {
        float x = subHistory[oldest];
        for (Biquad& b : subFilters) {
            const float denominator = (1.0f + b.a1) + b.a2;
            b.w1 = b.w2 = denominator != 0.0f ? x / denominator : 0.0f;
            x = (b.b0 + b.b1 + b.b2) * b.w1;
        }
    }
    for (int i = 0; i < kept; ++i)
        subFilters[1].run(subFilters[0].run(subHistory[(oldest + i) & 15]));
}

float BlepOscillator::sineAt(float x) const noexcept {
    const float position = (x - std::floor(x)) * 10000.0f;
    const int i = std::min(static_cast<int>(position), kPolynomialSineEntries - 1);
    const float f = position - static_cast<float>(i);
    const float* table = polynomialSineTable();
    const float a = table[i];
    const float b = table[(i + 1) % kPolynomialSineEntries];
    return a + (b - a) * f;
}

float BlepOscillator::renderNoise() noexcept {
    const float w = fastRandomBipolar();
    float out = w;
    switch (noiseColour) {
    case 0:
        pink[0] = 0.99765f * pink[0] + 0.099046f * w;
        pink[1] = 0.963f * pink[1] + 0.2965164f * w;
        pink[2] = 0.57f * pink[2] + 1.0526913f * w;
        out = (pink[0] + pink[1] + pink[2] + 0.1848f * w) * 0.312f;
        break;
    case 2:
        out = 0.13530478f * w + 2.0808096f * noiseTrackers[1].block(w, noiseCoefficients[1]) +
              0.34130466f * noiseTrackers[2].block(w, noiseCoefficients[2]) +
              0.16313572f * noiseTrackers[3].block(w, noiseCoefficients[3]);
        break;
    case 3: out = 5.8f * noiseTrackers[0].block(w, noiseCoefficients[0]); break;
    default: break;
    }
    return noiseDc.block(out, dcCoefficient);
}

// One output sample at a base frequency of 0 or above (render's work; inlined into render and
// into the run's samples that its plain loop does not take).
[[gnu::always_inline]] inline void BlepOscillator::renderSample(BlepOutputs& out, float base, int& syncIndex,
                                                                float& syncPhase, const float* fm,
                                                                const float* ringSource) noexcept {
    // Settled (the usual case), updateShapes would return at once: its call is skipped.
    if (!smoothedSettled || firstSample || subFilterDirty)
        updateShapes();
    const bool master = syncIndex < 0;
    crossing = -1;
    float side1 = 0.0f, side2 = 0.0f;

    if (isExternalType(type)) {
        if (external != nullptr && externalChanged) {
            external->update(firstSample, shape.current, bendAmount.current, secondaryRatio.current,
                             secondaryLevel.current, driveAmount.current, crushAmount.current, externalValue);
            externalChanged = false;
        }
        const bool fmOn = fmMode != 0;
        for (int j = 0; j < factor; ++j) {
            const float f = fmOn ? fmFrequency(base, fm != nullptr ? fm[j] : 0.0f) : base;
            frequencyUsed = f;
            raw[j] = external != nullptr ? external->next(f, side1, side2) : 0.0f;
            if (external != nullptr) {
                float p = external->getPhase() + f / oversampledRate;
                p -= std::floor(p);
                external->setPhase(p);
                phase = p;
            }
            const bool above = phase > subThreshold;
            if (above && !aboveThreshold)
                crossing = j;
            aboveThreshold = above;
        }
    } else {
        // Without FM every sub-sample has the same increment: divided once, ahead of the loop,
        // the division's latency no longer holds up each sub-sample.
        const float baseIncrement = base / oversampledRate;
        const StepInputs in{factor, baseIncrement, base, fm, master, master ? -1 : syncIndex};
        frequencyUsed = base;
        if (baseIncrement > 0.0f && plainRamp()) {
            // The plain ramp (what most patches play): the step without its features.
            renderSubSamples<BlepPlainStep, StepPhase>(
                in, syncIndex, syncPhase, [&](float bent, float inc) __attribute__((always_inline)) {
                    return runBlepKernel(BlepKernel::Ramp, mainState, bent, inc, kernelControl);
                });
        } else {
            const auto shape = [&](float bent, float inc) __attribute__((always_inline)) {
                return runBlepKernel(kernel, mainState, bent, inc, kernelControl);
            };
            // Without FM (and at an increment above 0) the step leaves FM out: its loop is then
            // as short as the plain ramp's.
            if (baseIncrement > 0.0f && fmMode == 0)
                renderSubSamples<BlepShapedStep, StepPhaseInPlace>(in, syncIndex, syncPhase, shape);
            else
                renderSubSamples<BlepGeneralStep, StepPhaseInPlace>(in, syncIndex, syncPhase, shape);
        }
    }

    float main = 0.0f, ring = 0.0f;
    decimate(main, ring, ringSource);
    out.main = mainDc.block(outputGain * main, dcCoefficient);
    if (externalOutputs) {
        out.out1 = side1;
        out.out2 = side2;
    } else {
        out.out1 = out.main;
        out.out2 = -out.main;
    }
    out.ring = ringDc.block(ring, dcCoefficient);
    out.sub = renderSub(crossing, isExternalType(type) && external != nullptr ? external->getPhase() : phase);
    out.noise = noiseOn && noiseRead ? renderNoise() : 0.0f;
    if (sineOn) {
        out.sine = sineRead ? sineAt(sinePhase) : 0.0f;
        sinePhase += base / sampleRate;
        sinePhase -= std::floor(sinePhase);
    } else {
        out.sine = 0.0f;
    }
    firstSample = false;
}

void BlepOscillator::render(BlepOutputs& out, float baseFrequency, int& syncIndex, float& syncPhase,
                            const float*& fmInput, const float*& ringInput) noexcept {
    const float base = std::isfinite(baseFrequency) && baseFrequency > 0.0f ? baseFrequency : 0.0f;
    renderSample(out, base, syncIndex, syncPhase, fmInput, ringInput);
    if (fmInput == nullptr)
        fmInput = published;
    if (ringInput == nullptr)
        ringInput = publishedRing;
}

int BlepOscillator::renderSamples(BlepOutputs* out, int k, int count, float base, const BlepRunIo& io) noexcept {
    do {
        int syncIndex = io.syncIndices != nullptr ? io.syncIndices[k] : -1;
        float syncPhase = io.syncPhases != nullptr ? io.syncPhases[k] : 0.0f;
        const float* fm = io.fmInputs != nullptr ? io.fmInputs[k] : nullptr;
        const float* ring = io.ringInputs != nullptr ? io.ringInputs[k] : nullptr;
        renderSample(out[k], base, syncIndex, syncPhase, fm, ring);
        if (io.syncIndices != nullptr)
            io.syncIndices[k] = syncIndex;
        if (io.syncPhases != nullptr)
            io.syncPhases[k] = syncPhase;
        if (io.published != nullptr)
            for (int j = 0; j < factor; ++j)
                io.published[k][j] = published[j];
        ++k;
    } while (k < count && !plainRunReady(base));
    return k;
}

} // namespace Vantor::Q6Z
