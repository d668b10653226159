/*
 * Renders a diffused stereo echo from the inputs to the outputs, with a delay time that is either
 * a note length or free milliseconds. The Sync flag selects both the length that mapDelay computes
 * and the row that describes the Delay parameter, so the two must agree. The DiffuserLine kernel
 * owns the line and its feedback; low cut, width, pan and mix are applied to its taps inside
 * process and never enter the loop.
 */
#include "dsp/effects/delays/DiffusorDelayMKII.h"

#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kMkiiPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kMkiiBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeOnOff kMkiiOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeSquared kMkiiMilliseconds("%.0f", "ms", 0, 0, true, 1.0f, 1000.0f);

const xrParameterEntry* mkiiTable() {
    // Row order must follow DiffusorDelayMKII::Parameter. The Delay row here is the synced form;
    // mkiiFreeTimeRow replaces it while Sync is off.
    static const xrParameterEntry rows[DiffusorDelayMKII::kNumParameters] = {
        {"Mix", "Mix", &kMkiiPercent, nullptr, 0, 0, 0.4f, 0},
        {"Delay", "Delay", &diffuserDivisionType(), nullptr, 1, 0, 0.4f, 0},
        {"Fdbk", "Feedback", &kMkiiPercent, nullptr, 0, 0, 0.5f, 0},
        {"HiDamp", "High Damp", &kMkiiPercent, nullptr, 0, 0, 0.35f, 0},
        {"Diffusion", "Diffusion", &kMkiiPercent, nullptr, 0, 0, 0.4f, 0},
        {"Sync", "Sync", &kMkiiOnOff, nullptr, 0, 0, 1.0f, 0},
        {"LoCut", "Low Cut", &sharedInterpolatedLowCutType(), nullptr, 0, 0, 0.0f, 0},
        {"Pan", "Pan", &kMkiiBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"Width", "Width", &kMkiiPercent, nullptr, 0, 0, 1.0f, 0},
    };
    return rows;
}

// "Delay" while Sync is off.
const xrParameterEntry& mkiiFreeTimeRow() {
    static const xrParameterEntry row{"Delay", "Delay", &kMkiiMilliseconds, nullptr, 1, 0, 0.4f, 0};
    return row;
}

} // namespace

DiffusorDelayMKII::DiffusorDelayMKII(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(mkiiTable(), kNumParameters, kNumParameters);
}

DiffusorDelayMKII::~DiffusorDelayMKII() = default;

bool DiffusorDelayMKII::isDependentParameter(int64_t index) const noexcept {
    return index == kTime;
}

// Relaxed order is enough because the flag only chooses between constant rows and publishes no
// other data.
const xrParameterEntry* DiffusorDelayMKII::getParameterInfo(int64_t index) const noexcept {
    if (index == kTime && !synced.load(std::memory_order_relaxed))
        return &mkiiFreeTimeRow();
    return Q6Effect::getParameterInfo(index);
}

// The free formula has to match the 1 to 1000 ms square law of kMkiiMilliseconds, or the shown
// time would differ from the heard one. For x = 0.4 it gives 160.84 ms, about 7720 samples at 48
// kHz.
void DiffusorDelayMKII::mapDelay() noexcept {
    const float x = values[kTime];
    const float t = synced.load(std::memory_order_relaxed) ? diffuserDivisionFrames(x, samplesPerBeat)
                                                           : (1.0f + 999.0f * x * x) * (sampleRate * 0.001f);
    kernel.setTargets(t, sampleRate, values[kDiffusion] * values[kDiffusion]);
}

void DiffusorDelayMKII::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumParameters || values == nullptr)
        return;
    values[index] = x;
    switch (index) {
    case kTime:
    case kDiffusion: mapDelay(); break;
    case kFeedback: kernel.setFeedback(0.995f * x); break;
    case kHighDamp: kernel.setDamping(x, sampleRate); break;
    case kSync:
        // Stored before mapDelay and the notification, so that both the new length and an observer
        // asking for the row see the new state.
        synced.store(x >= 0.5f, std::memory_order_relaxed);
        mapDelay();
        // The Delay value itself has not changed, only its description, hence a row change for
        // kTime. The replay in prepare sends this too.
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kTime, nullptr, 0, 0.0f);
        break;
    case kLowCut:
        lowCutCoefficient = onePoleCoefficient(sharedInterpolatedLowCutType().normalisedToPlain(x) * inverseSampleRate);
        break;
    case kPan:
        // Pan only turns down the far side: 0.75 gives left 0.5 and right 1, 0.25 the reverse, and
        // the centre leaves both at 1.
        targetLeftGain = x > 0.5f ? 1.0f - 2.0f * (x - 0.5f) : 1.0f;
        targetRightGain = x > 0.5f ? 1.0f : 2.0f * x;
        break;
    case kWidth: width = x; break;
    default: break;
    }
    Q6Effect::setParameter(index, x);
}

void DiffusorDelayMKII::update(int, double) {
    // The stream's own samples per beat: 0 (no length, the shortest time) at a tempo of 0.
    samplesPerBeat = stream != nullptr ? stream->samplesPerBeat : 0.0;
    mapDelay();
}

// Without a stream the allocation and replay are skipped, but the filters and gains are still
// reset.
bool DiffusorDelayMKII::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    if (stream_ != nullptr) {
        // Must precede the replay, because mapDelay reads it for synced lengths.
        samplesPerBeat = stream_->samplesPerBeat;
        kernel.setFadeStep(smoothingCoefficient);
        kernel.allocate(sampleRate, kBufferSeconds, kSpareSamples);
        for (int64_t i = 0; i < kNumParameters; ++i)
            setParameter(i, values[i]);
        // Echoes come at most one line length apart; the end of process keeps the tail going
        // while they sound. (The base's 0.2 s would let a caller that flags silent input skip
        // the blocks before an echo of up to a second, and the echo would never sound.)
        tailLength = static_cast<int64_t>(kBufferSeconds * sampleRate) + kSpareSamples;
    }
    kernel.settle();
    lowCutLeft = lowCutRight = 0.0f;
    // Jumping to the targets avoids a pan glide at the start of playback.
    leftGain = targetLeftGain;
    rightGain = targetRightGain;
    return true;
}

void DiffusorDelayMKII::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength) || !kernel.allocated())
        return;
    const float k = smoothingCoefficient;
    // The steps are fixed for the block and recomputed in the next one from the distance left, so
    // the gains approach their targets in ever smaller slopes.
    float leftStep = (targetLeftGain - leftGain) * k, rightStep = (targetRightGain - rightGain) * k;
    // A tiny step snaps to the target, which ends an approach that would otherwise creep on.
    if (std::fabs(leftStep) < 1e-6f) {
        leftGain = targetLeftGain;
        leftStep = 0.0f;
    }
    if (std::fabs(rightStep) < 1e-6f) {
        rightGain = targetRightGain;
        rightStep = 0.0f;
    }
    if (stream == nullptr || stream->numOutputs < 2 || frames <= 0)
        return;
    const float m = values[kMix];
    const float dry = 1.0f - m * m, wet = 2.0f * m - m * m;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    kernel.render(frames, [&](int i, float dL, float dR, bool fading, float g) noexcept {
        const float xL = inL[i], xR = inR[i];
        // The one-pole state follows the lows of each tap, and subtracting it leaves the highs.
        // The feedback uses the raw taps, so the cut does not build up from repeat to repeat.
        lowCutLeft += lowCutCoefficient * (dL - lowCutLeft);
        lowCutRight += lowCutCoefficient * (dR - lowCutRight);
        const float yL = dL - lowCutLeft, yR = dR - lowCutRight;
        // Width 0 sends the mid to both sides. At width 1, taps of 0.2 left and 0.6 right give mid
        // 0.4 and side 0.2, so the left output gets 0.6 and the right 0.2.
        const float mid = (yL + yR) * 0.5f, side = (yR - yL) * 0.5f * width;
        leftGain += leftStep;
        rightGain += rightStep;
        float l = dry * xL + wet * leftGain * (mid + side);
        float r = dry * xR + wet * rightGain * (mid - side);
        // At g = 1 only the unscaled input is heard, which hides the moment when the kernel clears
        // its buffer and takes new lengths.
        if (fading) {
            l = g * xL + (1.0f - g) * l;
            r = g * xR + (1.0f - g) * r;
        }
        outL[i] = l;
        outR[i] = r;
        // The line is fed from the input before mix, pan and width, so those controls do not alter
        // what is stored.
        return xL + xR;
    });
    // Runs after rendering because it judges the finished output, letting echoes that still sound
    // outlast the fixed tail.
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
