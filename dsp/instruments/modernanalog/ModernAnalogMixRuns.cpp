// The loops of a ModernAnalogV2 voice's stretch after the oscillators (see ModernAnalogMixRuns.h).
#include "dsp/instruments/modernanalog/ModernAnalogMixRuns.h"

#include "dsp/parts/voice/Q6Voice.h"

namespace Vantor::Q6Z::ModernAnalog::ModernMix {

namespace {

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
    std::array<float, FilterBus::kBusSize>& bus = v.filters.bus;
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
        mixFeedbackPath<kFeedbackHeard>(v, fbL, fbR, plan.highPassCoefficients[k & plan.highPassMask]);
        float mixL = plan.partL[k];
        float mixR = plan.partRight[k];
        if constexpr (kFeedbackHeard) {
            mixL = mixL + plan.feedbackL[g] * fbL;
            mixR = mixR + plan.feedbackR[g] * fbR;
        }
        if constexpr (kPre)
            mixDriveBoth<kShaped>(v, mixL, mixR, 1.6f, true, plan.drive);
        bus[FilterBus::kMixerL] = mixL;
        bus[FilterBus::kMixerR] = mixR;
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
    const float* c = plan.highPassCoefficients;
    const int cm = plan.highPassMask;
    // Negating is multiplying by -1 (exact), and keeps two inputs the same bits or not.
    const float sign = plan.feedbackInvert ? -1.0f : 1.0f;
    float highPassL = v.highPassL, highPassR = v.highPassR;
    int k = 0;
    if (v.sameFeedbackChannels) {
        const int same = mixSamePrefix(inL, inR, count);
        for (; k + 4 <= same; k += 4) {
            highPassL += (sign * inL[k] - highPassL) * c[k & cm];
            highPassL += (sign * inL[k + 1] - highPassL) * c[(k + 1) & cm];
            highPassL += (sign * inL[k + 2] - highPassL) * c[(k + 2) & cm];
            highPassL += (sign * inL[k + 3] - highPassL) * c[(k + 3) & cm];
        }
        for (; k < same; ++k)
            highPassL += (sign * inL[k] - highPassL) * c[k & cm];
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
            highPassL += (sign * inL[k] - highPassL) * c[k & cm];
            highPassR += (sign * inR[k] - highPassR) * c[k & cm];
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
    std::array<float, FilterBus::kBusSize>& bus = v.filters.bus;
    const int mask = plan.mask;
    const int count = plan.count;
    float postL[kMixMax], postR[kMixMax];
    // The feedback's input of each sample: the source as the sample before left it (the post
    // mix's are copied after the loop).
    float feedbackL[kMixMax + 1], feedbackR[kMixMax + 1];
    feedbackL[0] = *plan.feedbackSourceL;
    feedbackR[0] = *plan.feedbackSourceR;
    const bool feedbackFromPost = plan.feedbackSourceL == &v.postL;
    const std::size_t feedbackBus =
        plan.feedbackSourceL == &bus[FilterBus::kFilter1OutL] ? FilterBus::kFilter1OutL : FilterBus::kFilter2OutL;
    for (int k = 0; k < count; ++k) {
        const int g = k & mask;
        bus[FilterBus::kMixerL] = plan.partL[k];
        bus[FilterBus::kMixerR] = plan.partRight[k];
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

} // namespace

MixRunner mixRunner(bool pre, bool feedbackHeard, bool shaped) noexcept {
    return kMixRunners[(pre ? 4 : 0) + (feedbackHeard ? 2 : 0) + (shaped ? 1 : 0)];
}

void mixAddTerm(float* acc, const BlepOutputs* o, MixMember m, const float* gain, int mask, bool negate, bool first,
                int count) noexcept {
    if (first)
        (negate ? mixAddTermRun<true, true> : mixAddTermRun<true, false>)(acc, o, m, gain, mask, count);
    else
        (negate ? mixAddTermRun<false, true> : mixAddTermRun<false, false>)(acc, o, m, gain, mask, count);
}

} // namespace Vantor::Q6Z::ModernAnalog::ModernMix
