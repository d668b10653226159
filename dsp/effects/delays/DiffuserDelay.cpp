/*
 * Mixes a diffused echo into the output channels in place; the input pointers are unused.
 * Parameter and tempo changes become targets of the DiffuserLine kernel, which calls back into
 * process for each frame with its two tap values and takes the next line input in return. prepare
 * must size the kernel before it replays the parameters.
 */
#include "dsp/effects/delays/DiffuserDelay.h"

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kDiffuserPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterEntry* diffuserTable() {
    static const xrParameterEntry rows[DiffuserDelay::kNumParameters] = {
        {"Mix", "Mix", &kDiffuserPercent, nullptr, 0, 0, 0.4f, 0},
        {"Delay", "Time", &diffuserDivisionType(), nullptr, 0, 0, 0.4f, 0},
        {"Fdbk", "Feedback", &kDiffuserPercent, nullptr, 0, 0, 0.5f, 0},
        {"HiDamp", "High Damp", &kDiffuserPercent, nullptr, 0, 0, 0.35f, 0},
        {"Diffusion", "Diffusion", &kDiffuserPercent, nullptr, 0, 0, 0.4f, 0},
    };
    return rows;
}

} // namespace

DiffuserDelay::DiffuserDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(diffuserTable(), kNumParameters, kNumParameters);
}

DiffuserDelay::~DiffuserDelay() = default;

// Diffusion is squared for a finer low range: 0.4 becomes 0.16, a spread of 6.4 ms out of the
// possible 40.
void DiffuserDelay::mapDelay() noexcept {
    kernel.setTargets(diffuserDivisionFrames(values[kTime], samplesPerBeat), sampleRate,
                      values[kDiffusion] * values[kDiffusion]);
}

// The value is stored before the switch because mapDelay reads the array, not x. Feedback is
// scaled so that a full setting gives 0.995, keeping the loop gain below one.
void DiffuserDelay::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumParameters || values == nullptr)
        return;
    values[index] = x;
    switch (index) {
    case kTime:
    case kDiffusion: mapDelay(); break;
    case kFeedback: kernel.setFeedback(0.995f * x); break;
    case kHighDamp: kernel.setDamping(x, sampleRate); break;
    default: break;
    }
    Q6Effect::setParameter(index, x);
}

void DiffuserDelay::update(int, double) {
    // The stream's own samples per beat: 0 (no length, the shortest time) at a tempo of 0.
    samplesPerBeat = stream != nullptr ? stream->samplesPerBeat : 0.0;
    mapDelay();
}

bool DiffuserDelay::prepare(xrStreamInfo* stream_) {
    if (stream_ == nullptr)
        return true;
    Q6Effect::prepare(stream_);
    samplesPerBeat = stream_->samplesPerBeat;
    kernel.setFadeStep(smoothingCoefficient);
    // Comes before the replay because setTargets fits the lengths to the allocated size; settle
    // then applies them without a crossfade.
    kernel.allocate(sampleRate, kBufferSeconds, 0);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    kernel.settle();
    tailLength = static_cast<int64_t>(sampleRate * 10.0f);
    return true;
}

void DiffuserDelay::process(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength))
        return;
    if (!kernel.allocated() || stream == nullptr || stream->numOutputs < 2 || frames <= 0)
        return;
    const float m = values[kMix];
    // Both curves stay high around the middle: a mix of 0.4 gives dry 0.84 and wet 0.64, while 0
    // and 1 give purely dry and purely wet.
    const float dry = 1.0f - m * m, wet = 2.0f * m - m * m;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    kernel.render(frames, [&](int i, float dL, float dR, bool fading, float g) noexcept {
        // Both samples are copied before the buffers are overwritten, as the crossfade and the
        // returned line input need the unprocessed signal.
        const float xL = outL[i], xR = outR[i];
        float l = dry * xL + wet * dL;
        float r = dry * xR + wet * dR;
        if (fading) {
            // The fade weights the processed part unevenly (1.3 left, 0.7 right).
            l = g * xL + 1.3f * (1.0f - g) * l;
            r = g * xR + 0.7f * (1.0f - g) * r;
        }
        outL[i] = l;
        outR[i] = r;
        return xL + xR;
    });
    // The diffused loop rings on past any fixed tail at a high feedback.
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
