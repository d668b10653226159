#include "dsp/core/dynamics/SafetyLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeExp kSafetyLimiterAttackType("s", nullptr, 0.00001f, 1.0f);
const xrParameterTypeExp kSafetyLimiterReleaseType("s", nullptr, 0.001f, 10.0f);

const xrParameterEntry kSafetyLimiterRows[SafetyLimiter::kNumParameters] = {
    {"Attack", "Attack", &kSafetyLimiterAttackType, nullptr, 0, 0, 0.5f, 0},
    {"Release", "Release", &kSafetyLimiterReleaseType, nullptr, 1, 0, 0.75f, 0},
};

} // namespace

SafetyLimiter::SafetyLimiter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(kSafetyLimiterRows, kNumParameters, kNumParameters);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
}

SafetyLimiter::~SafetyLimiter() = default;

bool SafetyLimiter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // The stream in use (the one just given, else the one recorded before).
    if (stream != nullptr && stream->blockSize > 0 && stream->blockSize != capacity) {
        buffer = std::make_unique<float[]>(static_cast<size_t>(stream->blockSize));
        capacity = stream->blockSize;
    }
    if (buffer)
        std::fill(buffer.get(), buffer.get() + capacity, 0.0f);
    envelope = 0.0f;
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    return true;
}

void SafetyLimiter::setParameter(int64_t index, float value) noexcept {
    // Applied only once stored: an index outside the table or a value that is not finite
    // (which the base refuses) changes nothing.
    if (storeParameter(index, value))
        applyParameter(index, value);
}

void SafetyLimiter::applyParameter(int64_t index, float x) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    if (index == kAttack)
        attackRetention = x < 0.01f ? 0.0f : std::exp(-1.0f / (kSafetyLimiterAttackType.normalisedToPlain(x) * rate));
    else if (index == kRelease)
        releaseCoefficient = 1.0f - std::exp(-1.0f / (kSafetyLimiterReleaseType.normalisedToPlain(x) * rate));
}

void SafetyLimiter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        envelope = 0.0f;
        return;
    }
    if (capacity <= 0) { // never prepared with a block size: nothing to limit with
        for (int c = 0; c < 2; ++c)
            if (outputs[c] != inputs[c])
                std::memmove(outputs[c] + offset, inputs[c] + offset, sizeof(float) * static_cast<size_t>(std::max(frames, 0)));
        return;
    }
    for (int done = 0; done < frames; done += capacity)
        processPart(inputs, outputs, std::min(capacity, frames - done), offset + done);
}

void SafetyLimiter::processPart(float** inputs, float** outputs, int frames, int offset) noexcept {
    const float* left = inputs[0] + offset;
    const float* right = inputs[1] + offset;
    float b = 0.0f;
    for (int i = frames - 1; i >= 0; --i) {
        b = std::max({std::fabs(right[i]), std::fabs(left[i]) + 0.01f, b * attackRetention});
        buffer[static_cast<size_t>(i)] = b;
    }
    float* outLeft = outputs[0] + offset;
    float* outRight = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        const float peak = buffer[static_cast<size_t>(i)];
        if (peak > envelope) {
            envelope = peak;
        } else {
            // The release aims just under the limiting level, but never below this frame's
            // own peak: the output stays at or below full scale.
            envelope += (0.99f - envelope) * releaseCoefficient;
            envelope = std::max(envelope, peak);
        }
        const float l = left[i];
        const float r = right[i];
        if (envelope > 1.0f) {
            outLeft[i] = l / envelope; // a division: a sample at the envelope gives exactly 1
            outRight[i] = r / envelope;
        } else {
            outLeft[i] = l;
            outRight[i] = r;
        }
    }
}

} // namespace Vantor::Q6Z
