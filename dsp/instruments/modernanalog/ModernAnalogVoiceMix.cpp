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
    const float* level1 = nullptr;
    const float* level2 = nullptr;
    float post1L[kMixMax], post1R[kMixMax], post2L[kMixMax], post2R[kMixMax];
    float postTermL[kMixMax], postTermR[kMixMax];
    const float* master = nullptr;
    const float* feedbackSourceL = nullptr;
    const float* feedbackSourceR = nullptr;
    bool feedbackInvert = false;
    // Whether the post mix has more than filter 2's term (the post source's or filter 1's).
    bool postFull = true;
    bool writeSources = false;
    MixMember osc1L{}, osc1R{}, osc2L{}, osc2R{};
    const BlepOutputs* noiseR = nullptr;
    bool ringWide = false;
    float highPassCoefficient = 0.0f;
    MixDriveSettings drive{};
};

// The source buses a filter may read (8..17) for sample k.
[[gnu::always_inline]] inline void mixWriteSources(std::array<float, ModernAnalogFilterSection::kBusSize>& bus,
                                                   const MixPlan& plan, int k) noexcept {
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

// The post mix of sample k from the filters' outputs on the bus.
[[gnu::always_inline]] inline void mixPost(const std::array<float, ModernAnalogFilterSection::kBusSize>& bus,
                                           const MixPlan& plan, int k, int g, float& pL, float& pR) noexcept {
    if (plan.postFull) {
        const int p = k & plan.postMask;
        pL = plan.postTermL[p] + plan.post1L[g] * bus[18] + plan.post2L[g] * bus[20];
        pR = plan.postTermR[p] + plan.post1R[g] * bus[19] + plan.post2R[g] * bus[21];
    } else {
        pL = plan.post2L[g] * bus[20];
        pR = plan.post2R[g] * bus[21];
    }
}

// The amplifier over the stretch's post mix, added into the output: its gains step every sample
// (worked out first, one addition a sample as before), then each sample is scaled alone.
void mixAmplify(MixVoice& v, const MixPlan& plan, const float* postL, const float* postR, float* left, float* right,
                Q6Voice& header) noexcept {
    const int count = plan.count;
    if (count <= 0)
        return;
    float gainL[kMixMax], gainR[kMixMax];
    const float incL = v.outIncL, incR = v.outIncR;
    float gl = v.outGainL, gr = v.outGainR;
    int k = 0;
    for (; k + 2 <= count; k += 2) {
        gl += incL;
        gr += incR;
        gainL[k] = gl;
        gainR[k] = gr;
        gl += incL;
        gr += incR;
        gainL[k + 1] = gl;
        gainR[k + 1] = gr;
    }
    if (k < count) {
        gl += incL;
        gr += incR;
        gainL[k] = gl;
        gainR[k] = gr;
    }
    v.outGainL = gl;
    v.outGainR = gr;
    if (plan.mask == 0) {
        const float master = plan.master[0];
        for (k = 0; k < count; ++k) {
            left[k] += postL[k] * gainL[k] * master;
            right[k] += postR[k] * gainR[k] * master;
        }
    } else {
        const float* master = plan.master;
        for (k = 0; k < count; ++k) {
            left[k] += postL[k] * gainL[k] * master[k];
            right[k] += postR[k] * gainR[k] * master[k];
        }
    }
    const int last = count - 1;
    header.lastOutputLeft = postL[last] * gainL[last] * plan.master[last & plan.mask];
    header.lastOutputRight = postR[last] * gainR[last] * plan.master[last & plan.mask];
    v.postL = postL[last];
    v.postR = postR[last];
}

// The stretch's samples through the feedback path, the drive and the filters, where the feedback
// is heard or the drive shapes: each sample needs the one before.
template <bool kPre, bool kFeedbackHeard, bool kShaped>
void mixRun(MixVoice& v, const MixPlan& plan, float* left, float* right, Q6Voice& header) noexcept {
    std::array<float, ModernAnalogFilterSection::kBusSize>& bus = v.filters.bus;
    const int mask = plan.mask;
    const int count = plan.count;
    float postL[kMixMax], postR[kMixMax];
    for (int k = 0; k < count; ++k) {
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
        if (plan.writeSources)
            mixWriteSources(bus, plan, k);
        v.filters.process(plan.level1[g], plan.level2[g]);
        float pL, pR;
        mixPost(bus, plan, k, g, pL, pR);
        if constexpr (!kPre)
            mixDriveBoth<kShaped>(v, pL, pR, 0.5f, false, plan.drive);
        v.postL = postL[k] = pL;
        v.postR = postR[k] = pR;
    }
    mixAmplify(v, plan, postL, postR, left, right, header);
}

// How many leading samples of a and b are the same bits.
int mixSamePrefix(const float* a, const float* b, int count) noexcept {
    if (a == b || std::memcmp(a, b, sizeof(float) * static_cast<std::size_t>(count)) == 0)
        return count;
    int k = 0;
    while (k < count && mixSameBits(a[k], b[k]))
        ++k;
    return k;
}

// The feedback path's states over the stretch's inputs (`inL[k]` before the inversion) while
// its output is not heard: the high-pass, and the clip's last input. As in mixFeedbackPath, one
// channel while both have had the same inputs, then both (the right one from the left's state).
void mixQuietFeedback(MixVoice& v, const MixPlan& plan, const float* inL, const float* inR) noexcept {
    const int count = plan.count;
    if (count <= 0)
        return;
    const float c = plan.highPassCoefficient;
    // Negating is multiplying by -1 (exact), and keeps two inputs the same bits or not.
    const float sign = plan.feedbackInvert ? -1.0f : 1.0f;
    float highPassL = v.highPassL, highPassR = v.highPassR;
    int k = 0;
    if (v.sameFeedbackChannels) {
        const int same = mixSamePrefix(inL, inR, count);
        for (; k + 4 <= same; k += 4) {
            highPassL += (sign * inL[k] - highPassL) * c;
            highPassL += (sign * inL[k + 1] - highPassL) * c;
            highPassL += (sign * inL[k + 2] - highPassL) * c;
            highPassL += (sign * inL[k + 3] - highPassL) * c;
        }
        for (; k < same; ++k)
            highPassL += (sign * inL[k] - highPassL) * c;
        if (k > 0)
            v.clipPrevious[0] = sign * inL[k - 1] - highPassL;
        if (k < count) {
            highPassR = highPassL;
            v.clipPrevious[1] = v.clipPrevious[0];
            v.sameFeedbackChannels = false;
        }
    }
    if (k < count) {
        for (; k < count; ++k) {
            highPassL += (sign * inL[k] - highPassL) * c;
            highPassR += (sign * inR[k] - highPassR) * c;
        }
        v.clipPrevious[0] = sign * inL[count - 1] - highPassL;
        v.clipPrevious[1] = sign * inR[count - 1] - highPassR;
    }
    v.highPassL = highPassL;
    v.highPassR = highPassR;
    v.feedbackInL = sign * inL[count - 1];
    v.feedbackInR = sign * inR[count - 1];
}

// The drive's low-pass over the stretch's inputs while its shaper adds nothing (see mixDrive),
// one channel while both have had the same inputs.
void mixQuietDrive(MixVoice& v, const MixPlan& plan, const float* inL, const float* inR, float factor) noexcept {
    const int count = plan.count;
    const float c = plan.drive.coefficient;
    float lowL = v.driveLow[0], lowR = v.driveLow[1];
    int k = 0;
    if (v.sameDriveChannels) {
        const int same = mixSamePrefix(inL, inR, count);
        for (; k + 4 <= same; k += 4) {
            lowL += (factor * inL[k] - lowL) * c;
            lowL += (factor * inL[k + 1] - lowL) * c;
            lowL += (factor * inL[k + 2] - lowL) * c;
            lowL += (factor * inL[k + 3] - lowL) * c;
        }
        for (; k < same; ++k)
            lowL += (factor * inL[k] - lowL) * c;
        if (k < count) {
            lowR = lowL;
            v.driveSign[1] = v.driveSign[0];
            v.drivePrevious[1] = v.drivePrevious[0];
            v.sameDriveChannels = false;
        }
    }
    for (; k < count; ++k) {
        lowL += (factor * inL[k] - lowL) * c;
        lowR += (factor * inR[k] - lowR) * c;
    }
    v.driveLow[0] = lowL;
    v.driveLow[1] = lowR;
}

// The stretch where the feedback is not heard and the drive does not shape (its output is its
// input): the filters sample by sample, then the feedback path's and the drive's states over the
// stretch's inputs, which no output of theirs reaches back into.
template <bool kPre>
void mixRunQuiet(MixVoice& v, const MixPlan& plan, float* left, float* right, Q6Voice& header) noexcept {
    std::array<float, ModernAnalogFilterSection::kBusSize>& bus = v.filters.bus;
    const int mask = plan.mask;
    const int count = plan.count;
    float postL[kMixMax], postR[kMixMax];
    // The feedback's input of each sample: the source as the sample before left it (the post
    // mix's are copied after the loop).
    float feedbackL[kMixMax + 1], feedbackR[kMixMax + 1];
    feedbackL[0] = *plan.feedbackSourceL;
    feedbackR[0] = *plan.feedbackSourceR;
    const bool feedbackFromPost = plan.feedbackSourceL == &v.postL;
    const std::size_t feedbackBus = plan.feedbackSourceL == &bus[18] ? 18 : 20;
    for (int k = 0; k < count; ++k) {
        const int g = k & mask;
        bus[1] = plan.partL[k];
        bus[2] = plan.partRight[k];
        if (plan.writeSources)
            mixWriteSources(bus, plan, k);
        v.filters.process(plan.level1[g], plan.level2[g]);
        float pL, pR;
        mixPost(bus, plan, k, g, pL, pR);
        postL[k] = pL;
        postR[k] = pR;
        if (!feedbackFromPost) {
            feedbackL[k + 1] = bus[feedbackBus];
            feedbackR[k + 1] = bus[feedbackBus + 1];
        }
    }
    if (feedbackFromPost && count > 1) {
        std::copy(postL, postL + count - 1, feedbackL + 1);
        std::copy(postR, postR + count - 1, feedbackR + 1);
    }
    mixQuietFeedback(v, plan, feedbackL, feedbackR);
    mixQuietDrive(v, plan, kPre ? plan.partL : postL, kPre ? plan.partRight : postR, kPre ? 1.6f : 0.5f);
    mixAmplify(v, plan, postL, postR, left, right, header);
}

using MixRunner = void (*)(MixVoice&, const MixPlan&, float*, float*, Q6Voice&) noexcept;

// Indexed by pre * 4 + feedback heard * 2 + shaped.
constexpr MixRunner kMixRunners[8] = {
    mixRunQuiet<false>,        mixRun<false, false, true>, mixRun<false, true, false>, mixRun<false, true, true>,
    mixRunQuiet<true>,         mixRun<true, false, true>,  mixRun<true, true, false>,  mixRun<true, true, true>,
};

// acc[k] (+)= gain[k & mask] * x[k] (x negated when kNegate), over the stretch.
template <bool kFirst, bool kNegate>
void mixAddTermRun(float* acc, const BlepOutputs* o, MixMember m, const float* gain, int mask, int count) noexcept {
    if (mask == 0) {
        const float g = gain[0];
        for (int k = 0; k < count; ++k) {
            const float x = kNegate ? -(o[k].*m) : o[k].*m;
            acc[k] = kFirst ? g * x : acc[k] + g * x;
        }
        return;
    }
    for (int k = 0; k < count; ++k) {
        const float x = kNegate ? -(o[k].*m) : o[k].*m;
        acc[k] = kFirst ? gain[k] * x : acc[k] + gain[k] * x;
    }
}

void mixAddTerm(float* acc, const BlepOutputs* o, MixMember m, const float* gain, int mask, bool negate, bool first,
                int count) noexcept {
    if (first)
        (negate ? mixAddTermRun<true, true> : mixAddTermRun<true, false>)(acc, o, m, gain, mask, count);
    else
        (negate ? mixAddTermRun<false, true> : mixAddTermRun<false, false>)(acc, o, m, gain, mask, count);
}

} // namespace

void ModernAnalogV2Voice::mixStretch(Q6Voice& header, const BlepOutputs* o1, const BlepOutputs* o2, float* left,
                                     float* right, int count, float millisStep) noexcept {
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
    const int runner = (set.mixerDrivePre ? 4 : 0) + (on[kFeedbackLevel] ? 2 : 0) + (shaped ? 1 : 0);
    kMixRunners[runner](*this, plan, left, right, header);
}

} // namespace Vantor::Q6Z::ModernAnalog
