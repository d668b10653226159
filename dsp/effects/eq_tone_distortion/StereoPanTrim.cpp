/*
 * Mixes two inputs into two outputs through four gains, each with its own target. setParameter
 * turns the stored values of one input into two targets and raises the changed flag; process then
 * moves the gains towards them block by block, and uses a plain fixed-gain loop once they have
 * arrived. prepare rebuilds the targets and jumps straight to them, so playback starts without a
 * glide.
 */
#include "dsp/effects/eq_tone_distortion/StereoPanTrim.h"

#include <cmath>
#include <cstdint>
#include <functional>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypedB kPanTrimLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const xrParameterTypePercent kPanTrimPanType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterTypeString& panTrimPhaseType() {
    static const xrParameterTypeString type("+|-", -1);
    return type;
}

// applyPair reads each input as four neighbouring rows (level, pan, two phases), so both groups
// must keep this order. Put through it, level 0.5, left pan 0 and right pan 1 give the identity
// matrix.
const xrParameterEntry* panTrimTable() {
    static const xrParameterEntry rows[StereoPanTrim::kNumParameters] = {
        {"LevelL", "Left Level", &kPanTrimLevelType, nullptr, 0, 0, 0.5f, 0},
        {"PanL", "Left Pan", &kPanTrimPanType, nullptr, 0, 0, 0.0f, 0},
        {"PhaseLL", "L>L Phase", &panTrimPhaseType(), nullptr, 0, 0, 0.0f, 0},
        {"PhaseLR", "L>R Phase", &panTrimPhaseType(), nullptr, 0, 0, 0.0f, 0},
        {"LevelR", "Right Level", &kPanTrimLevelType, nullptr, 0, 0, 0.5f, 0},
        {"PanR", "Right Pan", &kPanTrimPanType, nullptr, 0, 0, 1.0f, 0},
        {"PhaseRL", "R>L Phase", &panTrimPhaseType(), nullptr, 0, 0, 0.0f, 0},
        {"PhaseRR", "R>R Phase", &panTrimPhaseType(), nullptr, 0, 0, 0.0f, 0},
    };
    return rows;
}

// True when [a, a + n) and [b, b + n) share memory.
bool panTrimOverlaps(const float* a, const float* b, int n) noexcept {
    // std::less orders pointers into unrelated buffers, where a bare < has no specified result.
    // Ranges that merely touch do not overlap.
    return std::less<const float*>()(a, b + n) && std::less<const float*>()(b, a + n);
}

} // namespace

StereoPanTrim::StereoPanTrim(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(panTrimTable(), kNumParameters, kNumParameters);
}

StereoPanTrim::~StereoPanTrim() = default;

void StereoPanTrim::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    xrDSP::setParameter(index, value);
    applyPair(index < kLevelR);
    changed = true;
}

void StereoPanTrim::applyPair(bool leftInput) noexcept {
    const float* v = values + (leftInput ? kLevelL : kLevelR);
    // Level 0.5 gives 1, level 1 gives 4 (about +12 dB) and level 0 gives silence. The pan then
    // divides g linearly: level 0.5 with pan 0.25 gives sizes 0.75 and 0.25, each with its own
    // sign.
    const float g = 4.0f * v[0] * v[0];
    const float p = v[1];
    targets[leftInput ? kLL : kRL] = (1.0f - p) * (v[2] < 0.5f ? g : -g);
    targets[leftInput ? kLR : kRR] = p * (v[3] < 0.5f ? g : -g);
}

bool StereoPanTrim::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < kNumParameters; ++i)
        StereoPanTrim::setParameter(i, values[i]);
    gains = targets;
    return true;
}

void StereoPanTrim::steady(const float* inL, const float* inR, float* outL, float* outR, int frames) const noexcept {
    const float ll = gains[kLL], lr = gains[kLR], rl = gains[kRL], rr = gains[kRR];
    int i = 0;
    // Reading four frames ahead is correct only if no output write can reach an input not yet
    // read. Otherwise the single-frame loop does the whole block, which suits rendering in place.
    const bool separate = !panTrimOverlaps(inL, outL, frames) && !panTrimOverlaps(inL, outR, frames) &&
                          !panTrimOverlaps(inR, outL, frames) && !panTrimOverlaps(inR, outR, frames);
    if (separate) {
        // Four frames at a time: all eight inputs are read before anything is written.
        for (; i + 4 <= frames; i += 4) {
            float l[4], r[4];
            for (int k = 0; k < 4; ++k) {
                l[k] = inL[i + k];
                r[k] = inR[i + k];
            }
            for (int k = 0; k < 4; ++k) {
                outL[i + k] = ll * l[k] + rl * r[k];
                outR[i + k] = lr * l[k] + rr * r[k];
            }
        }
    }
    for (; i < frames; ++i) {
        const float l = inL[i], r = inR[i];
        outL[i] = ll * l + rl * r;
        outR[i] = lr * l + rr * r;
    }
}

void StereoPanTrim::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    uint64_t none = 0;
    uint64_t& flags = status != nullptr ? *status : none;
    if (continueTail(flags, frames)) {
        flags &= ~kOutputSilent;
    } else {
        flags |= kOutputSilent;
        if (!changed)
            return;
    }
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (!changed) {
        steady(inL, inR, outL, outR, frames);
        return;
    }
    changed = false;
    std::array<float, kNumGains> steps{};
    for (size_t g = 0; g < kNumGains; ++g) {
        // The step is fixed for the block and added per frame. With a coefficient of 0.001, a gain
        // going from 1 to 0 stands at 0.9 after 100 frames, and the next block steps by 0.0009.
        // The snap below 1e-6 ends an approach that would otherwise keep shrinking, and lets the
        // changed flag fall.
        const float step = (targets[g] - gains[g]) * smoothingCoefficient;
        if (std::fabs(step) < 1e-6f) {
            gains[g] = targets[g];
        } else {
            steps[g] = step;
            changed = true;
        }
    }
    for (int i = 0; i < frames; ++i) {
        for (size_t g = 0; g < kNumGains; ++g)
            gains[g] += steps[g];
        const float l = inL[i], r = inR[i];
        outL[i] = gains[kLL] * l + gains[kRL] * r;
        outR[i] = gains[kLR] * l + gains[kRR] * r;
    }
}

} // namespace Vantor::Q6Z
