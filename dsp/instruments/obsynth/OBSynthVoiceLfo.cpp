#include "dsp/instruments/obsynth/OBSynthVoiceLfo.h"

#include "dsp/core/base/Q6Random.h"

#include <cmath>

namespace Vantor::Q6Z::OBSynth {

void OBSynthVoiceLfo::drawRandom() noexcept {
    previousRandom = heldRandom;
    heldRandom = fastRandomUnipolar();
}

void OBSynthVoiceLfo::setShape(int index) noexcept {
    if (index == shape)
        return;
    shape = index;
    if (index == kRandom1 || index == kRandom2)
        drawRandom();
}

void OBSynthVoiceLfo::setDirection(int index) noexcept {
    static constexpr float kScale[3] = {1.0f, -1.0f, 2.0f};
    static constexpr float kOffset[3] = {0.0f, 0.0f, -1.0f};
    const int i = index < 0 ? 0 : (index > 2 ? 2 : index);
    directionScale = kScale[i];
    directionOffset = kOffset[i];
}

float OBSynthVoiceLfo::shapeValue(float b) const noexcept {
    switch (shape) {
    case kSine: return 0.5f - 2.0f * b * (1.0f - std::fabs(b));
    case kTriangle: return 1.0f - std::fabs(b);
    case kRampUp: return (b + 1.0f) * 0.5f;
    case kRampDown: return 1.0f - (b + 1.0f) * 0.5f;
    case kSquare: return b < 0.0f ? 0.0f : 1.0f;
    case kRandom1: return heldRandom;
    case kRandom2: return heldRandom + (previousRandom - heldRandom) * (1.0f - b) * 0.5f;
    case kPitchStepper: {
        const int count = static_cast<int>(stepCount);
        int i = static_cast<int>((b + 1.0f) * stepCount * 0.5f);
        // The last phase value can reach the count itself: it reads the last step.
        i = i < 0 ? 0 : (i >= count ? count - 1 : i);
        return steps[i < 0 ? 0 : (i > 15 ? 15 : i)];
    }
    default: return 0.5f;
    }
}

float OBSynthVoiceLfo::nextGlobal() noexcept {
    float x = phase + pendingJump;
    pendingJump = 0.0f;
    if (x >= 1.0f) {
        if (oneShot)
            oneShotFinished = true;
        x -= 2.0f;
        if (shape == kRandom1 || shape == kRandom2)
            drawRandom();
    }
    phase = x + step;
    if (oneShotFinished)
        return lastOutput;
    lastOutput = (shapeValue(x) * directionScale + directionOffset) * depth;
    return lastOutput;
}

float OBSynthVoiceLfo::next() noexcept {
    if (delay > 0) {
        --delay;
        return 0.0f;
    }
    float b = phase + pendingJump;
    pendingJump = 0.0f;
    if (b >= 1.0f) {
        if (oneShot)
            oneShotFinished = true;
        b -= 2.0f;
        if (shape == kRandom1 || shape == kRandom2)
            drawRandom();
    }
    phase = b + step;
    if (oneShotFinished)
        return lastOutput;
    lastOutput = (shapeValue(b) * directionScale + directionOffset) * depth * rampLevel;
    rampLevel += rampStep;
    if (rampLevel > 1.0f)
        rampLevel = 1.0f;
    return lastOutput;
}

} // namespace Vantor::Q6Z::OBSynth
