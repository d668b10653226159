#pragma once
// The per-sample steps of a ModernAnalogV2 voice's stretch after the oscillators (ModernMix):
// the feedback path's high-pass and knee, the drive (low-pass, shaper, limiter of the rise past
// the threshold), the source buses, the post mix, and the plan a stretch reads (what the settings
// choose, chosen once a stretch). Each channel pair is worked out on one channel while both
// channels' inputs have been the same bits, as the filters do.
//
// Threading: plain functions on a voice, run on the thread that renders it; nothing allocates,
// locks or throws.

#include "dsp/parts/mod/BlepOscillator.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/modernanalog/ModernAnalogVoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z::ModernAnalog::ModernMix {

using MixVoice = ModernAnalogV2Voice;
constexpr int kMixMax = ModernAnalogV2::kControlPeriod;
using MixMember = float BlepOutputs::*;
// The indices of the bus the steps read and write.
using FilterBus = ModernAnalogFilterSection;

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
    // The feedback high-pass's coefficient of each sample, indexed [k & highPassMask] (mask 0
    // while it rests on its target).
    float highPassCoefficients[kMixMax];
    int highPassMask = 0;
    MixDriveSettings drive{};
};

// The source buses a filter may read (8..17) for sample k.
[[gnu::always_inline]] inline void mixWriteSources(std::array<float, FilterBus::kBusSize>& bus, const MixPlan& plan,
                                                   int k) noexcept {
    const BlepOutputs& o1 = plan.o1[k];
    const BlepOutputs& o2 = plan.o2[k];
    bus[FilterBus::kOsc1L] = o1.*plan.osc1L;
    bus[FilterBus::kOsc1R] = o1.*plan.osc1R;
    bus[FilterBus::kSub1] = o1.sub;
    bus[FilterBus::kNoiseL] = o1.noise;
    bus[FilterBus::kNoiseR] = plan.noiseR[k].noise;
    bus[FilterBus::kRing] = o2.ring;
    bus[FilterBus::kRingWide] = plan.ringWide ? -o2.ring : o2.ring;
    bus[FilterBus::kOsc2L] = o2.*plan.osc2L;
    bus[FilterBus::kOsc2R] = o2.*plan.osc2R;
    bus[FilterBus::kSub2] = o2.sub;
}

// The post mix of sample k from the filters' outputs on the bus.
[[gnu::always_inline]] inline void mixPost(const std::array<float, FilterBus::kBusSize>& bus, const MixPlan& plan,
                                           int k, int g, float& pL, float& pR) noexcept {
    if (plan.postFull) {
        const int p = k & plan.postMask;
        pL = plan.postTermL[p] + plan.post1L[g] * bus[FilterBus::kFilter1OutL] +
             plan.post2L[g] * bus[FilterBus::kFilter2OutL];
        pR = plan.postTermR[p] + plan.post1R[g] * bus[FilterBus::kFilter1OutR] +
             plan.post2R[g] * bus[FilterBus::kFilter2OutR];
    } else {
        pL = plan.post2L[g] * bus[FilterBus::kFilter2OutL];
        pR = plan.post2R[g] * bus[FilterBus::kFilter2OutR];
    }
}

} // namespace Vantor::Q6Z::ModernAnalog::ModernMix
