#include "dsp/instruments/modernanalog/ModernAnalogFilters.h"

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/kernels/ProcessorFeatures.h"
#include "dsp/effects/saturation/FourStageTapTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

// The hybrid kernel's four-stage response of each filter-2 mode (LP24..LP6, BP12, BP24, HP24..HP6).
constexpr int32_t kHybridResponse[10] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11};
constexpr float kClickStages[4] = {0.7424f, 0.3672f, 0.00248f, -0.18924f};
constexpr float kBellQ[5] = {1.0f, 2.0f, 4.0f, 8.0f, 2.0f};
constexpr float kBellScale[5] = {2.0f, 3.0f, 4.0f, 6.0f, 8.0f};
constexpr float kKneeWidth[3] = {0.8f, 0.4f, 0.01f};

// Whether the steps built for AVX run (asked once as the program starts, not on a voice's
// thread).
const bool modernWideSteps = Halvern::Dsp::hasAvx();

// Whether two values are the same bits (equal values of different signs of zero are not).
bool modernSameBits(float a, float b) noexcept {
    uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// The rational saturator of the SVF's band state.
float modernSvfSaturate(float u) noexcept {
    const float u2 = u * u;
    return ((u2 + 70.0f) * u2 + 600.0f) * u / (((u2 / 24.0f + 11.0f) * u2 + 270.0f) * u2 + 600.0f);
}

enum ModernFamily { kFamilyLadder, kFamilySallen, kFamilySvf, kFamilyComb, kFamilyPhaser, kFamilyBell };

ModernFamily modernFamilyOf(int mode) noexcept {
    if (mode <= 7)
        return kFamilyLadder;
    if (mode <= 9)
        return kFamilySallen;
    if (mode == 10)
        return kFamilySvf;
    if (mode == 11)
        return kFamilyComb;
    if (mode == 12)
        return kFamilyPhaser;
    return kFamilyBell;
}

} // namespace

float ModernFeedbackLimiter::process(float y) noexcept {
    const float magnitude = std::fabs(y);
    if (magnitude > 1.0f) {
        const float target = 1.0f / magnitude;
        gain += (target - gain) * (gain > target ? attack : release);
    } else {
        gain += (1.0f - gain) * release;
    }
    return y * gain;
}

float ModernCombChannel::process(float x, float delay, float feedback, float dampingCoefficient) noexcept {
    const float position = std::fmod(static_cast<float>(write) - delay + static_cast<float>(kLength),
                                     static_cast<float>(kLength));
    const int i = std::clamp(static_cast<int>(position), 0, kLength - 1);
    const float f = position - static_cast<float>(i);
    const float r = f * buffer[static_cast<std::size_t>((i + 1) % kLength)] + (1.0f - f) * buffer[static_cast<std::size_t>(i)];
    float y = r * feedback - damping;
    damping += dampingCoefficient * y;
    y = limiter.process(y);
    buffer[static_cast<std::size_t>(write)] = x + y;
    write = (write + 1) % kLength;
    return x + y;
}

float ModernPhaserChannel::process(float x, float a, float feedback, float dcCoefficient) noexcept {
    const auto chain = [&](int first, float in) noexcept {
        for (int n = first; n < first + 4; ++n) {
            const float out = a * (stageOut[n] - in) + stageIn[n];
            stageIn[n] = in;
            stageOut[n] = out;
            in = out;
        }
        return in;
    };
    const float first = chain(0, x);
    const float second = chain(4, first + feedback * feedbackSignal);
    const float u = second - dc;
    dc += dcCoefficient * u;
    feedbackSignal = limiter.process(u);
    return second;
}

std::array<int, 2> ModernAnalogFilterSection::route(int filter, int choice) noexcept {
    static constexpr int kPairs[11][2] = {{kSilent, kSilent}, {kMixerL, kMixerR},     {kMixerL, kMixerL},
                                          {kMixerR, kMixerR}, {kFilter2L, kFilter2R}, {kOsc1L, kOsc1R},
                                          {kSub1, kSub1},     {kRing, kRingWide},     {kNoiseL, kNoiseR},
                                          {kOsc2L, kOsc2R},   {kSub2, kSub2}};
    if (choice < 0 || choice > 10)
        return {0, 0};
    if (choice == 4 && filter == 2)
        return {kFilter1L, kFilter1R};
    return {kPairs[choice][0], kPairs[choice][1]};
}

float ModernAnalogFilterSection::cutoffLog(const ModernCutoffTerms& t, float c) noexcept {
    const float d = t.envelopeDepth;
    const float amount = (d + d * d * d * d) * 3.80045f * (t.envelopeInvert ? -1.0f : 1.0f);
    return t.key * t.keyTrack + (t.velocity - 1.0f) * t.velocityAmount + (c * kCutoffRange + kLogTwenty) +
           amount * t.envelope + t.offsets;
}

void ModernAnalogFilterSection::start(const ModernFilterStart& s) noexcept {
    setup = s;
    rate = s.rate > 0.0f ? s.rate : 44100.0f;
    in1 = route(1, s.input1);
    in2 = route(2, s.input2);
    serial = in2[0] == kFilter1L && in2[1] == kFilter1R;
    // Both channels start from the same state with the same settings: while their inputs stay
    // the same bits they stay the same, and only the left one is worked out.
    sameChannels1 = sameChannels2 = true;
    hybridInLanes = false;
    ladderKnown = hybridKnown = false;
    step = &processAny; // until the first control period has set the coefficients
    bus.fill(0.0f);
    firstControl = true;
    analogIn = s.analog1 ? 1.0f : 0.25f;
    analogOut = s.analog1 ? 1.0f : 4.0f;
    switch (modernFamilyOf(s.mode1)) {
    case kFamilyLadder:
        for (LadderFilter& l : ladder) {
            l = LadderFilter{};
            l.setMode(s.mode1);
        }
        break;
    case kFamilySallen:
        for (SallenKeyPair& k : sallen1)
            k.init(rate);
        break;
    case kFamilySvf:
        svfBand[0] = svfBand[1] = svfLow[0] = svfLow[1] = 0.0f;
        break;
    case kFamilyComb:
        for (ModernCombChannel& c : comb) {
            c.buffer.fill(0.0f);
            c.write = 0;
            c.damping = 0.0f;
            c.limiter.gain = 1.0f;
        }
        break;
    case kFamilyPhaser:
        for (ModernPhaserChannel& p : phaser) {
            const ModernFeedbackLimiter kept = p.limiter;
            p = ModernPhaserChannel{};
            p.limiter.attack = kept.attack;
            p.limiter.release = kept.release;
        }
        break;
    case kFamilyBell: {
        const int b = std::clamp(s.mode1 - 13, 0, 4);
        bellQ = kBellQ[b];
        bellScale = kBellScale[b];
        bellInverted = s.mode1 >= 17;
        bell.setSampleRate(rate);
        break;
    }
    }
    if (s.mode2 <= 9) {
        for (SaturationVcfKernel& k : hybrid) {
            k = SaturationVcfKernel{};
            k.mode = kHybridResponse[std::clamp(s.mode2, 0, 9)];
            k.distortion = 5 - std::clamp(s.distortion2, 0, 2);
            k.prepare(1.0f / rate);
            k.applySettings();
        }
    } else {
        for (SallenKeyPair& k : sallen2)
            k.init(rate);
        kneeWidth = kKneeWidth[std::clamp(s.distortion2, 0, 2)];
        kneeA = -0.25f / kneeWidth;
        kneeB = (1.0f / kneeWidth + 1.0f) * 0.5f;
        kneeC = (2.0f - kneeWidth - 1.0f / kneeWidth) * 0.25f;
        previous2[0] = previous2[1] = 0.0f;
    }
}

void ModernAnalogFilterSection::beginBlock(float target1, float target2) noexcept {
    target[0] = target1;
    target[1] = target2;
    const float d = cutoff1 - target1;
    const float d2 = d * d;
    smoothing = std::min(1.0f, (d2 * d2 + 0.01f) * 0.990099f * 32000.0f / rate);
    const float e = cutoff2 - target2;
    smoothing2 = std::min(1.0f, (e * e * e * e + 0.01f) * 0.990099f * 32000.0f / rate);
    if (setup.mode2 <= 9) {
        for (int c = 0; c < channels2(); ++c)
            hybrid[c].applySettings();
        if (hybridInLanes)
            hybridLanes.flush();
    }
}

void ModernAnalogFilterSection::control(const ModernCutoffTerms& terms1, const ModernCutoffTerms& terms2, float reso1,
                                        float reso2, float svfMode, float bandMix, float drive2) noexcept {
    if (firstControl) {
        cutoff1 = target[0];
        cutoff2 = target[1];
        firstControl = false;
    } else {
        cutoff1 += (target[0] - cutoff1) * smoothing;
        cutoff2 += (target[1] - cutoff2) * smoothing2;
    }
    logF1 = cutoffLog(terms1, cutoff1);
    logF2 = cutoffLog(terms2, cutoff2);
    const float f1 = std::exp(logF1);
    // A cutoff that is not a number sits at the top; the lowest one keeps every family finite.
    g1 = std::clamp(f1 / rate, 1e-6f, 0.49f);
    if (!(f1 == f1))
        g1 = 0.49f;
    const float f2 = std::exp(logF2);
    g2 = std::clamp(f2 / rate, 1e-6f, 0.49f);
    if (!(f2 == f2))
        g2 = 0.49f;
    const float r = reso1;
    // While a filter's channels are the same only the left one runs, and at their parting the
    // right one takes the whole left one (state and coefficients): only the channels that run
    // have their coefficients worked out.
    const int n1 = sameChannels1 ? 1 : 2;
    switch (modernFamilyOf(setup.mode1)) {
    case kFamilyLadder:
        // The same cutoff and resonance give the same coefficients (a settled cutoff skips the
        // tangent and the divisions).
        if (!(ladderKnown && modernSameBits(g1, ladderCutoff) && modernSameBits(r, ladderResonance))) {
            for (int c = 0; c < n1; ++c)
                ladder[c].setCutoff(g1, r);
            ladderKnown = true;
            ladderCutoff = g1;
            ladderResonance = r;
        }
        break;
    case kFamilySallen:
        for (int c = 0; c < n1; ++c)
            sallen1[c].setParameters(g1, r);
        break;
    case kFamilySvf: {
        const float z = 4.0f * g1 * g1;
        const float s = (3.1415927f - (1.2831855f - 0.14159274f * z) * z) * g1;
        const float co = 1.0f - (1.2146018f - 0.21460181f * z) * z;
        const float t = 2.0f * s * co;
        svfK = 2.0f - 2.0f * r;
        const float n = 1.0f / (t * svfK + 2.0f);
        svfA1 = t * n;
        svfA2 = (-2.0f * s * s - t * svfK) * n;
        svfA3 = 2.0f * s * s * n;
        svfM = svfMode;
        svfB = bandMix;
        break;
    }
    case kFamilyComb:
        combDelay = std::min(3999.0f, 1.0f / g1);
        combFeedback = 0.97f * r;
        combDamping = onePoleCoefficient(20.0f / rate);
        for (int c = 0; c < n1; ++c) {
            comb[c].limiter.release = onePoleCoefficient(5.0f / rate);
            comb[c].limiter.attack = onePoleCoefficient(50.0f / rate);
        }
        break;
    case kFamilyPhaser: {
        const float p = std::clamp((logF1 - kLogTwenty) / kCutoffRange, 0.0f, 1.0f);
        phaserA = 1.0f - std::exp(std::log(6.2831853f / rate) + 4.605f + 4.605f * p);
        phaserFeedback = 0.97f * r;
        phaserDc = onePoleCoefficient(20.0f / rate);
        for (int c = 0; c < n1; ++c) {
            phaser[c].limiter.release = onePoleCoefficient(5.0f / rate);
            phaser[c].limiter.attack = onePoleCoefficient(50.0f / rate);
        }
        break;
    }
    case kFamilyBell: {
        const float a = 1.0f + bellScale * r * r;
        bellGain = bellInverted ? 1.0f / a : a;
        // The section's cookbook amplitude is the square root of its centre gain: √A makes the
        // bell's centre gain A (1 + scale R², or its inverse).
        bell.setPeak(false, std::min(f1 == f1 ? f1 : rate, g1 * rate), std::sqrt(bellGain), bellQ, 1.0f, rate);
        break;
    }
    }
    if (setup.mode2 <= 9) {
        // The same cubed cutoff gives the same kernel cut-off (a settled one skips the power).
        const float cubed = g2 * g2 * g2;
        const bool newCutoff = !(hybridKnown && modernSameBits(cubed, hybridCubedCutoff));
        hybridKnown = true;
        hybridCubedCutoff = cubed;
        for (int c = 0; c < channels2(); ++c) {
            SaturationVcfKernel& k = hybrid[c];
            if (newCutoff)
                k.setCutoff(cubed);
            k.setResonance(reso2);
            k.setAmount(drive2);
            k.updateCoefficients();
        }
    } else {
        for (int c = 0; c < channels2(); ++c)
            sallen2[c].setParameters(g2, reso2);
        drive = 2.0f * std::clamp(drive2, 0.0f, 1.0f) + 0.05f;
        outputGain = drive < 1.0f ? 1.0f / drive : 1.0f;
    }
    chooseStep();
}

void ModernAnalogFilterSection::click(float c) noexcept {
    switch (modernFamilyOf(setup.mode1)) {
    case kFamilyLadder:
        for (LadderFilter& l : ladder)
            for (int n = 0; n < 4; ++n)
                l.stage[n] = 2.0f * c * kClickStages[n];
        break;
    case kFamilySallen:
        for (SallenKeyPair& k : sallen1)
            k.setStates(c);
        break;
    case kFamilySvf:
        svfBand[0] = svfBand[1] = svfLow[0] = svfLow[1] = c;
        break;
    case kFamilyComb:
        comb[0].damping = comb[1].damping = c;
        break;
    case kFamilyPhaser:
        phaser[0].dc = phaser[1].dc = c;
        break;
    case kFamilyBell:
        break;
    }
}


// The per-sample steps below are inlined into process: four calls a sample cost as much as a
// filter's own bookkeeping.
[[gnu::always_inline]] inline float ModernAnalogFilterSection::process1Channel(int c, float x, float level) noexcept {
    switch (modernFamilyOf(setup.mode1)) {
    case kFamilyLadder: return level * analogOut * ladder[c].process(analogIn * x);
    case kFamilySallen: {
        const float high = sallen1[c].tick(x);
        return level * (setup.mode1 == 8 ? sallen1[c].outputs[FilterOutputs::kLowPass2] : high);
    }
    case kFamilySvf: {
        float& sb = svfBand[c];
        float& sl = svfLow[c];
        const float db = svfA2 * sb + svfA1 * (x - sl);
        const float dl = svfA1 * sb + svfA3 * (x - sl);
        const float band = sb + db;
        const float low = sl + dl;
        sb = modernSvfSaturate(2.0f * db + sb);
        sl = 2.0f * dl + sl;
        const float high = x - svfK * band - low;
        const float h = ((high - low) * svfM + low) * (2.0f - std::fabs(2.0f * svfM - 1.0f));
        return ((band - h) * svfB + h) * level;
    }
    case kFamilyComb: return level * comb[c].process(x, combDelay, combFeedback, combDamping);
    case kFamilyPhaser: return level * phaser[c].process(x, phaserA, phaserFeedback, phaserDc);
    default: return 0.0f; // the bell runs both channels at once (process1)
    }
}

void ModernAnalogFilterSection::copyLeftState1() noexcept {
    switch (modernFamilyOf(setup.mode1)) {
    case kFamilyLadder: ladder[1] = ladder[0]; break;
    case kFamilySallen: sallen1[1] = sallen1[0]; break;
    case kFamilySvf:
        svfBand[1] = svfBand[0];
        svfLow[1] = svfLow[0];
        break;
    case kFamilyComb: comb[1] = comb[0]; break;
    case kFamilyPhaser: phaser[1] = phaser[0]; break;
    default: break;
    }
}

[[gnu::always_inline]] inline void ModernAnalogFilterSection::process1(float inL, float inR, float& outL, float& outR,
                                                                       float level) noexcept {
    if (modernFamilyOf(setup.mode1) == kFamilyBell) {
        bell.processStereoSmoothed(&outL, &outR, inL, inR);
        outL *= level;
        outR *= level;
        return;
    }
    if (sameChannels1) {
        if (modernSameBits(inL, inR)) {
            outL = outR = process1Channel(0, inL, level);
            return;
        }
        // The inputs part: the right channel takes up the state it would have had.
        copyLeftState1();
        sameChannels1 = false;
    }
    if (modernFamilyOf(setup.mode1) == kFamilyLadder) {
        // The two ladders share their mode and coefficients (set alike): side by side in two
        // vector lanes, each lane taking the steps of one channel's process.
        float yL = 0.0f, yR = 0.0f;
        LadderFilter::processPair(ladder[0], ladder[1], analogIn * inL, analogIn * inR, yL, yR);
        outL = level * analogOut * yL;
        outR = level * analogOut * yR;
        return;
    }
    outL = process1Channel(0, inL, level);
    outR = process1Channel(1, inR, level);
}

float ModernAnalogFilterSection::knee(float u) const noexcept {
    const float a = std::fabs(u);
    if (a <= 1.0f - kneeWidth)
        return u;
    const float sign = u < 0.0f ? -1.0f : 1.0f;
    if (a > 1.0f + kneeWidth)
        return sign;
    return sign * ((kneeA * a + kneeB) * a + kneeC);
}

[[gnu::always_inline]] inline float ModernAnalogFilterSection::process2Channel(int c, float x, float level) noexcept {
    if (setup.mode2 <= 9)
        return level * 0.5f * hybrid[c].processFast(2.0f * x);
    const float high = sallen2[c].tick(x);
    const float y = setup.mode2 == 10 ? sallen2[c].outputs[FilterOutputs::kLowPass2] : high;
    const float half = knee(drive * (previous2[c] + y) * 0.5f) * outputGain;
    const float whole = knee(drive * y) * outputGain;
    previous2[c] = y;
    return level * (half + whole) * 0.5f;
}

void ModernAnalogFilterSection::partChannels2() noexcept {
    hybrid[1] = hybrid[0];
    sallen2[1] = sallen2[0];
    previous2[1] = previous2[0];
    sameChannels2 = false;
}

[[gnu::always_inline]] inline void ModernAnalogFilterSection::process2(float inL, float inR, float& outL, float& outR,
                                                                       float level) noexcept {
    if (sameChannels2) {
        if (modernSameBits(inL, inR)) {
            outL = outR = process2Channel(0, inL, level);
            return;
        }
        partChannels2();
    }
    outL = process2Channel(0, inL, level);
    outR = process2Channel(1, inR, level);
}

void ModernAnalogFilterSection::process(float level1, float level2) noexcept {
    step(*this, level1, level2);
}

void ModernAnalogFilterSection::processAny(ModernAnalogFilterSection& f, float level1, float level2) noexcept {
    std::array<float, kBusSize>& bus = f.bus;
    float l = 0.0f, r = 0.0f;
    f.process1(bus[static_cast<std::size_t>(f.in1[0])], bus[static_cast<std::size_t>(f.in1[1])], l, r, level1);
    bus[kFilter1OutL] = bus[kFilter1L] = l;
    bus[kFilter1OutR] = bus[kFilter1R] = r;
    f.process2(bus[static_cast<std::size_t>(f.in2[0])], bus[static_cast<std::size_t>(f.in2[1])], l, r, level2);
    bus[kFilter2OutL] = bus[kFilter2L] = l;
    bus[kFilter2OutR] = bus[kFilter2R] = r;
    bus[kSilent] = 0.0f;
}

template <int L, int H>
[[gnu::always_inline]] inline void ModernAnalogFilterSection::ladderHybrid(ModernAnalogFilterSection& f, float level1,
                                                                        float level2) noexcept {
    std::array<float, kBusSize>& bus = f.bus;
    const float in1L = bus[static_cast<std::size_t>(f.in1[0])];
    const float in1R = bus[static_cast<std::size_t>(f.in1[1])];
    float l = 0.0f, r = 0.0f;
    bool mono1 = false;
    if (f.sameChannels1 && modernSameBits(in1L, in1R)) {
        float y = 0.0f;
        if constexpr (L == kAnyLadderMode)
            y = f.ladder[0].process(f.analogIn * in1L);
        else
            y = f.ladder[0].processLowPass<L>(f.analogIn * in1L);
        l = r = level1 * f.analogOut * y;
        mono1 = true;
    } else {
        float partedL = 0.0f, partedR = 0.0f; // (l and r stay out of memory)
        f.partedLadders(in1L, in1R, partedL, partedR, level1);
        l = partedL;
        r = partedR;
    }
    // Buses 3 and 4 (filter 1's output for filter 2 in the same sample) are left as they are:
    // only a serial filter 2 reads them, and here it takes l and r as they are.
    bus[kFilter1OutL] = l;
    bus[kFilter1OutR] = r;
    // Filter 2 fed from a filter 1 whose channels are the same has the same channels too.
    float in2L = l, in2R = r;
    bool mono2 = mono1 && f.serial && f.sameChannels2;
    if (!mono2) {
        if (!f.serial) {
            in2L = bus[static_cast<std::size_t>(f.in2[0])];
            in2R = bus[static_cast<std::size_t>(f.in2[1])];
        }
        mono2 = f.sameChannels2 && modernSameBits(in2L, in2R);
    }
    if (mono2) {
        l = r = level2 * 0.5f * f.hybrid[0].processFastStep<H>(2.0f * in2L);
    } else {
        // Parted: both channels in the lanes of one step (the kernels' states taken in once).
        if (!f.hybridInLanes) {
            if (f.sameChannels2)
                f.partChannels2();
            f.hybridLanes.take(f.hybrid[0], f.hybrid[1]);
            f.hybridInLanes = true;
        }
        const SaturationVcfLanes::Lanes y =
            f.hybridLanes.step<H>(f.hybrid[0], Halvern::Dsp::stereoLanes(2.0f * in2L, 2.0f * in2R));
        l = level2 * 0.5f * y[0];
        r = level2 * 0.5f * y[1];
    }
    bus[kFilter2OutL] = bus[kFilter2L] = l;
    bus[kFilter2OutR] = bus[kFilter2R] = r;
    // (Bus 0 stays the start's 0: nothing writes it.)
}

// Out of line: inlined, its coefficient loads were hoisted above the mono ladder's branch.
[[gnu::noinline]] void ModernAnalogFilterSection::partedLadders(float inL, float inR, float& outL, float& outR,
                                                                float level) noexcept {
    // As process1 takes the ladders: the right one takes up the left one's state once, then
    // both run side by side.
    if (sameChannels1) {
        ladder[1] = ladder[0];
        sameChannels1 = false;
    }
    float yL = 0.0f, yR = 0.0f;
    LadderFilter::processPair(ladder[0], ladder[1], analogIn * inL, analogIn * inR, yL, yR);
    outL = level * analogOut * yL;
    outR = level * analogOut * yR;
}

// The compiler's packing of neighbouring scalar stores into vectors costs more shuffles than the
// stores it saves in these steps.
#if defined(__GNUC__) && !defined(__clang__)
#define ZORV_MODERN_NO_PACKING __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define ZORV_MODERN_NO_PACKING
#endif

template <int L, int H>
ZORV_MODERN_NO_PACKING void ModernAnalogFilterSection::processLadderHybrid(ModernAnalogFilterSection& f, float level1, float level2) noexcept {
    ladderHybrid<L, H>(f, level1, level2);
}

#if defined(__x86_64__) || defined(__i386__)
template <int L, int H>
__attribute__((target("avx"))) ZORV_MODERN_NO_PACKING void ModernAnalogFilterSection::processLadderHybridAvx(ModernAnalogFilterSection& f,
                                                                                   float level1,
                                                                                   float level2) noexcept {
    ladderHybrid<L, H>(f, level1, level2);
}
#else
template <int L, int H>
void ModernAnalogFilterSection::processLadderHybridAvx(ModernAnalogFilterSection& f, float level1, float level2) noexcept {
    ladderHybrid<L, H>(f, level1, level2);
}
#endif

void ModernAnalogFilterSection::chooseStep() noexcept {
    const int m1 = setup.mode1;
    if (setup.generalStep || m1 < 0 || m1 > 7 || setup.mode2 < 0 || setup.mode2 > 9 ||
        !hybrid[0].fastStepApplies()) {
        step = &processAny;
        // The general step runs the kernels on their own: they take their states back. (The
        // choice rests on the start's settings and the type, so within a note it stays.)
        if (hybridInLanes) {
            // The right kernel's settings have rested with the lanes: it takes the left one's.
            SaturationVcfKernel right = hybrid[0];
            hybridLanes.give(hybrid[0], right);
            hybrid[1] = right;
            hybridInLanes = false;
        }
        return;
    }
    // Index 0 serves every ladder mode and every hybrid response, 1..4 the one-tap low-passes.
    constexpr int A = kAnyLadderMode;
    constexpr int T = SaturationVcfKernel::kAppliedTaps;
    static_assert(A == -1 && T == -1, "the tables below take -1 for every mode");
    static constexpr Step kSteps[2][5][5] = {
        {
            {&processLadderHybrid<A, T>, &processLadderHybrid<A, 0>, &processLadderHybrid<A, 1>,
             &processLadderHybrid<A, 2>, &processLadderHybrid<A, 3>},
            {&processLadderHybrid<0, T>, &processLadderHybrid<0, 0>, &processLadderHybrid<0, 1>,
             &processLadderHybrid<0, 2>, &processLadderHybrid<0, 3>},
            {&processLadderHybrid<1, T>, &processLadderHybrid<1, 0>, &processLadderHybrid<1, 1>,
             &processLadderHybrid<1, 2>, &processLadderHybrid<1, 3>},
            {&processLadderHybrid<2, T>, &processLadderHybrid<2, 0>, &processLadderHybrid<2, 1>,
             &processLadderHybrid<2, 2>, &processLadderHybrid<2, 3>},
            {&processLadderHybrid<3, T>, &processLadderHybrid<3, 0>, &processLadderHybrid<3, 1>,
             &processLadderHybrid<3, 2>, &processLadderHybrid<3, 3>},
        },
        {
            {&processLadderHybridAvx<A, T>, &processLadderHybridAvx<A, 0>, &processLadderHybridAvx<A, 1>,
             &processLadderHybridAvx<A, 2>, &processLadderHybridAvx<A, 3>},
            {&processLadderHybridAvx<0, T>, &processLadderHybridAvx<0, 0>, &processLadderHybridAvx<0, 1>,
             &processLadderHybridAvx<0, 2>, &processLadderHybridAvx<0, 3>},
            {&processLadderHybridAvx<1, T>, &processLadderHybridAvx<1, 0>, &processLadderHybridAvx<1, 1>,
             &processLadderHybridAvx<1, 2>, &processLadderHybridAvx<1, 3>},
            {&processLadderHybridAvx<2, T>, &processLadderHybridAvx<2, 0>, &processLadderHybridAvx<2, 1>,
             &processLadderHybridAvx<2, 2>, &processLadderHybridAvx<2, 3>},
            {&processLadderHybridAvx<3, T>, &processLadderHybridAvx<3, 0>, &processLadderHybridAvx<3, 1>,
             &processLadderHybridAvx<3, 2>, &processLadderHybridAvx<3, 3>},
        },
    };
    const int response = hybrid[0].appliedMode;
    const int l = m1 <= 3 ? m1 + 1 : 0;
    const int h = response >= 0 && response <= 3 ? response + 1 : 0;
    step = kSteps[modernWideSteps ? 1 : 0][l][h];
}

} // namespace Vantor::Q6Z::ModernAnalog
