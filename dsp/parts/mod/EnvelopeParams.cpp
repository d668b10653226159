/*
 * Turns normalised parameter values into the stored settings of one envelope and converts stage
 * times to samples. setParameter scales each value as it is written and moves the change counter,
 * by which a running EnvelopeVoice notices that its segment is out of date. A pending minimum time
 * is shared state: whichever length is computed next uses it up.
 */
#include "dsp/parts/mod/EnvelopeParams.h"

#include <algorithm>
#include <cmath>

#include "dsp/parts/mod/EnvelopeTime.h"

namespace Vantor::Q6Z {

EnvelopeParams::~EnvelopeParams() = default;

float EnvelopeParams::takeMinimumTime() noexcept {
    const float m = pendingMinimum;
    pendingMinimum = 0.0f;
    return m;
}

float EnvelopeParams::timeInSamples(float x) noexcept {
    const float t = std::min(std::max(x, takeMinimumTime()), 1.0f);
    return envelopeTimeCurve(t, 100.0f) * sampleRate;
}

float EnvelopeParams::setParameter(int index, float x) noexcept {
    ++changeCounter;
    // A value that is not a number stores nothing (the counter still moves on).
    if (!std::isfinite(x))
        return 0.0f;
    switch (index) {
    case 0: return initialLevel = x * x;
    case 1:
    case 5:
    case 9:
    case 14: return blocks[index == 1 ? kAttack : index == 5 ? kHold : index == 9 ? kDecay : kRelease].time = x;
    case 2:
    case 6:
    // The index selects the stage: 2, 6 and 10 give blocks 0, 1 and 2.
    case 10: return blocks[(index - 2) / 4].timeVelocity = 1.0f - 2.0f * x;
    case 15: return blocks[kRelease].timeVelocity = (0.5f - x) * 2.0f;
    case 3:
    case 7:
    case 11:
    case 16: return blocks[index == 3 ? kAttack : index == 7 ? kHold : index == 11 ? kDecay : kRelease].curve = x;
    case 4:
    case 8: return blocks[index == 4 ? kAttack : kHold].level = x * x;
    // Kept unsquared, unlike the attack and hold levels, because the voice adds the velocity part
    // first and squares the sum.
    case 12: return sustainLevel = x;
    case 13: return sustainVelocity = 1.0f - 2.0f * x;
    case 17: return releaseKeyTracking = 1.0f - 2.0f * x;
    case 18: return keyTracking = 1.0f - 2.0f * x;
    case 19:
        // x = 0.5 gives an exponent of -2.7631 and a minimum near 0.0631, which are also the
        // defaults.
        velocityExponent = -11.0524f * x * x;
        velocityMinimum = std::exp(velocityExponent);
        return velocityMinimum;
    case 20:
        // The cast drops the fraction: x = 0.4 gives 2.36 and so mode 2, x = 1 gives mode 5.
        velocityMode = static_cast<int32_t>(std::clamp(5.9f * x, -1.0f, 6.0f));
        return static_cast<float>(velocityMode);
    case 21: tempoSync = x >= 0.5f; return tempoSync ? 1.0f : 0.0f;
    case 24: return blocks[kQuickRelease].time = 0.5f * x;
    case 26:
        if (x > 0.49f && x < 0.51f) {
            // The negative level marks a sustain without a slope; the voice tests its sign.
            blocks[kSustainSlope] = {0.0f, 0.0f, 0.0f, -1.0f};
        } else {
            // Both ends mean time 0: x = 0.25 and x = 0.75 each store 0.5, sliding to 0 and to 1.
            // Velocity and curve are copied from decay here, so a later decay change reaches the
            // slope when this index is set again.
            blocks[kSustainSlope].time = 2.0f * (x > 0.5f ? 1.0f - x : x);
            blocks[kSustainSlope].timeVelocity = blocks[kDecay].timeVelocity;
            blocks[kSustainSlope].curve = blocks[kDecay].curve;
            blocks[kSustainSlope].level = x > 0.5f ? 1.0f : 0.0f;
        }
        return blocks[kSustainSlope].time;
    case 27: return blocks[kSustainSlope].curve = x;
    case 28: return delaySamples = envelopeTimeCurve(x, 5.0f) * sampleRate;
    default: return 0.0f;
    }
}

} // namespace Vantor::Q6Z
