// ModernAnalogV2Voice's stretch after the oscillators: the mixer with the filter feedback, the
// drive, the filters, the post mix and the amplifier, over up to one control period.
//
// Within a stretch no setting moves, so what the settings choose is chosen once (the plan): the
// sources the mixer reads, the terms whose level stands at 0 (left out: they add 0), the products
// of pan gain and level (worked out once where the levels rest, per sample where a level ramps),
// the drive before or after the filters, and whether the feedback's knee and the drive's shaper
// are heard at all. The mixer's six oscillator terms come before the feedback term in its sum, so
// their partial sums are worked out for the whole stretch first; a runner (ModernAnalogMixRuns.h)
// carries what depends on the previous sample. The plan is made in steps (the levels, the
// oscillator terms' sums, the post source's term), each inlined into mixStretch. Each sample
// takes the operations the sample-by-sample chain took, in the same order: the samples are the
// same, but for the sign of a zero sum where left-out terms would have added a signed zero.
#include "dsp/instruments/modernanalog/ModernAnalogMixRuns.h"
#include "dsp/instruments/modernanalog/ModernAnalogMixSteps.h"
#include "dsp/parts/voice/Q6Voice.h"

#include <algorithm>

namespace Vantor::Q6Z::ModernAnalog {

// The steps of the plan, in ModernMix's unnamed namespace (the unity build joins this file with
// others of the instrument).
namespace ModernMix {
namespace {

constexpr int kMixRamps = MixVoice::kRampCount;

// The levels a stretch reads: one value each while no ramp moves (n 1), else one per sample
// (n count). A level is on while it is not 0 or moves.
struct StretchLevels {
    bool anyMoving;
    int n;
    bool on[kMixRamps];
    float level[kMixRamps][kMixMax];
};

// The milliseconds counter after `count` steps of one a sample (four steps a pass: the same
// additions).
[[gnu::always_inline]] inline float stepMillis(float m, float step, int count) noexcept {
    int k4 = 0;
    for (; k4 + 4 <= count; k4 += 4) {
        m += step;
        m += step;
        m += step;
        m += step;
    }
    for (; k4 < count; ++k4)
        m += step;
    return m;
}

// The levels of the stretch. A ramp at rest has an increment of exactly 0, whose addition
// changes nothing but a -0 into +0 (done once); a moving one steps every sample.
[[gnu::always_inline]] inline void stepLevels(MixVoice& v, int count, StretchLevels& lv) noexcept {
    bool anyMoving = false;
    if (v.rampsSettled) {
        // Every ramp at rest (an increment of +0) on a level that is not -0: nothing moves.
        for (int r = 0; r < kMixRamps; ++r) {
            const float current = v.ramps[r].current;
            lv.on[r] = current != 0.0f;
            lv.level[r][0] = current;
        }
    } else {
        for (int r = 0; r < kMixRamps; ++r) {
            const float increment = v.ramps[r].increment;
            float current = v.ramps[r].current;
            if (increment != 0.0f) {
                anyMoving = true;
            } else {
                current += increment;
                v.ramps[r].current = current;
            }
            lv.on[r] = current != 0.0f || increment != 0.0f;
            lv.level[r][0] = current;
        }
    }
    lv.anyMoving = anyMoving;
    lv.n = anyMoving ? count : 1;
    if (anyMoving) {
        for (int r = 0; r < kMixRamps; ++r) {
            MixVoice::Ramp& ramp = v.ramps[r];
            if (ramp.increment != 0.0f) {
                for (int k = 0; k < count; ++k)
                    lv.level[r][k] = ramp.current += ramp.increment;
            } else {
                std::fill(lv.level[r], lv.level[r] + count, ramp.current);
            }
        }
    }
}

// Pan gain times level, per channel.
[[gnu::always_inline]] inline void panLevelGains(const MixVoice& v, const StretchLevels& lv, int ramp, int pan,
                                                 float* l, float* r) noexcept {
    for (int k = 0; k < lv.n; ++k) {
        l[k] = v.panGainL[pan] * lv.level[ramp][k];
        r[k] = v.panGainR[pan] * lv.level[ramp][k];
    }
}

// One of the mixer's oscillator terms: its level ramp and pan, and the sources (oscillator
// outputs and member) of each channel.
struct MixTerm {
    int ramp, pan;
    const BlepOutputs *left, *right;
    MixMember memberL, memberR;
    bool negateRight;
};

// The mixer's oscillator terms that are on, in the order of its sum; returns how many.
[[gnu::always_inline]] inline int activeTerms(const MixPlan& plan, const StretchLevels& lv, MixTerm* active) noexcept {
    const BlepOutputs* o1 = plan.o1;
    const BlepOutputs* o2 = plan.o2;
    constexpr int kTermRamps[6] = {MixVoice::kLevel1,    MixVoice::kLevel2,    MixVoice::kRingLevel,
                                   MixVoice::kSub1Level, MixVoice::kSub2Level, MixVoice::kNoiseLevel};
    auto term = [&](int i) -> MixTerm {
        switch (i) {
        case 0: return {MixVoice::kLevel1, MixVoice::kPanOsc1, o1, o1, plan.osc1L, plan.osc1R, false};
        case 1: return {MixVoice::kLevel2, MixVoice::kPanOsc2, o2, o2, plan.osc2L, plan.osc2R, false};
        case 2:
            return {MixVoice::kRingLevel, MixVoice::kPanRing, o2,           o2,
                    &BlepOutputs::ring,   &BlepOutputs::ring, plan.ringWide};
        case 3: return {MixVoice::kSub1Level, MixVoice::kPanSub1, o1, o1, &BlepOutputs::sub, &BlepOutputs::sub, false};
        case 4: return {MixVoice::kSub2Level, MixVoice::kPanSub2, o2, o2, &BlepOutputs::sub, &BlepOutputs::sub, false};
        default:
            return {MixVoice::kNoiseLevel, MixVoice::kPanNoise, o1,   plan.noiseR,
                    &BlepOutputs::noise,   &BlepOutputs::noise, false};
        }
    };
    int activeCount = 0;
    for (int i = 0; i < 6; ++i)
        if (lv.on[kTermRamps[i]])
            active[activeCount++] = term(i);
    return activeCount;
}

// The six oscillator terms summed for the stretch (plan.partL, plan.partRight): the right
// channel is the left one while both read the same sources at the same gains.
[[gnu::always_inline]] inline void sumOscillatorTerms(const MixVoice& v, const StretchLevels& lv,
                                                      MixPlan& plan) noexcept {
    const int count = plan.count;
    MixTerm active[6];
    const int activeCount = activeTerms(plan, lv, active);
    bool alike = true;
    for (int i = 0; i < activeCount; ++i) {
        const MixTerm& t = active[i];
        if (t.left != t.right || t.memberL != t.memberR || t.negateRight ||
            !mixSameBits(v.panGainL[t.pan], v.panGainR[t.pan]))
            alike = false;
    }
    bool first = true;
    for (int i = 0; i < activeCount; ++i) {
        const MixTerm& t = active[i];
        float gl[kMixMax], gr[kMixMax];
        panLevelGains(v, lv, t.ramp, t.pan, gl, gr);
        mixAddTerm(plan.partL, t.left, t.memberL, gl, plan.mask, false, first, count);
        if (!alike)
            mixAddTerm(plan.partR, t.right, t.memberR, gr, plan.mask, t.negateRight, first, count);
        first = false;
    }
    if (first) {
        std::fill(plan.partL, plan.partL + count, 0.0f);
        std::fill(plan.partR, plan.partR + count, 0.0f);
    }
    plan.partRight = alike && !first ? plan.partL : plan.partR;
}

// The post source's term (oscillator 1's or 2's sine, or the ring): 0 while its level rests at 0.
[[gnu::always_inline]] inline void planPostTerm(const StretchLevels& lv, float postMod, int postSelect,
                                                MixPlan& plan) noexcept {
    if (!lv.on[MixVoice::kPostLevel]) {
        plan.postMask = 0;
        plan.postTermL[0] = plan.postTermR[0] = 0.0f;
        return;
    }
    const BlepOutputs* o1 = plan.o1;
    const BlepOutputs* o2 = plan.o2;
    plan.postMask = -1;
    for (int k = 0; k < plan.count; ++k) {
        const float g = postMod * lv.level[MixVoice::kPostLevel][k & plan.mask];
        const float ring = o2[k].ring;
        const float sourceL = postSelect == 0 ? o1[k].sine : postSelect == 1 ? o2[k].sine : ring;
        const float sourceR = postSelect == 0   ? o1[k].sine
                              : postSelect == 1 ? o2[k].sine
                              : plan.ringWide   ? -ring
                                                : ring;
        plan.postTermL[k] = g * sourceL;
        plan.postTermR[k] = g * sourceR;
    }
}

} // namespace
} // namespace ModernMix

void ModernAnalogV2Voice::mixStretch(Q6Voice& header, const BlepOutputs* o1, const BlepOutputs* o2, float* left,
                                     float* right, int count, float millisStep) noexcept {
    const ModernAnalogV2& s = *synth;
    const ModernAnalogSettings& set = s.settings;
    millis = ModernMix::stepMillis(millis, millisStep, count);
    ModernMix::StretchLevels lv;
    ModernMix::stepLevels(*this, count, lv);

    ModernMix::MixPlan plan;
    plan.count = count;
    plan.mask = lv.anyMoving ? -1 : 0;
    plan.o1 = o1;
    plan.o2 = o2;
    plan.osc1L = set.osc1Wide ? &BlepOutputs::out1 : &BlepOutputs::main;
    plan.osc1R = set.osc1Wide ? &BlepOutputs::out2 : &BlepOutputs::main;
    plan.osc2L = set.osc2Wide ? &BlepOutputs::out1 : &BlepOutputs::main;
    plan.osc2R = set.osc2Wide ? &BlepOutputs::out2 : &BlepOutputs::main;
    plan.noiseR = set.noiseStereo ? o2 : o1;
    plan.ringWide = set.ringWide;
    ModernMix::sumOscillatorTerms(*this, lv, plan);

    // The feedback term, the filters' levels, the post mix and the master level.
    ModernMix::panLevelGains(*this, lv, kFeedbackLevel, kPanFeedback, plan.feedbackL, plan.feedbackR);
    plan.level1 = lv.level[kFilterOut1];
    plan.level2 = lv.level[kFilterOut2];
    ModernMix::panLevelGains(*this, lv, kFilter1Post, kPanFilt1, plan.post1L, plan.post1R);
    ModernMix::panLevelGains(*this, lv, kFilter2Post, kPanFilt2, plan.post2L, plan.post2R);
    plan.master = lv.level[kMasterLevel];
    ModernMix::planPostTerm(lv, destinations[ModernAnalogMod::kPostMix], set.postSelect, plan);
    plan.postFull = lv.on[kPostLevel] || lv.on[kFilter1Post];

    std::array<float, ModernAnalogFilterSection::kBusSize>& bus = filters.bus;
    plan.feedbackSourceL = set.feedbackSource == 0   ? &bus[ModernAnalogFilterSection::kFilter1OutL]
                           : set.feedbackSource == 1 ? &bus[ModernAnalogFilterSection::kFilter2OutL]
                                                     : &postL;
    plan.feedbackSourceR = set.feedbackSource == 0   ? &bus[ModernAnalogFilterSection::kFilter1OutR]
                           : set.feedbackSource == 1 ? &bus[ModernAnalogFilterSection::kFilter2OutR]
                                                     : &postR;
    plan.feedbackInvert = set.feedbackInvert;
    // The high-pass's coefficient steps toward its target every sample before it filters.
    if (ModernMix::mixSameBits(highPassCoefficient, highPassTarget)) {
        plan.highPassMask = 0;
        plan.highPassCoefficients[0] = highPassCoefficient;
    } else {
        plan.highPassMask = -1;
        const float step = s.highPassSmoothing;
        float c = highPassCoefficient;
        for (int k = 0; k < count; ++k)
            plan.highPassCoefficients[k] = c += (highPassTarget - c) * step;
        highPassCoefficient = c;
    }
    // The sources' buses (8..17) are written only where a filter reads them (the routing is fixed
    // at the voice's start).
    plan.writeSources = filters.readsBus(ModernAnalogFilterSection::kOsc1L, ModernAnalogFilterSection::kSub2);
    plan.drive = {s.driveCoefficient, driveA, driveB, driveF};
    // The drive's shaper adds 0 while its gain and shape are 0 and its last value is 0.
    const bool shaped =
        fullPath || driveA != 0.0f || driveB != 0.0f || drivePrevious[0] != 0.0f || drivePrevious[1] != 0.0f;
    if (!shaped)
        drivePrevious[0] = drivePrevious[1] = 0.0f;
    ModernMix::mixRunner(set.mixerDrivePre, lv.on[kFeedbackLevel], shaped)(*this, plan, left, right, header);
}

} // namespace Vantor::Q6Z::ModernAnalog
