/*
 * Runs both channels through one chain of high-pass, band and low-pass sections, designed from a
 * profile record and scaled by a single depth. Parameter changes set targets; process glides the
 * depth towards them on a control tick and redesigns the sections as it moves, while a slower tick
 * varies the target at random. A profile change instead fades the output to dry, redesigns with a
 * reset at the dry point and fades back. prepare must come before process, since it sets the
 * periods and the first design.
 */
#include "dsp/effects/eq_tone_distortion/ProfiledEQ.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

ProfiledEQ::ProfiledEQ(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    for (auto& pair : sections)
        for (SmoothedBiquad& section : pair)
            section.setSampleRate(0.0f);
    depthOffset = 1.0f;
    currentProfile = requestedProfile = 0;
    setParameterTable(parameterRows(), kNumEntries, kNumValues);
}

ProfiledEQ::~ProfiledEQ() = default;

void ProfiledEQ::setParameter(int64_t index, float v) noexcept {
    if (index < 0 || index >= valueCount)
        return;
    Q6Effect::setParameter(index, v);
    switch (index) {
    case kDepth:
        // variedTarget is set as well, so the new depth acts at the next control tick and does not
        // wait for the next random draw.
        depthTarget = variedTarget = v * depthOffset;
        break;
    case kVary:
        varyAmount = 0.6f * v;
        break;
    case kProfile:
        requestedProfile = std::clamp(getParameterInfo(kProfile)->type->normalisedToIndex(v), 0, kNumProfiles - 1);
        break;
    case kDepthOffset:
        depthOffset = v;
        // The depth target is a product, so the stored depth is sent through its own case again.
        // This also puts the target right when prepare replays the rows in order, depth before
        // offset.
        setParameter(kDepth, values[kDepth]);
        break;
    default:
        break;
    }
}

void ProfiledEQ::design(bool reset) noexcept {
    const float R = rate();
    // Design frequencies stay at most at 0.49 of the rate: a 20 kHz low-pass (or a peak near it)
    // at 22.05 kHz would put a section past half the rate, whose output runs up to NaN.
    const float nyquistLimit = 0.49f * R;
    const float c = currentDepth;
    // Bends the depth so that the effect comes in early: 0.5 gives 0.75, while 0 and 1 stay put.
    const float d = 1.0f - (1.0f - c) * (1.0f - c);
    const Record& q = record(requestedProfile);
    for (int s = 0; s < kNumSections; ++s)
        used[static_cast<std::size_t>(s)] = usesSection(requestedProfile, s);
    auto left = [this](int s) -> SmoothedBiquad& { return sections[static_cast<std::size_t>(s)][0]; };
    for (int k = 0; k < kNumSections; ++k) {
        if (!used[static_cast<std::size_t>(k)]) {
            if (reset)
                for (SmoothedBiquad& section : sections[static_cast<std::size_t>(k)])
                    section.setSampleRate(0.0f);
            continue;
        }
        if (k == kHighPass1 || k == kHighPass2) {
            // The cutoff slides from 10 Hz to the record's value, but the filter never goes below
            // 40 Hz. Under that its share is blended instead: b = 25 gives 0.5, and b = 40 reaches
            // 1 without a jump.
            const float b = (q[static_cast<std::size_t>(k)] - 10.0f) * d + 10.0f;
            highPassBlend[static_cast<std::size_t>(k)] = b < 40.0f ? (b - 10.0f) / 30.0f : 1.0f;
            left(k).setHighPass(reset, std::min(std::max(40.0f, b), nyquistLimit), 1.0f, 1.0f, R);
        } else if (k == kLowPass1 || k == kLowPass2) {
            // At d = 0 the cutoff is 20 kHz. With a target of 8000 and d = 0.75 it is 11000.
            const float target = q[static_cast<std::size_t>(k == kLowPass1 ? 16 : 17)];
            left(k).setLowPass(reset, std::min(20000.0f - (20000.0f - target) * d, nyquistLimit), 1.0f, 1.0f, R);
        } else {
            // Start of each band's frequency, gain in dB and Q in the record. The starts are not
            // evenly spaced, so they cannot be computed from k.
            static constexpr std::size_t kBandField[4] = {3, 6, 9, 13};
            const std::size_t f = kBandField[k - kBand1];
            // The peak and shelf designs take the square root of the gain: 12 dB at d = 1 gives
            // about 1.995, not 3.98.
            const float A = std::sqrt(std::pow(10.0f, d * q[f + 1] / 20.0f));
            const float frequency = std::min(q[f], nyquistLimit);
            if (k == kBand4 && requestedProfile == kDanceMix)
                left(k).setHighShelf(reset, frequency, A, q[f + 2], 1.0f, R);
            else
                left(k).setPeak(reset, frequency, A, q[f + 2], 1.0f, R);
        }
        // Both channels share one design, which is calculated for the left and copied.
        sections[static_cast<std::size_t>(k)][1].copyFrom(left(k), reset);
    }
    crossfadePosition = crossfadeStep = 0.0f;
    currentProfile = requestedProfile;
    outputGain = std::pow(10.0f, d * q[19] / 20.0f);
}

bool ProfiledEQ::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float R = rate();
    // At 44100 Hz this is 32 samples, and the vary period is 13230. The lower bound of 1 keeps the
    // countdowns valid at very low rates.
    controlPeriod = std::max(1, static_cast<int>(0.00073f * R));
    varyPeriod = std::max(1, static_cast<int>(0.3f * R));
    controlCountdown = varyCountdown = 1;
    depthCoefficient = onePoleCoefficient(0.5f * static_cast<float>(controlPeriod) / R);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    // Starts at the target, so the reset design below already has the final depth and no glide
    // follows.
    currentDepth = variedTarget = depthTarget;
    design(true);
    return true;
}

void ProfiledEQ::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        // The depth settles at its target first and the design follows it: no control tick
        // would correct a design made at the old depth while nothing moves.
        const bool changed = requestedProfile != currentProfile || currentDepth != depthTarget;
        currentDepth = variedTarget = depthTarget;
        if (changed)
            design(true);
        crossfadePosition = crossfadeStep = 0.0f;
        return;
    }
    // A switch starts only at a block start with no fade under way. It takes about 1000 samples to
    // dry and as many back.
    if (crossfadePosition == 0.0f && requestedProfile != currentProfile)
        crossfadePosition = crossfadeStep = 0.001f;
    for (int n = offset; n < offset + frames; ++n) {
        if (--controlCountdown <= 0) {
            controlCountdown = controlPeriod;
            // The depth must hold still during a fade: design clears the crossfade position and
            // takes the requested profile, which would cut the fade short with an audible jump.
            if (currentDepth != variedTarget && crossfadePosition == 0.0f) {
                currentDepth += (variedTarget - currentDepth) * depthCoefficient;
                if (std::fabs(variedTarget - currentDepth) < 1e-4f)
                    currentDepth = variedTarget;
                design(false);
            }
        }
        if (--varyCountdown <= 0) {
            varyCountdown = varyPeriod;
            // With a depth of 0.5 and full vary, a draw of -1 gives 0.2 and a draw of 1 gives 0.8.
            // The cap keeps the depth from passing 1.
            variedTarget = std::min(1.0f, (fastRandomBipolar() * varyAmount + 1.0f) * depthTarget);
        }
        if (crossfadeStep != 0.0f) {
            crossfadePosition += crossfadeStep;
            if (crossfadePosition >= 1.0f) {
                // The output is all dry here, so the filter reset is not heard. design zeroes the
                // position and step, so both must be set after it.
                design(true);
                crossfadePosition = 0.999f;
                crossfadeStep = -0.001f;
            } else if (crossfadePosition <= 0.0f) {
                crossfadePosition = crossfadeStep = 0.0f;
            }
        }
        for (int c = 0; c < 2; ++c) {
            const float x = inputs[c][n];
            float y = x;
            for (int k = 0; k < kNumSections; ++k) {
                if (!used[static_cast<std::size_t>(k)])
                    continue;
                SmoothedBiquad& section = sections[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
                if (k <= kHighPass2) {
                    const float w = highPassBlend[static_cast<std::size_t>(k)];
                    y = y * (1.0f - w) + section.processSample(y) * w;
                } else {
                    y = section.processSample(y);
                }
            }
            // The sections ringing down after the input fell silent pass through the float
            // denormal range: such values leave as 0, as in the stereo parametric equaliser.
            const float out = x * crossfadePosition + y * outputGain * (1.0f - crossfadePosition);
            outputs[c][n] = std::fabs(out) < 1e-30f ? 0.0f : out;
        }
    }
}

} // namespace Vantor::Q6Z
