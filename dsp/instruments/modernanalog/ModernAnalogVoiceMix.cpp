// ModernAnalogV2Voice's stretch after the oscillators: the mixer with the filter feedback, the
// drive, the filters, the post mix and the amplifier, over up to one control period.
//
// Within a stretch no setting moves, so what the settings choose is chosen once: the sources the
// mixer reads, the terms whose level stands at 0 (left out: they add 0), the products of pan
// gain and level (worked out once where the levels rest, per sample where a level ramps), the
// drive before or after the filters, and whether the feedback's knee and the drive's shaper are
// heard at all. The mixer's six oscillator terms come before the feedback term in its sum, so
// their partial sums are worked out for the whole stretch first; the loop that follows carries
// what depends on the previous sample (feedback path, filters, drive). Each sample takes the
// operations the sample-by-sample chain took, in the same order: the samples are the same, but
// for the sign of a zero sum where left-out terms would have added a signed zero.
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/modernanalog/ModernAnalogVoice.h"
#include "dsp/instruments/voice/Q6Voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z::ModernAnalog {

namespace {

using MixVoice = ModernAnalogV2Voice;
constexpr int kMixMax = ModernAnalogV2::kControlPeriod;
using MixMember = float BlepOutputs::*;

// The feedback path's knee: straight up to 0.9, flat from 1.1, a parabola between.
[[gnu::always_inline]] inline float mixFeedbackKnee(float u) noexcept {
    const float a = std::fabs(u);
    if (a <= 0.9f)
        return u;
    const float y = a > 1.1f ? 1.0f : (-2.5f * a + 5.5f) * a - 2.025f;
    return u < 0.0f ? -y : y;
}

// Whether two samples are the same bits (equal values of different signs of zero are not).
[[gnu::always_inline]] inline bool mixSameBits(float a, float b) noexcept {
    uint32_t x = 0, y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// The feedback path's clip: the knee of this sample and of its mean with the last one.
[[gnu::always_inline]] inline float mixClip(float& previous, float x) noexcept {
    const float y = 0.1f * (mixFeedbackKnee(10.0f * 0.5f * (previous + x)) + mixFeedbackKnee(10.0f * x)) * 0.5f;
    previous = x;
    return y;
}

// What the drive reads for a stretch (its smoothed settings are set at the tick).
struct MixDriveSettings {
    float coefficient, a, b, f;
};

// One channel of the drive: a low-pass, a shaper and a limiter of the rise past the threshold.
// `kShaped` false is the drive at rest (a and b 0, the last shaper value 0): the shaper adds 0,
// so only the low-pass moves.
template <bool kShaped>
[[gnu::always_inline]] inline float mixDrive(float& low, float& sign, float& previous, float x, float factor,
                                                bool pre, const MixDriveSettings& d) noexcept {
    constexpr float kThreshold = 0.5f;
    low += (factor * x - low) * d.coefficient;
    if constexpr (!kShaped) {
        return x;
    } else {
        const float lp = low;
        const float q = d.b * lp;
        const float y = d.a * ((lp * lp + q) * 10.0f + lp);
        float& s = sign;
        float& p = previous;
        if (s * y < 0.0f) {
            s = -s;
            p = -std::min(p, kThreshold);
        }
        const float v = s * y;
        float m;
        if (p >= kThreshold && v >= kThreshold)
            m = kThreshold;
        else if (p < kThreshold && v < kThreshold)
            m = 0.5f * (p + v);
        else if (p < kThreshold)
            m = kThreshold - (kThreshold - p) * (kThreshold - p) / (2.0f * (v - p));
        else
            m = kThreshold - (kThreshold - v) * (kThreshold - v) / (2.0f * (p - v));
        p = v;
        return pre ? x + (s * m - q) * d.f : x + (s * m - q);
    }
}

// The drive on both channels, kept to one while their inputs have been the same bits.
template <bool kShaped>
[[gnu::always_inline]] inline void mixDriveBoth(MixVoice& v, float& l, float& r, float factor, bool pre,
                                                   const MixDriveSettings& d) noexcept {
    if (v.sameDriveChannels) {
        if (mixSameBits(l, r)) {
            l = r = mixDrive<kShaped>(v.driveLow[0], v.driveSign[0], v.drivePrevious[0], l, factor, pre, d);
            return;
        }
        v.driveLow[1] = v.driveLow[0];
        v.driveSign[1] = v.driveSign[0];
        v.drivePrevious[1] = v.drivePrevious[0];
        v.sameDriveChannels = false;
    }
    l = mixDrive<kShaped>(v.driveLow[0], v.driveSign[0], v.drivePrevious[0], l, factor, pre, d);
    r = mixDrive<kShaped>(v.driveLow[1], v.driveSign[1], v.drivePrevious[1], r, factor, pre, d);
}

// The feedback path's two channels (high-pass, then the knee). While their inputs have been the
// same bits since the voice's start, their states are the same: the left channel is worked out
// and copied; when they part, the right channel takes up the left one's state. `kHeard` false
// (the feedback's level at 0): the states move, the knee's output is not needed.
template <bool kHeard>
[[gnu::always_inline]] inline void mixFeedbackPath(MixVoice& v, float& fbL, float& fbR, float coefficient) noexcept {
    if (v.sameFeedbackChannels) {
        if (mixSameBits(fbL, fbR)) {
            v.highPassL += (fbL - v.highPassL) * coefficient;
            const float x = fbL - v.highPassL;
            if constexpr (kHeard)
                fbL = fbR = mixClip(v.clipPrevious[0], x);
            else
                v.clipPrevious[0] = x;
            return;
        }
        v.highPassR = v.highPassL;
        v.clipPrevious[1] = v.clipPrevious[0];
        v.sameFeedbackChannels = false;
    }
    v.highPassL += (fbL - v.highPassL) * coefficient;
    v.highPassR += (fbR - v.highPassR) * coefficient;
    if constexpr (kHeard) {
        fbL = mixClip(v.clipPrevious[0], fbL - v.highPassL);
        fbR = mixClip(v.clipPrevious[1], fbR - v.highPassR);
    } else {
        v.clipPrevious[0] = fbL - v.highPassL;
        v.clipPrevious[1] = fbR - v.highPassR;
    }
}

// What one stretch reads, chosen once. Gains indexed [k & mask]: mask 0 while no level ramps
// (one value), -1 otherwise (one value per sample).
struct MixPlan {
    int count = 0;
    int mask = 0;
    int postMask = 0;
    const BlepOutputs* o1 = nullptr;
    const BlepOutputs* o2 = nullptr;
    // The mixer's six oscillator terms summed (the right channel may be the left one).
    float partL[kMixMax], partR[kMixMax];
    const float* partRight = partR;
    float feedbackL[kMixMax], feedbackR[kMixMax];
    float level1[kMixMax], level2[kMixMax];
    float post1L[kMixMax], post1R[kMixMax], post2L[kMixMax], post2R[kMixMax];
    float postTermL[kMixMax], postTermR[kMixMax];
    float master[kMixMax];
    const float* feedbackSourceL = nullptr;
    const float* feedbackSourceR = nullptr;
    bool feedbackInvert = false;
    bool writeSources = false;
    MixMember osc1L{}, osc1R{}, osc2L{}, osc2R{};
    const BlepOutputs* noiseR = nullptr;
    bool ringWide = false;
    float highPassCoefficient = 0.0f;
    MixDriveSettings drive{};
};

// The samples of the stretch after the mixer's partial sums: feedback path, drive, filters, post
// mix, amplifier.
template <bool kPre, bool kFeedbackHeard, bool kShaped>
void mixRun(MixVoice& v, const MixPlan& plan, float* left, float* right, Q6Voice& header) noexcept {
    std::array<float, ModernAnalogFilterSection::kBusSize>& bus = v.filters.bus;
    const int mask = plan.mask;
    float outL = 0.0f, outR = 0.0f;
    for (int k = 0; k < plan.count; ++k) {
        const int g = k & mask;
        // Feedback from the previous sample through the high-pass and the knee.
        float fbL = *plan.feedbackSourceL;
        float fbR = *plan.feedbackSourceR;
        if (plan.feedbackInvert) {
            fbL = -fbL;
            fbR = -fbR;
        }
        v.feedbackInL = fbL;
        v.feedbackInR = fbR;
        mixFeedbackPath<kFeedbackHeard>(v, fbL, fbR, plan.highPassCoefficient);
        float mixL = plan.partL[k];
        float mixR = plan.partRight[k];
        if constexpr (kFeedbackHeard) {
            mixL = mixL + plan.feedbackL[g] * fbL;
            mixR = mixR + plan.feedbackR[g] * fbR;
        }
        if constexpr (kPre)
            mixDriveBoth<kShaped>(v, mixL, mixR, 1.6f, true, plan.drive);
        bus[1] = mixL;
        bus[2] = mixR;
        if (plan.writeSources) {
            const BlepOutputs& o1 = plan.o1[k];
            const BlepOutputs& o2 = plan.o2[k];
            bus[8] = o1.*plan.osc1L;
            bus[9] = o1.*plan.osc1R;
            bus[10] = o1.sub;
            bus[11] = o1.noise;
            bus[12] = plan.noiseR[k].noise;
            bus[13] = o2.ring;
            bus[14] = plan.ringWide ? -o2.ring : o2.ring;
            bus[15] = o2.*plan.osc2L;
            bus[16] = o2.*plan.osc2R;
            bus[17] = o2.sub;
        }
        v.filters.process(plan.level1[g], plan.level2[g]);
        const int p = k & plan.postMask;
        float pL = plan.postTermL[p] + plan.post1L[g] * bus[18] + plan.post2L[g] * bus[20];
        float pR = plan.postTermR[p] + plan.post1R[g] * bus[19] + plan.post2R[g] * bus[21];
        if constexpr (!kPre)
            mixDriveBoth<kShaped>(v, pL, pR, 0.5f, false, plan.drive);
        v.postL = pL;
        v.postR = pR;
        v.outGainL += v.outIncL;
        v.outGainR += v.outIncR;
        outL = pL * v.outGainL * plan.master[g];
        outR = pR * v.outGainR * plan.master[g];
        left[k] += outL;
        right[k] += outR;
    }
    if (plan.count > 0) {
        header.lastOutputLeft = outL;
        header.lastOutputRight = outR;
    }
}

using MixRunner = void (*)(MixVoice&, const MixPlan&, float*, float*, Q6Voice&) noexcept;

// Indexed by pre * 4 + feedback heard * 2 + shaped.
constexpr MixRunner kMixRunners[8] = {
    mixRun<false, false, false>, mixRun<false, false, true>, mixRun<false, true, false>,
    mixRun<false, true, true>,   mixRun<true, false, false>, mixRun<true, false, true>,
    mixRun<true, true, false>,   mixRun<true, true, true>,
};

// acc[k] (+)= gain[k & mask] * x[k] (x negated when `negate`), over the stretch.
void mixAddTerm(float* acc, const BlepOutputs* o, MixMember m, const float* gain, int mask, bool negate, bool first,
                   int count) noexcept {
    if (mask == 0) {
        const float g = gain[0];
        if (first) {
            for (int k = 0; k < count; ++k)
                acc[k] = g * (negate ? -(o[k].*m) : o[k].*m);
        } else {
            for (int k = 0; k < count; ++k)
                acc[k] = acc[k] + g * (negate ? -(o[k].*m) : o[k].*m);
        }
        return;
    }
    for (int k = 0; k < count; ++k) {
        const float t = gain[k] * (negate ? -(o[k].*m) : o[k].*m);
        acc[k] = first ? t : acc[k] + t;
    }
}

} // namespace

void ModernAnalogV2Voice::mixStretch(Q6Voice& header, const BlepOutputs* o1, const BlepOutputs* o2, float* left,
                                     float* right, int count, float millisStep) noexcept {
    const ModernAnalogV2& s = *synth;
    const ModernAnalogSettings& set = s.settings;
    for (int k = 0; k < count; ++k)
        millis += millisStep;

    // The levels: a ramp at rest has an increment of exactly 0, whose addition changes nothing
    // but a -0 into +0 (done once); a moving one steps every sample.
    bool anyMoving = false;
    for (int r = 0; r < kRampCount; ++r) {
        if (ramps[r].increment != 0.0f)
            anyMoving = true;
        else
            ramps[r].current += ramps[r].increment;
    }
    MixPlan plan;
    plan.count = count;
    plan.mask = anyMoving ? -1 : 0;
    const int n = anyMoving ? count : 1;
    float level[kRampCount][kMixMax];
    for (int r = 0; r < kRampCount; ++r) {
        Ramp& ramp = ramps[r];
        if (ramp.increment != 0.0f) {
            for (int k = 0; k < n; ++k)
                level[r][k] = ramp.current += ramp.increment;
        } else {
            std::fill(level[r], level[r] + n, ramp.current);
        }
    }
    auto on = [this](int ramp) { return ramps[ramp].current != 0.0f || ramps[ramp].increment != 0.0f; };
    // Pan gain times level, per channel.
    auto gains = [&](int ramp, int pan, float* l, float* r) {
        for (int k = 0; k < n; ++k) {
            l[k] = panGainL[pan] * level[ramp][k];
            r[k] = panGainR[pan] * level[ramp][k];
        }
    };

    // The mixer's oscillator terms in the order of its sum.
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
    const Term terms[6] = {
        {kLevel1, kPanOsc1, o1, o1, osc1L, osc1R, false},
        {kLevel2, kPanOsc2, o2, o2, osc2L, osc2R, false},
        {kRingLevel, kPanRing, o2, o2, &BlepOutputs::ring, &BlepOutputs::ring, set.ringWide},
        {kSub1Level, kPanSub1, o1, o1, &BlepOutputs::sub, &BlepOutputs::sub, false},
        {kSub2Level, kPanSub2, o2, o2, &BlepOutputs::sub, &BlepOutputs::sub, false},
        {kNoiseLevel, kPanNoise, o1, noiseR, &BlepOutputs::noise, &BlepOutputs::noise, false},
    };
    // Both channels alike: the same sources at the same gains.
    bool alike = true;
    for (const Term& t : terms)
        if (on(t.ramp) && (t.left != t.right || t.memberL != t.memberR || t.negateRight ||
                           !mixSameBits(panGainL[t.pan], panGainR[t.pan])))
            alike = false;
    bool first = true;
    for (const Term& t : terms) {
        if (!on(t.ramp))
            continue;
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
    std::copy(level[kFilterOut1], level[kFilterOut1] + n, plan.level1);
    std::copy(level[kFilterOut2], level[kFilterOut2] + n, plan.level2);
    gains(kFilter1Post, kPanFilt1, plan.post1L, plan.post1R);
    gains(kFilter2Post, kPanFilt2, plan.post2L, plan.post2R);
    std::copy(level[kMasterLevel], level[kMasterLevel] + n, plan.master);
    // The post source's term: 0 while its level rests at 0.
    if (on(kPostLevel)) {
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
    const bool shaped = driveA != 0.0f || driveB != 0.0f || drivePrevious[0] != 0.0f || drivePrevious[1] != 0.0f;
    if (!shaped)
        drivePrevious[0] = drivePrevious[1] = 0.0f;
    const int runner = (set.mixerDrivePre ? 4 : 0) + (on(kFeedbackLevel) ? 2 : 0) + (shaped ? 1 : 0);
    kMixRunners[runner](*this, plan, left, right, header);
}

} // namespace Vantor::Q6Z::ModernAnalog
