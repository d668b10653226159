// ProfiledDistortion: the block (model switching, ramps, control tick and the signal path).
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"

namespace Vantor::Q6Z {

namespace {

// One ramp step per block: (target − current) × k, the current value snapped to the target (and
// the step 0) when the step's magnitude is below `snap`.
float pdRampStep(float target, float& current, float k, float snap) noexcept {
    // The step is a per-sample increment that the caller adds on each frame: with target 1,
    // current 0 and k 0.001, a block of 64 frames ends at 0.064, and the next block works from the
    // remaining gap of 0.936.
    const float step = (target - current) * k;
    // The test is on the step, not on the gap, so a smaller k snaps from farther away. A NaN step
    // fails it as well and lands on the target.
    if (std::fabs(step) >= snap)
        return step;
    current = target;
    return 0.0f;
}

} // namespace

// Stages 1 and 2 go through here once per sample, without the oversampling of runStage3. The
// caller supplies a separate state for each stage and channel.
float ProfiledDistortion::shapeSample(const TubeStage& stage, TubeChannelState& state, int channel,
                                      float x) const noexcept {
    const TubeShapeInputs in{sampleDrive, leak, splitCoefficient, sineStereo, envelope[0], envelope[1]};
    return shapeTubeSample(stage, state, channel, x, in);
}

// Each channel has its own state and previousInput. For the Vinyl shape the caller passes mid and
// side, so these memories then follow mid and side instead of left and right.
void ProfiledDistortion::runStage3(float& left, float& right) noexcept {
    const TubeShapeInputs in{sampleDrive, leak, splitCoefficient, sineStereo, envelope[0], envelope[1]};
    const TubeStage& stage = stages[2];
    left = runTubeStageOversampled(stage, channelStates[2][0], 0, left, previousInput[0], oversampling, in);
    right = runTubeStageOversampled(stage, channelStates[2][1], 1, right, previousInput[1], oversampling, in);
}

void ProfiledDistortion::startBlock(uint64_t* status, int frames, bool& skip) noexcept {
    // Latched here so that a control tick inside the block cannot change the drive-dependent
    // factors that process derives from it.
    blockDrive = controlDrive;
    // A link value of 0 takes the factor 1 at any drive: at a drive of 0 the ratio would be 0 / 0,
    // and a NaN factor would design the low shelves (and the output) to NaN.
    linkFactor = linkValue <= 0.0f || controlDrive > linkValue ? 1.0f : controlDrive / linkValue;
    // The countdown is set to 3 in the block where the fade-out ends. The next two block starts
    // take it to 2 and 1, the third reaches 0 and loads the profile while the output is still dry.
    if (blockCountdown > 0 && --blockCountdown == 0) {
        loadProfile(currentModel);
        // Forces a control tick on the first sample after the load.
        controlCountdown = 1;
        switchState = kLoaded;
    }
    skip = false;
    // Only a running effect may skip a silent block: the fade gain advances in the sample loop, so
    // skipping would stall a switch halfway.
    if (switchState == kRunning)
        skip = outputFallsSilent(status, frames, tailCounter, tailLength);
    else if (status != nullptr)
        *status &= ~kOutputSilent;
    // Leaving here keeps the dirty flags and a newly requested model pending until a block that
    // runs.
    if (skip)
        return;
    if (highShelvesDirty)
        designHighShelves(false);
    if (kneesDirty) {
        for (TubeStage& stage : stages)
            stage.recomputeKnee();
        kneesDirty = false;
    }
    const float R = rate();
    // currentModel takes the request now, although the old profile sounds until the load. Later
    // requests wait until the state is kRunning again. At 44100 Hz the fade lasts 8820 samples.
    if (requestedModel != currentModel && switchState == kRunning) {
        switchState = kFadingOut;
        fadeGain = 1.0f;
        fadeStep = -1.0f / (0.2f * R);
        currentModel = requestedModel;
    } else if (switchState == kLoaded) {
        switchState = kFadingIn;
        fadeGain = 0.0f;
        fadeStep = 1.0f / (0.2f * R);
    }
    oversampling = oversampleRequest && modelAllowsOversampling;
}

// A skipped block runs no ramps, so the values jump to their targets and the next audible block
// does not glide from old settings.
void ProfiledDistortion::skipBlock() noexcept {
    sampleDrive = driveTarget;
    blend = blendTarget;
    smoother = smootherTarget;
}

void ProfiledDistortion::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    bool skip = false;
    startBlock(status, frames, skip);
    if (skip) {
        // The whole block is counted off at once and gives at most one tick: with a period of 32,
        // a block of 512 frames still ticks once.
        controlCountdown -= frames;
        if (controlCountdown <= 0) {
            controlCountdown = controlPeriod;
            controlTick();
        }
        skipBlock();
        return;
    }
    const float driveStep = pdRampStep(driveTarget, sampleDrive, rampFactor, 1e-8f);
    const float blendStep = pdRampStep(blendTarget, blend, smoothingCoefficient, 1e-6f);
    const float smootherStep = pdRampStep(smootherTarget, smoother, smoothingCoefficient, 1e-8f);
    const float dc0 = blockDrive;
    // Both factors rise linearly from 0 and meet 1 without a jump, at drives of 0.2 and 0.5. A
    // drive of 0.1 gives a diodesScale of 0.5 and a differentiateMix of 0.2.
    const float diodesScale = dc0 > 0.2f ? 1.0f : 5.0f * dc0;
    const float differentiateMix = dc0 > 0.5f ? 1.0f : 2.0f * dc0;
    float* inL = inputs[0] + offset;
    float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    TubeStage& stage3 = stages[2];
    for (int i = 0; i < frames; ++i) {
        sampleDrive += driveStep;
        blend += blendStep;
        smoother += smootherStep;
        // First reached on the sample after the fade-out ended, which already came out dry at gain
        // 0, so the change to copying makes no step. Returning also freezes the filters and
        // countdowns.
        if (switchState == kMuted) {
            for (int j = i; j < frames; ++j) {
                outL[j] = inL[j];
                outR[j] = inR[j];
            }
            return;
        }
        fadeGain += fadeStep;
        if (switchState == kFadingIn && fadeGain >= 1.0f) {
            switchState = kRunning;
            fadeStep = 0.0f;
            fadeGain = 1.0f;
        } else if (switchState == kFadingOut && fadeGain <= 0.0f) {
            switchState = kMuted;
            blockCountdown = 3;
            fadeStep = 0.0f;
            fadeGain = 0.0f;
        }
        if (--controlCountdown <= 0) {
            controlCountdown = controlPeriod;
            controlTick();
        }
        if (--varyCountdown <= 0)
            varyTick();
        variedTarget = driveTarget * varyFactor;
        for (TubeStage& stage : stages)
            if (stage.gainsMoving)
                stage.smoothGains(gainSmoothing);

        const float xL = inL[i], xR = inR[i];
        // Taps the raw input ahead of the band split; the result joins the wet signal after the
        // output gain.
        addLowPass[0] += (xL - addLowPass[0]) * addLowPassCoefficient;
        addLowPass[1] += (xR - addLowPass[1]) * addLowPassCoefficient;
        float hL, hR;
        inputHighPass.processStereoSmoothed(&hL, &hR, xL, xR);
        // At w = 1 the high-pass is bypassed, yet it still runs, so its state is current when the
        // blend moves back.
        const float w = blend;
        float fL, fR;
        inputLowPass.processStereoSmoothed(&fL, &fR, hL * (1.0f - w) + xL * w, hR * (1.0f - w) + xR * w);
        float L = fL, R = fR;
        for (std::size_t n = 0; n < 2; ++n) {
            TubeStage& stage = stages[n];
            if (!stage.on)
                continue;
            L = dcBlock(shapeSample(stage, channelStates[n][0], 0, L), dcStates[n][0]);
            R = dcBlock(shapeSample(stage, channelStates[n][1], 1, R), dcStates[n][1]);
            if (stage.outputLowPassActive)
                stage.outputLowPass.processStereoSmoothed(&L, &R, L, R);
        }
        if (stage3.on) {
            switch (stage3.shape) {
            case TubeShape::Diodes: {
                const float preL = L, preR = R;
                float dL, dR;
                diodesHighPass.processStereoSmoothed(&dL, &dR, L, R);
                // The added 1e-8 keeps a silent input's envelope settling above 0. Both envelopes
                // must be updated before runStage3, which hands them to the shape.
                envelope[0] += (std::fabs(dL) + 1e-8f - envelope[0]) * envelopeCoefficient[0];
                envelope[1] += (std::fabs(dR) + 1e-8f - envelope[1]) * envelopeCoefficient[1];
                diodesPreSmooth[0] += (dL - diodesPreSmooth[0]) * diodesPreCoefficient;
                diodesPreSmooth[1] += (dR - diodesPreSmooth[1]) * diodesPreCoefficient;
                float yL = diodesPreSmooth[0], yR = diodesPreSmooth[1];
                runStage3(yL, yR);
                const float scale = 6.0f * stage3.o * stage3.drive * diodesScale;
                float* y[2] = {&yL, &yR};
                for (int c = 0; c < 2; ++c) {
                    // Subtracting the first one-pole leaves the highs and the second smooths them,
                    // so the diode output is band-limited before it is added to the untouched preL
                    // and preR.
                    diodesPostState[c] += (*y[c] - diodesPostState[c]) * diodesPostCoefficient;
                    const float high = *y[c] - diodesPostState[c];
                    diodesLowState[c] += (high - diodesLowState[c]) * diodesLowCoefficient;
                }
                L = preL + diodesLowState[0] * scale;
                R = preR + diodesLowState[1] * scale;
                break;
            }
            case TubeShape::Vinyl: {
                preLowShelf.processStereoSmoothed(&L, &R, L, R);
                preHighShelf.processStereoSmoothed(&L, &R, L, R);
                const float M = (L + R) * 0.5f;
                // The mid leaks into the side with its sign kept: M = 0.5 gives 0.25 and M = -0.5
                // gives -0.25, before the factors. A mono input therefore gains a side signal when
                // the bias is not 0.
                const float S = (L - R) * 0.5f + std::fabs(M) * M * 2.0f * stage3.biasSmoothed * stage3.drive * sampleDrive;
                float m = M, s = S;
                runStage3(m, s);
                L = dcBlock(m + s, dcStates[2][0]);
                R = dcBlock(m - s, dcStates[2][1]);
                postHighShelf.processStereoSmoothed(&L, &R, L, R);
                postLowShelf.processStereoSmoothed(&L, &R, L, R);
                if (stage3.outputLowPassActive)
                    stage3.outputLowPass.processStereoSmoothed(&L, &R, L, R);
                break;
            }
            default: {
                preLowShelf.processStereoSmoothed(&L, &R, L, R);
                preHighShelf.processStereoSmoothed(&L, &R, L, R);
                // Kept after the shelves and before the shape, for the Differentiate crossfade
                // below, so low drives lean on the undifferentiated signal.
                const float pL = L, pR = R;
                runStage3(L, R);
                L = dcBlock(L, dcStates[2][0]);
                R = dcBlock(R, dcStates[2][1]);
                postHighShelf.processStereoSmoothed(&L, &R, L, R);
                postLowShelf.processStereoSmoothed(&L, &R, L, R);
                if (stage3.outputLowPassActive)
                    stage3.outputLowPass.processStereoSmoothed(&L, &R, L, R);
                if (stage3.shape == TubeShape::Differentiate) {
                    L = L * differentiateMix + pL * (1.0f - differentiateMix);
                    R = R * differentiateMix + pR * (1.0f - differentiateMix);
                }
                break;
            }
            }
        }
        outSmooth[0] += (L - outSmooth[0]) * smoother;
        outSmooth[1] += (R - outSmooth[1]) * smoother;
        const float wetL = outSmooth[0] * outputGain + addLowPass[0] * addLowPassGain;
        const float wetR = outSmooth[1] * outputGain + addLowPass[1] * addLowPassGain;
        // Fades the whole effect in over the first tenth of the drive: at 0.05 half of the output
        // is the plain input, at 0 all of it.
        const float u = sampleDrive > 0.1f ? 1.0f : 10.0f * sampleDrive;
        const float g = fadeGain * mix;
        // Subtracting fL removes the band that wetL replaces. With x = 0.5, fL = 0.3, wetL = 0.4
        // and both g and u at 1, the output is 0.6, and the 0.2 outside the band stays.
        outL[i] = (xL + g * (wetL - fL)) * u + xL * (1.0f - u);
        outR[i] = (xR + g * (wetR - fR)) * u + xR * (1.0f - u);
    }
}

} // namespace Vantor::Q6Z
