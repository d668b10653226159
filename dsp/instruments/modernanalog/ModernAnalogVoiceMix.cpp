// ModernAnalogV2Voice's stretch after the oscillators: the mixer with the filter feedback, the
// drive, the filters, the post mix and the amplifier, over up to one control period.
//
// Within a stretch no setting moves, so what the settings choose is chosen once (the plan): the
// sources the mixer reads, the terms whose level stands at 0 (left out: they add 0), the products
// of pan gain and level (worked out once where the levels rest, per sample where a level ramps),
// the drive before or after the filters, and whether the feedback's knee and the drive's shaper
// are heard at all. The mixer's six oscillator terms come before the feedback term in its sum, so
// their partial sums are worked out for the whole stretch first; a runner (ModernAnalogMixRuns.h)
// carries what depends on the previous sample. Each sample takes the operations the
// sample-by-sample chain took, in the same order: the samples are the same, but for the sign of a
// zero sum where left-out terms would have added a signed zero.
#include "dsp/instruments/modernanalog/ModernAnalogMixRuns.h"
#include "dsp/instruments/modernanalog/ModernAnalogMixSteps.h"
#include "dsp/instruments/voice/Q6Voice.h"

#include <algorithm>

namespace Vantor::Q6Z::ModernAnalog {

void ModernAnalogV2Voice::mixStretch(Q6Voice& header, const BlepOutputs* o1, const BlepOutputs* o2, float* left,
                                     float* right, int count, float millisStep) noexcept {
    using namespace ModernMix;
    const ModernAnalogV2& s = *synth;
    const ModernAnalogSettings& set = s.settings;
    // The milliseconds counter steps once a sample (four steps a pass: the same additions).
    float m = millis;
    int k4 = 0;
    for (; k4 + 4 <= count; k4 += 4) {
        m += millisStep;
        m += millisStep;
        m += millisStep;
        m += millisStep;
    }
    for (; k4 < count; ++k4)
        m += millisStep;
    millis = m;

    // The levels: a ramp at rest has an increment of exactly 0, whose addition changes nothing
    // but a -0 into +0 (done once); a moving one steps every sample. A level is on while it is
    // not 0 or moves.
    bool anyMoving = false;
    bool on[kRampCount];
    float level[kRampCount][kMixMax];
    if (rampsSettled) {
        // Every ramp at rest (an increment of +0) on a level that is not -0: nothing moves.
        for (int r = 0; r < kRampCount; ++r) {
            const float current = ramps[r].current;
            on[r] = current != 0.0f;
            level[r][0] = current;
        }
    } else {
        for (int r = 0; r < kRampCount; ++r) {
            const float increment = ramps[r].increment;
            float current = ramps[r].current;
            if (increment != 0.0f) {
                anyMoving = true;
            } else {
                current += increment;
                ramps[r].current = current;
            }
            on[r] = current != 0.0f || increment != 0.0f;
            level[r][0] = current;
        }
    }
    MixPlan plan;
    plan.count = count;
    plan.mask = anyMoving ? -1 : 0;
    const int n = anyMoving ? count : 1;
    if (anyMoving) {
        for (int r = 0; r < kRampCount; ++r) {
            Ramp& ramp = ramps[r];
            if (ramp.increment != 0.0f) {
                for (int k = 0; k < count; ++k)
                    level[r][k] = ramp.current += ramp.increment;
            } else {
                std::fill(level[r], level[r] + count, ramp.current);
            }
        }
    }
    // Pan gain times level, per channel.
    auto gains = [&](int ramp, int pan, float* l, float* r) {
        for (int k = 0; k < n; ++k) {
            l[k] = panGainL[pan] * level[ramp][k];
            r[k] = panGainR[pan] * level[ramp][k];
        }
    };

    // The mixer's oscillator terms in the order of its sum: level ramp and pan of each, and the
    // sources (oscillator outputs and member) of each channel.
    struct Term {
        int ramp, pan;
        const BlepOutputs *left, *right;
        MixMember memberL, memberR;
        bool negateRight;
    };
    const MixMember osc1L = set.osc1Wide ? &BlepOutputs::out1 : &BlepOutputs::main;
    const MixMember osc1R = set.osc1Wide ? &BlepOutputs::out2 : &BlepOutputs::main;
    const MixMember osc2L = set.osc2Wide ? &BlepOutputs::out1 : &BlepOutputs::main;
    const MixMember osc2R = set.osc2Wide ? &BlepOutputs::out2 : &BlepOutputs::main;
    const BlepOutputs* noiseR = set.noiseStereo ? o2 : o1;
    constexpr int kTermRamps[6] = {kLevel1, kLevel2, kRingLevel, kSub1Level, kSub2Level, kNoiseLevel};
    auto term = [&](int i) -> Term {
        switch (i) {
        case 0: return {kLevel1, kPanOsc1, o1, o1, osc1L, osc1R, false};
        case 1: return {kLevel2, kPanOsc2, o2, o2, osc2L, osc2R, false};
        case 2: return {kRingLevel, kPanRing, o2, o2, &BlepOutputs::ring, &BlepOutputs::ring, set.ringWide};
        case 3: return {kSub1Level, kPanSub1, o1, o1, &BlepOutputs::sub, &BlepOutputs::sub, false};
        case 4: return {kSub2Level, kPanSub2, o2, o2, &BlepOutputs::sub, &BlepOutputs::sub, false};
        default: return {kNoiseLevel, kPanNoise, o1, noiseR, &BlepOutputs::noise, &BlepOutputs::noise, false};
        }
    };
    Term active[6];
    int activeCount = 0;
    for (int i = 0; i < 6; ++i)
        if (on[kTermRamps[i]])
            active[activeCount++] = term(i);
    // Both channels alike: the same sources at the same gains.
    bool alike = true;
    for (int i = 0; i < activeCount; ++i) {
        const Term& t = active[i];
        if (t.left != t.right || t.memberL != t.memberR || t.negateRight ||
            !mixSameBits(panGainL[t.pan], panGainR[t.pan]))
            alike = false;
    }
    bool first = true;
    for (int i = 0; i < activeCount; ++i) {
        const Term& t = active[i];
        float gl[kMixMax], gr[kMixMax];
        gains(t.ramp, t.pan, gl, gr);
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

    // The feedback term, the filters' levels, the post mix and the master level.
    gains(kFeedbackLevel, kPanFeedback, plan.feedbackL, plan.feedbackR);
    plan.level1 = level[kFilterOut1];
    plan.level2 = level[kFilterOut2];
    gains(kFilter1Post, kPanFilt1, plan.post1L, plan.post1R);
    gains(kFilter2Post, kPanFilt2, plan.post2L, plan.post2R);
    plan.master = level[kMasterLevel];
    // The post source's term: 0 while its level rests at 0.
    if (on[kPostLevel]) {
        const float postMod = destinations[ModernAnalogMod::kPostMix];
        plan.postMask = -1;
        for (int k = 0; k < count; ++k) {
            const float g = postMod * level[kPostLevel][k & plan.mask];
            const float ring = o2[k].ring;
            const float sourceL = set.postSelect == 0 ? o1[k].sine : set.postSelect == 1 ? o2[k].sine : ring;
            const float sourceR = set.postSelect == 0   ? o1[k].sine
                                  : set.postSelect == 1 ? o2[k].sine
                                  : set.ringWide        ? -ring
                                                        : ring;
            plan.postTermL[k] = g * sourceL;
            plan.postTermR[k] = g * sourceR;
        }
    } else {
        plan.postMask = 0;
        plan.postTermL[0] = plan.postTermR[0] = 0.0f;
    }

    plan.postFull = on[kPostLevel] || on[kFilter1Post];
    std::array<float, ModernAnalogFilterSection::kBusSize>& bus = filters.bus;
    plan.feedbackSourceL = set.feedbackSource == 0 ? &bus[18] : set.feedbackSource == 1 ? &bus[20] : &postL;
    plan.feedbackSourceR = set.feedbackSource == 0 ? &bus[19] : set.feedbackSource == 1 ? &bus[21] : &postR;
    plan.feedbackInvert = set.feedbackInvert;
    plan.highPassCoefficient = highPassCoefficient;
    // The sources' buses (8..17) are written only where a filter reads them (the routing is fixed
    // at the voice's start).
    plan.writeSources = filters.readsBus(8, 17);
    plan.o1 = o1;
    plan.o2 = o2;
    plan.osc1L = osc1L;
    plan.osc1R = osc1R;
    plan.osc2L = osc2L;
    plan.osc2R = osc2R;
    plan.noiseR = noiseR;
    plan.ringWide = set.ringWide;
    plan.drive = {s.driveCoefficient, driveA, driveB, driveF};
    // The drive's shaper adds 0 while its gain and shape are 0 and its last value is 0.
    const bool shaped =
        fullPath || driveA != 0.0f || driveB != 0.0f || drivePrevious[0] != 0.0f || drivePrevious[1] != 0.0f;
    if (!shaped)
        drivePrevious[0] = drivePrevious[1] = 0.0f;
    mixRunner(set.mixerDrivePre, on[kFeedbackLevel], shaped)(*this, plan, left, right, header);
}

} // namespace Vantor::Q6Z::ModernAnalog
